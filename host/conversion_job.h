// One conversion run, the same for the command line and for the window's folder conversion: its
// files and their rows of rapport.csv, a headless Chromium whose pages take the files from one
// queue the host serves (ConvertRun, attached to an App that already listens), the watch on pages
// whose renderer crashes, and a browser that dies part-way started again for the files left.
// What becomes of each file is told to the owner's Events as it happens.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api_convert.h"
#include "app.h"
#include "run_report.h"

namespace ombrel {

class HeadlessBrowser;

// Why the files left were not converted, when the run was stopped.
inline constexpr const char* kRunStopped = "Conversion arrêtée.";

// The cores this program may run on (taskset narrows them).
std::size_t availableCores();
// Memory the system can give without swapping; when it cannot tell, as if plenty.
std::uint64_t availableMemory();

struct Tally {
  std::size_t ok = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t total() const { return ok + failed + skipped; }
};

class ConversionJob {
public:
  // Called on the thread that runs the job.
  class Events {
  public:
    virtual ~Events() = default;
    virtual void handedOut(std::size_t /*file*/) {}
    virtual void converted(std::size_t /*file*/, const ConvertReport&) {}
    virtual void failed(std::size_t /*file*/, const std::string& /*message*/, bool /*rescuable*/) {}
    // "Fichier n sur total" and " · 3 min restantes" (or ""), after each file and at each start.
    virtual void progress(std::size_t /*n*/, std::size_t /*total*/, const std::string& /*remaining*/) {}
    virtual void browserStarted(const HeadlessBrowser&) {}
    virtual void browserStopped() {}
    virtual void restarting(std::size_t /*left*/) {}
    virtual void reportNotSaved(const std::string& /*message*/) {}
  };

  enum class Ending {
    Done,       // every file converted, failed or kept
    Stopped,    // stop() or interrupt(): the files left are "non converti"
    NoBrowser,  // no browser could be started, or no page of it: nothing was touched
  };
  struct Result {
    Ending ending = Ending::Done;
    std::string message;  // NoBrowser: the browser's own reason, when it gave one
  };

  // `app` serves the pages (it listens already); `kind`: one of kConversionKinds.
  ConversionJob(App& app, std::string kind, Events& events);
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Adds a file: its registered entry, its source's path, the folder its outputs go to, and the
  // folder whose rapport.csv gets its row ("" for none).
  void add(ConvertItem item, std::string source, std::string out, const std::string& reportFolder);
  std::size_t size() const { return items_.size(); }
  // Its PDFs are PDF/A-2b archive files. Set before run().
  void archivePdf(bool on) { pdfa_ = on; }
  // The reports' file name in their folders (a shard's own, "rapport-2-sur-3.csv"); by default
  // rapport.csv. Set before the first save.
  void reportName(std::string name) { reportName_ = std::move(name); }
  const ConvertItem& item(std::size_t i) const { return items_[i]; }
  const std::string& source(std::size_t i) const { return entries_[i].source; }
  const std::string& outFolder(std::size_t i) const { return entries_[i].out; }
  // "a/doc.pub": the file as its lines name it.
  std::string nameOf(std::size_t i) const;

  // The system's error number behind file i's failure to write its outputs; 0 when none is known.
  int systemErrorOf(std::size_t i) const { return systemErrors_[i]; }
  // A file whose outputs are up to date: counted as kept, not converted.
  void kept(std::size_t i, const std::vector<std::string>& outputs);
  // Saves every report now, or only when some row changed since a while.
  void saveReports(bool now);

  // Converts the files of `todo` (indices, in order) with `browser`, `jobs` pages at once, until
  // each is reported, or the run is stopped. `fallBack`: a browser none of whose pages ever
  // started ends the run with NoBrowser, files untouched, instead of failing them.
  Result run(const std::string& browser, std::size_t jobs, std::vector<std::size_t> todo, bool fallBack);

  // From any thread: no file is handed out any more, the pages finish theirs.
  void stop();
  // From any thread: ends the run at once, the browser stopped, the files in hand not converted.
  void interrupt();

  Tally tally;

private:
  struct Session;
  struct Entry {
    std::string source;  // full path
    std::string out;     // output folder
    std::size_t report;  // index in reportDirs_, or npos
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Session convertInBrowser(const std::string& browser, std::size_t jobs, const std::vector<std::size_t>& todo);
  void converted(std::size_t i, const ConvertReport& r);
  void failed(std::size_t i, const std::string& message, double seconds = -1, bool rescuable = true,
              int systemError = 0);
  void notReached(std::size_t i, const std::string& message);
  void setRow(std::size_t i, std::string_view status, int pages, const std::vector<std::string>& outputs,
              const std::string& message, double seconds);
  void showProgress();
  bool stopping() const { return stopped_ || interrupted_; }

  App& app_;
  const std::string kind_;
  bool pdfa_ = false;
  std::string reportName_{kReportName};
  Events& events_;
  std::vector<ConvertItem> items_;
  std::vector<Entry> entries_;
  std::vector<ReportRow> rows_;
  std::vector<int> systemErrors_;
  std::vector<std::string> reportDirs_;
  bool dirty_ = true;
  bool reportFailed_ = false;
  TimePoint savedAt_{};

  // The pace: counted from the first page's start, over the files converted by this run.
  TimePoint start_{};
  std::size_t done_ = 0;
  std::size_t convertedNow_ = 0;

  std::atomic<bool> stopped_{false};
  std::atomic<bool> interrupted_{false};
  std::mutex runMu_;
  std::shared_ptr<ConvertRun> current_;  // under runMu_: the session's queue, to close or wake
};

}  // namespace ombrel
