#include "cli_convert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "api_convert.h"
#include "app.h"
#include "conversion_job.h"
#include "counted_words.h"
#include "file_list.h"
#include "headless_browser.h"
#include "local_server.h"
#include "lower_case.h"
#include "option_spelling.h"
#include "output_kinds.h"
#include "platform.h"
#include "progress_json.h"
#include "run_options.h"
#include "run_view.h"
#include "startup.h"
#include "text_stdout.h"
#include "system_errors.h"
#include "usage.h"
#include "write_probe.h"

namespace ombrel {

namespace {

constexpr const char* NO_BROWSER =
    "Ombrel a besoin de Chromium pour convertir. Installez-le, par exemple : sudo apt install chromium";
constexpr const char* NOTHING_FOUND = "Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.";
constexpr const char* NOT_PUB = "ce n’est pas un fichier .pub";
constexpr const char* NOT_REGULAR = "ce n’est pas un fichier ordinaire";
constexpr const char* STOPPED = kRunStopped;
constexpr const char* KEPT = "déjà à jour, gardé";

// What one page converting a large document may take, browser's share included.
constexpr std::uint64_t kBytesPerJob = 512ull << 20;

std::string absoluteFrom(const std::string& cwd, const std::string& path) {
  return cleanPath(path.starts_with('/') ? path : cwd + "/" + path);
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

// A document's images are many: the first and the last say where they are and how they are named.
std::string joinedPaths(const std::vector<std::string>& paths) {
  if (paths.size() > 2) return paths.front() + " … " + paths.back() + " (" + std::to_string(paths.size()) + " images)";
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
// program all the same, at once.
constexpr auto kForcedEndAfter = std::chrono::seconds(5);
std::atomic<int> interruptedBy{0};
std::mutex watchedMu;
ConversionJob* watched = nullptr;  // the run to end on a signal, under watchedMu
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

// Takes the signals for as long as it lives; its two threads (the signal waiter and the timer of
// the forced end) are joined when it goes.
class SignalWatch {
public:
  SignalWatch() {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);  // inherited by every thread started from here on
    waiter_ = std::jthread([this] { takeSignals(); });
    timer_ = std::jthread([this](std::stop_token stop) { endLate(stop); });
  }
  ~SignalWatch() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    // A signal sent to the waiter's own thread is one its sigwait takes: it then sees the end.
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
    timer_.request_stop();
    timer_.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

private:
  void takeSignals() {
    for (int sig = 0; sigwait(&set_, &sig) == 0;) {
      {
        std::lock_guard lock(mu_);
        if (ending_) return;
      }
      if (interruptedBy) forceEnd(interruptedBy);
      {
        std::lock_guard lock(mu_);  // seen by the timer's wait
        interruptedBy = sig;
      }
      {
        std::lock_guard lock(watchedMu);
        if (watched) watched->interrupt();
      }
      cv_.notify_all();
    }
  }
  void endLate(std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [] { return interruptedBy != 0; })) return;
    cv_.wait_for(lock, stop, kForcedEndAfter, [] { return false; });
    if (!stop.stop_requested()) forceEnd(interruptedBy);
  }

  sigset_t set_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool ending_ = false;  // under mu_
  std::jthread waiter_, timer_;
};

// Makes a run the one a signal ends, for as long as it lives.
class WatchedRun {
public:
  explicit WatchedRun(ConversionJob& run) {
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

// ---- The run --------------------------------------------------------------------------------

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

// What the terminal shows of the run: a line per file, the progress.
class ConsoleEvents : public RunView {
public:
  explicit ConsoleEvents(Console& console) : console_(console) {}

  void converted(std::size_t i, const ConvertReport& r) override { console_.line(convertedLine(job_->item(i).file, r)); }
  void failed(std::size_t i, const std::string& message, bool) override { console_.error(job_->nameOf(i) + " : " + message); }
  void progress(std::size_t n, std::size_t total, const std::string& remaining) override {
    console_.progress(n, total, remaining);
  }
  void restarting(std::size_t left) override {
    console_.error(restartLine(left));
  }
  void reportNotSaved(const std::string& message) override { console_.error("Rapport non enregistré : " + message); }
  void pathFailed(const std::string& given, const std::string&, const std::string& message) override {
    console_.error(given + " : " + message);
  }
  void note(const std::string& given, const std::string& text) override { console_.error(given + " : " + text); }
  void keptFile(std::size_t i, const std::vector<std::string>& kept) override {
    console_.line(job_->nameOf(i) + " : " + KEPT + " -> " + joinedPaths(kept));
  }
  void finished(const Tally& tally, bool stopped) override {
    console_.clearProgress();
    if (stopped) {
      console_.line(STOPPED);
      return;
    }
    // Nothing was there to convert (a folder without .pub, said on standard error): standard
    // output stays empty, as for a script's `ombrel … | wc -l`.
    if (tally.total() == 0) return;
    std::string summary = "Terminé : " + counted(tally.ok, "fichier converti", "fichiers convertis");
    if (tally.skipped) summary += ", " + std::to_string(tally.skipped) + " déjà à jour";
    console_.line(summary + " sur " + std::to_string(tally.total()) + ".");
  }
  void error(const std::string& text) override { console_.error(text); }

private:
  Console& console_;
};

// Whichever view the run has, the browser a forced end must kill, for as long as it lives.
class WatchedBrowser : public ConversionJob::Events {
public:
  explicit WatchedBrowser(RunView& view) : view_(view) {}
  // A failure whose output folder takes nothing more (forbidden, read-only, full) ends `run`:
  // every file after it would fail the same way.
  void stopOnBlockedOutput(ConversionJob& run) { run_ = &run; }
  // The one message for that end; empty when the run was not ended so.
  const std::string& blocked() const { return blocked_; }

  void handedOut(std::size_t i) override { view_.handedOut(i); }
  void converted(std::size_t i, const ConvertReport& r) override { view_.converted(i, r); }
  void failed(std::size_t i, const std::string& message, bool rescuable) override {
    view_.failed(i, message, rescuable);
    if (!run_ || !blocked_.empty()) return;
    const std::string& out = run_->outFolder(i);
    int err = probeBlocked(out);
    // A full disk gets back the room of the file it could not take, so the probe may pass: the
    // error number the failed write carried tells it then.
    if (int cause = run_->systemErrorOf(i); !err && (cause == ENOSPC || cause == EDQUOT)) err = cause;
    if (err) {
      blocked_ = "Conversion arrêtée : les fichiers convertis ne peuvent pas être écrits dans « " + out + " » : " +
                 writeReason(err) + ".";
      run_->interrupt();
    }
  }
  void progress(std::size_t n, std::size_t total, const std::string& remaining) override {
    view_.progress(n, total, remaining);
  }
  void browserStarted(const HeadlessBrowser& browser) override {
    std::lock_guard lock(watchedMu);
    browserGroup = browser.group();
    browserFolder = browser.folder();
  }
  void browserStopped() override {
    std::lock_guard lock(watchedMu);
    browserGroup = 0;
    browserFolder.clear();
  }
  void restarting(std::size_t left) override { view_.restarting(left); }
  void reportNotSaved(const std::string& message) override { view_.reportNotSaved(message); }

private:
  RunView& view_;
  ConversionJob* run_ = nullptr;
  std::string blocked_;
};

// What a file is known by for --shard: its path under the folder named (with the folder's own
// name), under the list's folder, or as typed.
std::string shardKey(const SourceSet& set, const ScannedFile& file) {
  if (set.listed) return file.rel;
  if (set.folder) return baseName(set.src) + "/" + file.rel;
  return set.given;
}

// The files of --files-from written under --out keep their relative paths there (a flat folder
// of a whole share would be unusable), in one set of their own with one report.
void groupListed(std::vector<SourceSet>& sets, std::size_t firstListed, const std::string& cwd, const std::string& out) {
  SourceSet listed;
  listed.given = "--files-from";
  listed.src = cwd;
  listed.out = out;
  listed.folder = true;
  listed.listed = true;
  std::vector<SourceSet> kept(sets.begin(), sets.begin() + static_cast<std::ptrdiff_t>(firstListed));
  for (std::size_t i = firstListed; i < sets.size(); ++i) {
    auto& set = sets[i];
    if (set.folder || !set.error.empty() || set.files.size() != 1) {
      kept.push_back(std::move(set));
      continue;
    }
    auto file = set.files.front();
    file.rel = listedRelativePath(file.path, cwd);
    listed.files.push_back(std::move(file));
  }
  std::ranges::sort(listed.files, [](const ScannedFile& a, const ScannedFile& b) { return lowerText(a.rel) < lowerText(b.rel); });
  if (!listed.files.empty()) kept.push_back(std::move(listed));
  sets = std::move(kept);
}

// Registers every file and folder job in `app` (so that output names are given over the whole
// list, the same in every shard) and adds the shard's files to the run, in the order of the
// command line. `reports`: false when no rapport.csv is written (text on standard output).
void registerSources(App& app, const ConvertCommand& command, const std::vector<SourceSet>& sets, ConversionJob& run,
                     const Shard& shard, bool reports) {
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
    std::string report = reports && (set.folder || !command.outDir.empty()) ? set.out : std::string();
    for (std::size_t f = 0; f < registered[j].files.size(); ++f) {
      if (!inShard(shardKey(set, set.files[f]), shard)) continue;
      run.add({std::move(registered[j].files[f]), registered[j].folder}, set.files[f].path, set.out, report);
    }
  }
}

// The files left to convert; with --skip-existing, the others are reported kept.
std::vector<std::size_t> pending(const ConvertCommand& command, ConversionJob& run, RunView& view) {
  std::vector<std::size_t> left;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (command.skipExisting) {
      auto kept = upToDateOutputs(command.kind, run.outFolder(i), run.item(i).file.out, run.source(i));
      if (!kept.empty()) {
        view.keptFile(i, kept);
        run.kept(i, kept);
        continue;
      }
    }
    left.push_back(i);
  }
  return left;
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
        return std::unexpected(unknownOption(arg));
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
        set.out = outputFolderFor(path, outputFolderSuffix(command.kind), documents);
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

std::size_t defaultJobs(std::size_t cores, std::uint64_t availableBytes, std::size_t files) {
  const std::uint64_t byMemory = availableBytes / kBytesPerJob;
  const std::uint64_t byFiles = (files + kFilesPerPage - 1) / kFilesPerPage;
  const std::uint64_t most = std::min({static_cast<std::uint64_t>(cores), byMemory, byFiles});
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(most, 1, kMostJobs));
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

int runConvert(const std::vector<std::string>& given, const WebTree& web) {
  Console console;
  auto usageError = [&](const std::string& message) {
    console.clearProgress();
    std::fputs(ombrel::usageError(message).c_str(), stderr);
    return EXIT_USAGE;
  };
  std::vector<std::string> args = joinSpacedValues(given);
  auto options = takeRunOptions(args);
  if (!options) return usageError(options.error());
  const std::string cwd = currentDir();
  std::size_t listed = 0;  // paths from --files-from, after the typed ones
  if (!options->filesFrom.empty()) {
    auto list = readFileList(options->filesFrom == "-" ? "-" : absoluteFrom(cwd, options->filesFrom), options->nul);
    if (!list) return usageError(list.error());
    if (list->empty()) return usageError("la liste « " + options->filesFrom + " » ne nomme aucun fichier.");
    if (std::ranges::find(args, "--") == args.end()) args.push_back("--");
    args.insert(args.end(), list->begin(), list->end());
    listed = list->size();
  }
  auto command = parseConvertCommand(args, cwd);
  if (!command) return usageError(command.error());
  const std::size_t typed = command->given.size() - listed;
  if (options->toStdout && command->kind != "txt")
    return usageError("la sortie standard (--stdout, -o -) ne vaut que pour --convert=txt.");
  if (options->toStdout && !command->outDir.empty()) return usageError("--out et --stdout s’excluent.");
  return runConversion(std::move(*command), *options, typed, nullptr, web);
}

int runConversion(ConvertCommand given, const RunOptions& runOptions, std::size_t typed, RunView* custom, const WebTree& web) {
  Console console;
  auto command = &given;
  auto options = &runOptions;
  const std::string cwd = currentDir();
  std::string browser = platform::headlessBrowserProgram(findBrowser());
  if (browser.empty()) {
    console.error(NO_BROWSER);
    return EXIT_USAGE;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe on standard output must not skip the clean-up

  // Only a run to standard output needs a folder of its own: a run killed outright leaves it.
  std::optional<TemporaryFolder> texts;
  if (options->toStdout) {
    texts.emplace();
    if (texts->path().empty()) {
      console.error("Ombrel n’a pas pu créer de dossier temporaire.");
      return EXIT_USAGE;
    }
    command->outDir = texts->path();
    for (std::size_t i = 0; i < command->given.size(); ++i) {
      if (command->given[i] != "-") continue;
      auto saved = saveStandardInput(texts->path());
      if (!saved) {
        console.error(saved.error());
        return EXIT_SOME_FAILED;
      }
      command->paths[i] = *saved;
      command->given[i] = baseName(*saved);
    }
  }
  ConsoleEvents lines(console);
  JsonProgress json(command->kind, options->shard);
  TextToStdout text;
  RunView& view = custom                 ? *custom
                  : options->json       ? static_cast<RunView&>(json)
                  : options->toStdout ? static_cast<RunView&>(text)
                                        : lines;

  auto sets = collectSources(*command, platform::documentsDir());
  if (!options->filesFrom.empty() && !command->outDir.empty() && !options->toStdout)
    groupListed(sets, typed, cwd, command->outDir);

  App app(web);
  WatchedBrowser events(view);
  ConversionJob run(app, command->kind, events);
  events.stopOnBlockedOutput(run);
  run.archivePdf(command->pdfa);
  run.reportName(shardReportName(options->shard));
  view.bind(run);
  registerSources(app, *command, sets, run, options->shard, !options->toStdout && !custom);
  std::size_t failedPaths = 0;
  bool nothingFound = false;  // a folder named holds no .pub file: the run did not do what was asked
  for (const auto& set : sets) {
    if (!set.error.empty() && inShard(set.given, options->shard)) ++failedPaths;
    if (!set.note.empty()) nothingFound = true;
  }
  view.started(run.size() + failedPaths);
  for (const auto& set : sets) {
    if (!set.error.empty()) {
      if (inShard(set.given, options->shard)) view.pathFailed(set.given, absoluteFrom(cwd, set.given), set.error);
    } else if (!set.note.empty()) {
      view.note(set.given, set.note);
    }
  }
  run.tally.failed = failedPaths;
  auto todo = pending(*command, run, view);
  run.saveReports(true);
  // One page keeps the texts in the order asked for.
  const std::size_t jobs = options->toStdout ? 1
                           : command->jobs   ? command->jobs
                                             : defaultJobs(availableCores(), availableMemory(), todo.size());

  if (!todo.empty()) {
    WatchedRun watching(run);
    SignalWatch signals;  // from here on there is a browser and a profile to clean up
    // The pages are served for the whole run; the browser is gone before the server stops, so
    // its connections end at once and no handler outlives the run.
    auto server = LocalServer::start(app);
    if (!server) {
      view.error("Ombrel n’a pas pu démarrer : " + server.error());
      return EXIT_USAGE;
    }
    auto result = run.run(browser, jobs, std::move(todo), false);
    (*server)->stop(std::chrono::seconds(5));
    if (result.ending == ConversionJob::Ending::NoBrowser) {
      view.error(std::string(NO_BROWSER) + "\n(" + browser + " : " + result.message + ")");
      return EXIT_USAGE;
    }
    if (result.ending == ConversionJob::Ending::Stopped && !events.blocked().empty()) {
      view.error(events.blocked());
      return EXIT_SOME_FAILED;
    }
    if (result.ending == ConversionJob::Ending::Stopped) {
      view.finished(run.tally, true);
      return 128 + interruptedBy;
    }
  }
  view.finished(run.tally, false);
  return run.tally.failed || nothingFound ? EXIT_SOME_FAILED : EXIT_ALL_CONVERTED;
}

}  // namespace ombrel
