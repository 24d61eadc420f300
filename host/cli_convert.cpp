#include "cli_convert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "api_convert.h"
#include "app.h"
#include "headless_browser.h"
#include "local_server.h"
#include "lower_case.h"
#include "output_kinds.h"
#include "platform.h"
#include "startup.h"
#include "usage.h"

namespace ombrel {

namespace {

constexpr const char* NO_BROWSER =
    "Ombrel a besoin de Chromium pour convertir. Installez-le, par exemple : sudo apt install chromium";
constexpr const char* NOTHING_FOUND = "Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.";
constexpr const char* NOT_PUB = "ce n’est pas un fichier .pub";
constexpr const char* NOT_REGULAR = "ce n’est pas un fichier ordinaire";
constexpr const char* BROWSER_ENDED = "Chromium s’est arrêté avant la fin de la conversion.";
constexpr const char* PAGE_NEVER_STARTED = "La page de conversion ne s’est pas ouverte dans Chromium.";
constexpr const char* BROWSER_SILENT = "Chromium ne répond plus depuis 10 minutes.";
constexpr const char* STOPPED = "Conversion arrêtée.";
constexpr const char* PAGE_ENDED_EARLY = "La conversion s’est interrompue avant ce fichier.";

constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kSilenceLimit = std::chrono::minutes(10);
constexpr auto kCheckPeriod = std::chrono::milliseconds(500);

std::string absoluteFrom(const std::string& cwd, const std::string& path) {
  return cleanPath(path.starts_with('/') ? path : cwd + "/" + path);
}

std::string systemReason(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return "introuvable";
    case EACCES:
    case EPERM: return "accès refusé";
    default: return std::strerror(err);
  }
}

bool endsWithPub(std::string_view path) { return extensionOf(path) == "pub"; }

// ---- Output ---------------------------------------------------------------------------------

// Lines on standard output, progress on standard error when that is a terminal; one writer at a
// time, so that a line never lands in the middle of the progress.
class Console {
public:
  Console() : progress_(::isatty(STDERR_FILENO) == 1) {}

  void line(const std::string& text) {
    clearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void error(const std::string& text) {
    clearProgress();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  void progress(std::size_t n, std::size_t total) {
    if (!progress_) return;
    std::fprintf(stderr, "\rFichier %zu sur %zu\x1b[K", n, total);
    std::fflush(stderr);
    shown_ = true;
  }
  void clearProgress() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

private:
  bool progress_;
  bool shown_ = false;
};

std::string joinedPaths(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// ---- Interruption ---------------------------------------------------------------------------

// Ctrl+C, a closed terminal or a kill end the run cleanly (browser stopped, profile removed):
// the signals are taken by one thread instead of ending the process where it stands. Should the
// clean end not come (a request that does not let go), a second signal or a few seconds end the
// program all the same.
constexpr auto kForcedEndAfter = std::chrono::seconds(5);
std::atomic<int> interruptedBy{0};
std::mutex watchedMu;
ConvertRun* watched = nullptr;  // the run to wake on a signal, under watchedMu
pid_t browserGroup = 0;         // the browser to kill on a forced end, under watchedMu
std::string browserFolder;      // and its folder

[[noreturn]] void forceEnd(int sig) {
  pid_t group;
  std::string folder;
  {
    std::lock_guard lock(watchedMu);
    group = browserGroup;
    folder = browserFolder;
  }
  if (group > 0) ::kill(-group, SIGKILL);
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  std::fflush(stdout);
  std::_Exit(128 + sig);
}

void watchSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by every thread started from here on
  std::thread([set] {
    for (int sig = 0; sigwait(&set, &sig) == 0;) {
      if (interruptedBy) forceEnd(interruptedBy);
      interruptedBy = sig;
      {
        std::lock_guard lock(watchedMu);
        if (watched) watched->nudge();
      }
      std::thread([sig] {
        std::this_thread::sleep_for(kForcedEndAfter);
        forceEnd(sig);
      }).detach();
    }
  }).detach();
}

// Names the browser a forced end must kill, for as long as it lives.
class WatchedBrowser {
public:
  explicit WatchedBrowser(const HeadlessBrowser& browser) {
    std::lock_guard lock(watchedMu);
    browserGroup = browser.group();
    browserFolder = browser.folder();
  }
  ~WatchedBrowser() {
    std::lock_guard lock(watchedMu);
    browserGroup = 0;
    browserFolder.clear();
  }
  WatchedBrowser(const WatchedBrowser&) = delete;
  WatchedBrowser& operator=(const WatchedBrowser&) = delete;
};

// Makes a run the one a signal wakes, for as long as it lives.
class WatchedRun {
public:
  explicit WatchedRun(ConvertRun& run) {
    std::lock_guard lock(watchedMu);
    watched = &run;
  }
  ~WatchedRun() {
    std::lock_guard lock(watchedMu);
    watched = nullptr;
  }
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;
};

// Serves `app` on 127.0.0.1 at a port the system picks until the object goes; the run is
// attached to the app for exactly that time.
class ConvertServer {
public:
  ConvertServer(App& app, ConvertRun& run) : app_(app) {
    app.convertRun = &run;
    auto started = LocalServer::start(app);
    if (started) {
      server_ = std::move(*started);
    } else {
      error_ = started.error();
    }
  }
  ~ConvertServer() {
    // The browser is gone by now: its connections end at once, and no handler may outlive the run.
    if (server_) server_->stop(std::chrono::seconds(5));
    app_.convertRun = nullptr;
  }
  ConvertServer(const ConvertServer&) = delete;
  ConvertServer& operator=(const ConvertServer&) = delete;

  bool listening() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }

private:
  App& app_;
  std::unique_ptr<LocalServer> server_;
  std::string error_;
};

// ---- The run --------------------------------------------------------------------------------

struct Tally {
  std::size_t ok = 0;
  std::size_t failed = 0;
  std::size_t total() const { return ok + failed; }
};

// Registers every file and folder job in `app`, in the order of the command line.
std::vector<ConvertItem> registerSources(App& app, const std::vector<SourceSet>& sets) {
  std::vector<FolderRequest> jobs;
  for (const auto& set : sets) {
    if (set.error.empty() && !set.files.empty()) jobs.push_back({set.src, set.out, set.files});
  }
  std::vector<ConvertItem> items;
  for (auto& job : app.registerFolderJobs(jobs)) {
    for (auto& file : job.files) items.push_back({std::move(file), job.folder});
  }
  return items;
}

// "doc.PUB : 1 page -> /o/doc (2).pdf (…)": the note says why the name is not the source's.
std::string convertedLine(const FileInfo& file, const ConvertReport& r) {
  std::string line = (file.rel.empty() ? file.name : file.rel) + " : " + pageCount(r.pages) + " -> " +
                     joinedPaths(r.outputs);
  if (file.renamed) {
    std::string own = file.name.substr(0, file.name.size() - (endsWithPub(file.name) ? 4 : 0));
    line += " (nommé « " + baseName(file.out) + " », « " + own + " » étant déjà pris par un autre fichier)";
  }
  return line;
}

// Serves the page and waits for its reports until it is done, the browser is gone, it falls
// silent or the user interrupts; every item it did not report is counted as failed.
int convertInBrowser(const std::string& browser, const std::string& kind, std::vector<ConvertItem> items,
                     App& app, Console& console, Tally& tally) {
  ConvertRun run(kind, items);
  WatchedRun watching(run);
  ConvertServer server(app, run);
  if (!server.listening()) {
    console.error("Ombrel n’a pas pu démarrer : " + server.error());
    return EXIT_USAGE;
  }

  std::vector<bool> reported(items.size(), false);
  std::string unfinished;  // why the items not reported failed
  {
    auto started = HeadlessBrowser::start(browser, app.windowUrl({}) + "&convert=1");
    if (!started) {
      console.error(std::string(NO_BROWSER) + "\n(" + browser + " : " + started.error() + ")");
      return EXIT_USAGE;
    }
    auto& chromium = *started;
    WatchedBrowser forcedEnd(*chromium);
    console.progress(1, items.size());
    bool pageStarted = false;
    auto lastNews = Clock::now();
    std::size_t count = 0;
    for (;;) {
      // Sampled before the wait, so that whatever the page sent before the end is taken in.
      bool alive = chromium->running();
      auto news = run.wait(alive ? Clock::now() + kCheckPeriod : Clock::now());
      if (news.started && !pageStarted) {
        pageStarted = true;
        lastNews = Clock::now();
      }
      for (auto& r : news.reports) {
        lastNews = Clock::now();
        reported[r.index] = true;
        const auto& file = items[r.index].file;
        const std::string& name = file.rel.empty() ? file.name : file.rel;
        if (r.error.empty()) {
          ++tally.ok;
          console.line(convertedLine(file, r));
        } else {
          ++tally.failed;
          console.line(name + " : " + r.error);
        }
        if (++count < items.size()) console.progress(count + 1, items.size());
      }
      if (news.done) {
        unfinished = PAGE_ENDED_EARLY;  // for any file the page did not get to
        break;
      }
      if (interruptedBy) {
        unfinished = STOPPED;
        break;
      }
      if (!alive) {
        unfinished = pageStarted ? BROWSER_ENDED : PAGE_NEVER_STARTED;
        break;
      }
      auto silent = Clock::now() - lastNews;
      if (!pageStarted && silent > kStartLimit) {
        unfinished = PAGE_NEVER_STARTED;
        break;
      }
      if (pageStarted && silent > kSilenceLimit) {
        unfinished = BROWSER_SILENT;
        break;
      }
    }
  }  // the browser is stopped and its profile removed here

  if (interruptedBy) {
    console.line(STOPPED);
    return 128 + interruptedBy;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (reported[i]) continue;
    const auto& file = items[i].file;
    ++tally.failed;
    console.line((file.rel.empty() ? file.name : file.rel) + " : " + unfinished);
  }
  return -1;  // finished: the caller decides from the tally
}

}  // namespace

bool isConvertCommand(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--") return false;
    if (lowerText(a).starts_with("--convert")) return true;
  }
  return false;
}

std::expected<ConvertCommand, std::string> parseConvertCommand(const std::vector<std::string>& args,
                                                               const std::string& cwd) {
  ConvertCommand command;
  bool options = true;
  bool haveOut = false;
  for (const auto& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && arg.starts_with("--")) {
      auto eq = arg.find('=');
      std::string name = lowerText(arg.substr(0, eq));
      std::string val = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
      if (name == "--convert") {
        if (!command.kind.empty()) return std::unexpected("--convert est donné deux fois.");
        std::string kind = lowerText(val);
        if (kind.empty()) return std::unexpected("précisez le type de conversion, par exemple --convert=pdf.");
        if (std::ranges::find(kConversionKinds, kind) == std::end(kConversionKinds))
          return std::unexpected("type de conversion inconnu : « " + val + " ».");
        command.kind = kind;
      } else if (name == "--out") {
        if (haveOut) return std::unexpected("--out est donné deux fois.");
        if (val.empty()) return std::unexpected("précisez le dossier de sortie, par exemple --out=Convertis.");
        haveOut = true;
        command.outDir = absoluteFrom(cwd, val);
      } else {
        return std::unexpected("option inconnue : « " + arg + " ».");
      }
      continue;
    }
    if (arg.empty()) return std::unexpected("un chemin est vide.");
    command.given.push_back(arg);
    command.paths.push_back(absoluteFrom(cwd, arg));
  }
  if (command.kind.empty()) return std::unexpected("précisez le type de conversion, par exemple --convert=pdf.");
  if (command.paths.empty()) return std::unexpected("nommez au moins un fichier .pub ou un dossier.");
  return command;
}

std::vector<SourceSet> collectSources(const ConvertCommand& command, const std::string& documents) {
  std::vector<SourceSet> sets;
  for (std::size_t i = 0; i < command.paths.size(); ++i) {
    SourceSet set;
    set.given = command.given[i];
    const std::string& path = command.paths[i];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      set.error = "le fichier ne peut pas être lu : " + systemReason(errno);
    } else if (S_ISDIR(st.st_mode)) {
      set.src = path;
      if (command.outDir.empty()) {
        set.out = outputFolderFor(path, kDefaultOutputSuffix, documents);
      } else {
        set.out = path == "/" ? command.outDir : cleanPath(command.outDir + "/" + baseName(path));
      }
      set.files = scanFolder(path, set.out);
      if (set.files.empty()) set.note = NOTHING_FOUND;
    } else if (!S_ISREG(st.st_mode)) {
      set.error = NOT_REGULAR;  // a pipe or a device would be waited on for ever
    } else if (!endsWithPub(path)) {
      // Only .pub files are taken, so no output name can ever be that of a source.
      set.error = NOT_PUB;
    } else {
      set.src = folderOf(path);
      set.out = command.outDir.empty() ? set.src : command.outDir;
      set.files.push_back({path, baseName(path), static_cast<std::uint64_t>(st.st_size)});
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

std::string pageCount(int pages) { return std::to_string(pages) + (pages > 1 ? " pages" : " page"); }

int runConvert(const std::vector<std::string>& args, const WebTree& web) {
  Console console;
  auto command = parseConvertCommand(args, currentDir());
  if (!command) {
    console.error("ombrel : " + command.error() + "\n\n" + std::string(usageText()));
    return EXIT_USAGE;
  }
  std::string browser = findBrowser();
  if (browser.empty()) {
    console.error(NO_BROWSER);
    return EXIT_USAGE;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe on standard output must not skip the clean-up

  auto sets = collectSources(*command, platform::documentsDir());
  Tally tally;
  for (const auto& set : sets) {
    if (!set.error.empty()) {
      ++tally.failed;
      console.line(set.given + " : " + set.error);
    } else if (!set.note.empty()) {
      console.line(set.given + " : " + set.note);
    }
  }

  App app(web);
  auto items = registerSources(app, sets);
  if (!items.empty()) {
    watchSignals();  // from here on there is a browser and a profile to clean up
    int status = convertInBrowser(browser, command->kind, std::move(items), app, console, tally);
    if (status >= 0) return status;
  }
  console.line("Terminé : " + std::to_string(tally.ok) + " fichier(s) converti(s) sur " +
               std::to_string(tally.total()) + ".");
  return tally.failed ? EXIT_SOME_FAILED : EXIT_ALL_CONVERTED;
}

}  // namespace ombrel
