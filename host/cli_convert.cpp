#include "cli_convert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif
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
#include "run_report.h"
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
constexpr const char* PAGE_CRASHED =
    "La page qui convertissait ce fichier s’est arrêtée (fichier trop lourd pour la mémoire, ou Chromium arrêté).";
constexpr const char* NOT_REACHED = "pas encore converti";
constexpr const char* KEPT = "déjà à jour, gardé";

// Beyond this, a run whose browser keeps dying is not restarted again.
constexpr int kMostRestarts = 3;
// What one page converting a large document may take, browser's share included.
constexpr std::uint64_t kBytesPerJob = 512ull << 20;
constexpr auto kReportPeriod = std::chrono::seconds(2);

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
  void progress(std::size_t n, std::size_t total, const std::string& remaining = {}) {
    if (!progress_) return;
    std::fprintf(stderr, "\rFichier %zu sur %zu%s\x1b[K", n, total, remaining.c_str());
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
  std::size_t skipped = 0;
  std::size_t total() const { return ok + failed + skipped; }
};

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

// The cores this program may run on (taskset narrows them).
std::size_t availableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Memory the system can give without swapping; when it cannot tell, as if plenty.
std::uint64_t availableMemory() {
#if defined(__linux__)
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024;
  }
#endif
  return std::numeric_limits<std::uint64_t>::max();
}

// " · 3 min restantes": what is left at the pace of the files converted so far.
std::string remainingText(Clock::duration elapsed, std::size_t done, std::size_t left) {
  if (done == 0 || left == 0) return {};
  double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(done) * static_cast<double>(left);
  if (seconds < 60) return " · moins d’une minute restante";
  auto minutes = static_cast<long long>(seconds / 60 + 0.5);
  return " · " + std::to_string(minutes) + (minutes > 1 ? " min restantes" : " min restante");
}

// Every file of the run, its row of the report and where that report goes.
class Run {
public:
  Run(const ConvertCommand& command, Console& console) : command_(command), console_(console) {}

  // Registers every file and folder job in `app`, in the order of the command line.
  void registerSources(App& app, const std::vector<SourceSet>& sets) {
    std::vector<FolderRequest> jobs;
    std::vector<const SourceSet*> of;
    for (const auto& set : sets) {
      if (set.error.empty() && !set.files.empty()) {
        jobs.push_back({set.src, set.out, set.files});
        of.push_back(&set);
      }
    }
    auto registered = app.registerFolderJobs(jobs);
    for (std::size_t j = 0; j < registered.size(); ++j) {
      const SourceSet& set = *of[j];
      // Lone files written next to themselves get no report there: it would land among the
      // user's own documents.
      std::size_t report = npos;
      if (set.folder || !command_.outDir.empty()) {
        auto found = std::ranges::find(reportDirs_, set.out);
        report = static_cast<std::size_t>(found - reportDirs_.begin());
        if (found == reportDirs_.end()) reportDirs_.push_back(set.out);
      }
      for (std::size_t f = 0; f < registered[j].files.size(); ++f) {
        items.push_back({std::move(registered[j].files[f]), registered[j].folder});
        entries_.push_back({set.files[f].path, set.out, report});
        rows_.push_back({set.files[f].path, std::string(kStatusNotDone), 0, {}, NOT_REACHED, -1});
      }
    }
  }

  // The items left to convert; with --skip-existing, the others are reported kept.
  std::vector<std::size_t> pending(Tally& tally) {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (command_.skipExisting) {
        auto kept = upToDateOutputs(command_.kind, entries_[i].out, items[i].file.out, entries_[i].source);
        if (!kept.empty()) {
          ++tally.skipped;
          console_.line(nameOf(i) + " : " + KEPT + " -> " + joinedPaths(kept));
          setRow(i, kStatusSkipped, 0, kept, "", -1);
          continue;
        }
      }
      left.push_back(i);
    }
    return left;
  }

  std::string nameOf(std::size_t i) const {
    const auto& file = items[i].file;
    return file.rel.empty() ? file.name : file.rel;
  }

  void converted(std::size_t i, const ConvertReport& r, Tally& tally) {
    ++tally.ok;
    console_.line(convertedLine(items[i].file, r));
    setRow(i, kStatusConverted, r.pages, r.outputs, "", r.seconds);
  }
  void failed(std::size_t i, const std::string& message, Tally& tally, double seconds = -1) {
    ++tally.failed;
    console_.error(nameOf(i) + " : " + message);
    setRow(i, kStatusFailed, 0, {}, message, seconds);
  }
  // Items never reached keep their row, with the reason the run ended.
  void notReached(std::size_t i, const std::string& message) { setRow(i, kStatusNotDone, 0, {}, message, -1); }

  // Saves every report now, or only when some row changed since a while.
  void saveReports(bool now) {
    if (!dirty_ || (!now && Clock::now() - savedAt_ < kReportPeriod)) return;
    dirty_ = false;
    savedAt_ = Clock::now();
    for (std::size_t d = 0; d < reportDirs_.size(); ++d) {
      std::vector<ReportRow> rows;
      for (std::size_t i = 0; i < rows_.size(); ++i)
        if (entries_[i].report == d) rows.push_back(rows_[i]);
      if (auto saved = saveReport(reportDirs_[d], rows); !saved && !reportFailed_) {
        reportFailed_ = true;  // said once, not after every file
        console_.error("Rapport non enregistré : " + saved.error());
      }
    }
  }

  std::vector<ConvertItem> items;

private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct Entry {
    std::string source;  // full path
    std::string out;     // output folder of its PATH
    std::size_t report;  // index in reportDirs_, or npos
  };

  void setRow(std::size_t i, std::string_view status, int pages, const std::vector<std::string>& outputs,
              const std::string& message, double seconds) {
    auto& row = rows_[i];
    row.status = status;
    row.pages = pages;
    row.outputs.clear();
    std::string dir = entries_[i].report == npos ? std::string() : reportDirs_[entries_[i].report];
    for (const auto& o : outputs) row.outputs.push_back(dir.empty() ? o : pathInReport(dir, o));
    row.message = message;
    row.seconds = seconds;
    dirty_ = true;
  }

  const ConvertCommand& command_;
  Console& console_;
  std::vector<Entry> entries_;
  std::vector<ReportRow> rows_;
  std::vector<std::string> reportDirs_;
  bool dirty_ = true;
  bool reportFailed_ = false;
  TimePoint savedAt_{};
};

// How one browser's share of the run ended.
struct Session {
  int status = -1;  // >= 0: the program ends with it
  bool browserDied = false;
  std::size_t reported = 0;
  std::string unfinished;               // why the items not reported failed
  std::vector<std::size_t> inFlight;    // handed out, not reported (global indices)
  std::vector<std::size_t> untouched;   // never handed out (global indices)
};

// What the pages have to go on with, and what the terminal shows of it.
struct Progress {
  TimePoint start;
  std::size_t total = 0;        // every file of the run
  std::size_t done = 0;         // reported or kept so far
  std::size_t convertedNow = 0; // reported in this run: the pace is theirs
};

void showProgress(Console& console, const Progress& p) {
  if (p.done >= p.total) return;
  console.progress(p.done + 1, p.total, remainingText(Clock::now() - p.start, p.convertedNow, p.total - p.done));
}

// Serves the pages and takes their reports until every item is reported or every page has
// ended, the browser is gone, it falls silent or the user interrupts.
Session convertInBrowser(const std::string& browser, const std::string& kind, bool pdfa, std::size_t jobs,
                         const std::vector<std::size_t>& todo, App& app, Run& whole, Console& console, Tally& tally,
                         Progress& progress) {
  Session session;
  std::vector<ConvertItem> items;
  for (auto i : todo) items.push_back(whole.items[i]);
  const std::size_t pages = std::max<std::size_t>(1, std::min(jobs, items.size()));
  ConvertRun run(kind, items, pages);
  run.archivePdf(pdfa);
  WatchedRun watching(run);
  ConvertServer server(app, run);
  if (!server.listening()) {
    console.error("Ombrel n’a pas pu démarrer : " + server.error());
    session.status = EXIT_USAGE;
    return session;
  }

  std::vector<bool> reported(items.size(), false);
  std::size_t handedOut = 0;
  {
    // One launch key each: a key opens one page only.
    std::vector<std::string> urls;
    for (std::size_t p = 0; p < pages; ++p) urls.push_back(app.windowUrl({}) + "&convert=1&page=" + std::to_string(p));
    auto started = HeadlessBrowser::start(browser, urls);
    if (!started) {
      console.error(std::string(NO_BROWSER) + "\n(" + browser + " : " + started.error() + ")");
      session.status = EXIT_USAGE;
      return session;
    }
    auto& chromium = *started;
    WatchedBrowser forcedEnd(*chromium);
    showProgress(console, progress);
    bool pageStarted = false;
    auto lastNews = Clock::now();
    for (;;) {
      // Sampled before the wait, so that whatever the pages sent before the end is taken in.
      bool alive = chromium->running();
      for (auto page : chromium->takeCrashedPages()) run.pageCrashed(page, PAGE_CRASHED);
      auto news = run.wait(alive ? Clock::now() + kCheckPeriod : Clock::now());
      handedOut = news.handedOut;
      if (news.started && !pageStarted) {
        pageStarted = true;
        lastNews = Clock::now();
        if (progress.convertedNow == 0) progress.start = lastNews;  // the pace leaves the browser's start out
      }
      for (auto& r : news.reports) {
        lastNews = Clock::now();
        reported[r.index] = true;
        ++session.reported;
        std::size_t i = todo[r.index];
        if (r.error.empty()) whole.converted(i, r, tally);
        else whole.failed(i, r.error, tally, r.seconds);
        ++progress.done;
        ++progress.convertedNow;
      }
      if (!news.reports.empty()) showProgress(console, progress);
      whole.saveReports(false);
      if (news.done) {
        session.unfinished = PAGE_ENDED_EARLY;  // for any file the pages did not get to
        break;
      }
      if (interruptedBy) {
        session.unfinished = STOPPED;
        break;
      }
      if (!alive) {
        session.browserDied = pageStarted;
        session.unfinished = pageStarted ? BROWSER_ENDED : PAGE_NEVER_STARTED;
        break;
      }
      auto silent = Clock::now() - lastNews;
      if (!pageStarted && silent > kStartLimit) {
        session.unfinished = PAGE_NEVER_STARTED;
        break;
      }
      if (pageStarted && silent > kSilenceLimit) {
        session.unfinished = BROWSER_SILENT;
        break;
      }
    }
  }  // the browser is stopped and its profile removed here

  for (std::size_t k = 0; k < items.size(); ++k) {
    if (reported[k]) continue;
    (k < handedOut ? session.inFlight : session.untouched).push_back(todo[k]);
  }
  return session;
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
      } else if (name == "--jobs") {
        if (command.jobs) return std::unexpected("--jobs est donné deux fois.");
        std::size_t n = 0;
        bool digits = !val.empty() && val.size() <= 2 && std::ranges::all_of(val, [](char c) { return c >= '0' && c <= '9'; });
        if (digits) n = std::stoul(val);
        if (n < 1 || n > kMostJobs)
          return std::unexpected("--jobs attend un nombre de 1 à " + std::to_string(kMostJobs) + ", par exemple --jobs=4.");
        command.jobs = n;
      } else if (name == "--skip-existing") {
        if (eq != std::string::npos) return std::unexpected("--skip-existing ne prend pas de valeur.");
        command.skipExisting = true;
      } else if (name == "--pdfa") {
        if (eq != std::string::npos) return std::unexpected("--pdfa ne prend pas de valeur.");
        command.pdfa = true;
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
  if (command.pdfa && command.kind != "pdf" && command.kind != "both")
    return std::unexpected("--pdfa ne vaut que pour les PDF : --convert=pdf ou --convert=both.");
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
      set.folder = true;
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

std::size_t defaultJobs(std::size_t cores, std::uint64_t availableBytes) {
  std::uint64_t byMemory = availableBytes / kBytesPerJob;
  return std::clamp<std::size_t>(std::min<std::uint64_t>(cores, byMemory), 1, kMostJobs);
}

std::vector<std::string> upToDateOutputs(std::string_view kind, const std::string& outFolder, const std::string& stem,
                                         const std::string& source) {
  struct stat src {};
  if (::stat(source.c_str(), &src) != 0) return {};
  auto newer = [&](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_mtim.tv_sec > src.st_mtim.tv_sec ||
           (st.st_mtim.tv_sec == src.st_mtim.tv_sec && st.st_mtim.tv_nsec > src.st_mtim.tv_nsec);
  };
  std::vector<std::string> exts;
  if (kind == "both") exts = {"pdf", "pptx"};
  else exts = {std::string(kind)};
  std::vector<std::string> found;
  const std::string base = outFolder + "/" + stem;
  for (const auto& ext : exts) {
    std::vector<std::string> names{base + "." + ext};
    if (ext == "png") names.push_back(base + "-01.png");
    auto hit = std::ranges::find_if(names, newer);
    if (hit == names.end()) return {};
    found.push_back(*hit);
  }
  return found;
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
      console.error(set.given + " : " + set.error);
    } else if (!set.note.empty()) {
      console.line(set.given + " : " + set.note);
    }
  }

  App app(web);
  Run run(*command, console);
  run.registerSources(app, sets);
  auto todo = run.pending(tally);
  run.saveReports(true);
  Progress progress{Clock::now(), run.items.size(), tally.skipped, 0};
  const std::size_t jobs = command->jobs ? command->jobs : defaultJobs(availableCores(), availableMemory());

  if (!todo.empty()) watchSignals();  // from here on there is a browser and a profile to clean up
  for (int restarts = 0; !todo.empty();) {
    auto session = convertInBrowser(browser, command->kind, command->pdfa, jobs, todo, app, run, console, tally, progress);
    if (session.status >= 0) {
      if (restarts == 0) return session.status;  // nothing was converted: the message says why
      for (auto i : todo) run.failed(i, BROWSER_ENDED, tally);  // a browser that cannot be started again
      break;
    }
    if (interruptedBy) {
      console.clearProgress();
      for (auto i : session.inFlight) run.notReached(i, STOPPED);
      for (auto i : session.untouched) run.notReached(i, STOPPED);
      run.saveReports(true);
      console.line(STOPPED);
      return 128 + interruptedBy;
    }
    // A browser that died after converting files is started again for the rest; the files it
    // was working on are not tried again (one of them may be what brought it down).
    bool again = session.browserDied && session.reported > 0 && !session.untouched.empty() && restarts < kMostRestarts;
    for (auto i : session.inFlight) run.failed(i, session.unfinished, tally);
    progress.done += session.inFlight.size();
    if (again) {
      ++restarts;
      console.error("Chromium s’est arrêté ; il est relancé pour les " + std::to_string(session.untouched.size()) +
                    " fichier(s) restant(s).");
      todo = std::move(session.untouched);
      continue;
    }
    for (auto i : session.untouched) run.failed(i, session.unfinished, tally);
    todo.clear();
  }
  console.clearProgress();
  run.saveReports(true);
  std::string summary = "Terminé : " + std::to_string(tally.ok) + " fichier(s) converti(s)";
  if (tally.skipped) summary += ", " + std::to_string(tally.skipped) + " déjà à jour";
  console.line(summary + " sur " + std::to_string(tally.total()) + ".");
  return tally.failed ? EXIT_SOME_FAILED : EXIT_ALL_CONVERTED;
}

}  // namespace ombrel
