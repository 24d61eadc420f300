// The window's folder conversion, run the command line's way: a thread of its own runs a
// ConversionJob over the files the folder dialog found, in a headless browser whose pages the
// window host itself serves; the window follows it through status(). The host keeps one at a
// time (App::windowJob).
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "conversion_job.h"

namespace ombrel {

class WindowJob : private ConversionJob::Events {
public:
  struct File {
    FileInfo info;       // as the folder dialog registered it
    std::string source;  // its path
  };
  // Starts converting `files` (a folder dialog's, in its order) of folder job `folder` into
  // `out`, `jobs` pages at once, PDFs as PDF/A-2b when `pdfa`; `owner` is the window that asked.
  // `keep`: a file whose outputs there are newer than itself is kept, not converted again.
  // Takes no lock of `app`.
  WindowJob(App& app, std::string owner, const std::string& browser, const std::string& kind, bool pdfa, bool keep,
            const std::string& folder, const std::string& out, std::vector<File> files, std::size_t jobs);
  // Ends the run at once and waits until its browser is stopped and its report saved.
  ~WindowJob();
  WindowJob(const WindowJob&) = delete;
  WindowJob& operator=(const WindowJob&) = delete;

  const std::string id;      // what the window names it by
  const std::string owner;   // the window it belongs to
  const std::string folder;  // the folder job it converts
  const std::size_t pages;  // pages converting at once

  // {"job","jobs","total","started","done","ok","failed","working":[file indices in hand],
  //  "kept", "files":[outcomes from `since` on, in the order they came: {"index","page","pages",
  //  "outputs"}, {"index","kept":true,"outputs"} or {"index","error","rescue"}], "ended", then
  //  "stopped" or "inWindow" (no browser page could be started: the window converts the files
  //  itself, but those kept), "report" (the saved rapport.csv) or "reportError"}.
  Json status(std::size_t since);
  // No file is handed out any more; the pages finish theirs, the rest stays « non converti ».
  void stop();
  // Ends the run now (its window is gone, or the host is stopping).
  void interrupt();
  // Waits for the end of the run's thread.
  void finish();
  bool running();

private:
  struct Outcome {
    std::size_t index;
    std::size_t page;
    int pages;
    std::vector<std::string> outputs;
    std::string error;
    bool rescuable;
    bool kept = false;
  };

  void handedOut(std::size_t i) override;
  void converted(std::size_t i, const ConvertReport& r) override;
  void failed(std::size_t i, const std::string& message, bool rescuable) override;
  void reportNotSaved(const std::string& message) override;
  void work(std::string browser, std::size_t jobs, bool keep);
  // A run stopped: removes the outputs of the files it did not finish and ends its writes.
  void dropUnfinished();

  App& app_;
  const std::string kind_;
  const std::string out_;
  ConversionJob job_;

  std::mutex mu_;  // guards what follows
  std::vector<Outcome> outcomes_;
  std::set<std::size_t> working_;
  std::size_t ok_ = 0;
  std::size_t failed_ = 0;
  std::size_t kept_ = 0;
  bool ended_ = false;
  ConversionJob::Ending ending_ = ConversionJob::Ending::Done;
  std::string reportError_;

  std::mutex threadMu_;
  std::jthread thread_;
};

}  // namespace ombrel
