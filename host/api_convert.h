// A conversion run as the host and its headless pages share it. Each page asks for work with
// "convert-next", carrying the report of the file it has just finished, and gets the next file
// of the one queue or, once the queue is empty, its last answer; "convert-done" is a page giving
// up. The run's owner (the command line, or a window's folder conversion) waits on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app.h"

namespace ombrel {

// One document to convert: its registered entry and the folder job its outputs are written to.
struct ConvertItem {
  FileInfo file;
  std::string folder;  // folder id
};

// What a page tells about one item: its page count and the paths the host wrote, or the French
// message of its failure. `seconds`: from its hand-out to its report, measured by the host.
struct ConvertReport {
  std::size_t index = 0;
  int pages = 0;
  std::vector<std::string> outputs;
  std::string error;
  std::string note;  // what the outputs of a converted file lack (pictures not drawn), for the report
  bool rescuable = true;  // a failure that the team may be able to recover the file from
  int systemError = 0;    // the system's error number behind a failure to write its outputs, when known
  double seconds = 0;
  std::size_t page = static_cast<std::size_t>(-1);  // the page it was handed to, when known
};

class ConvertRun {
public:
  // `kind`: one of kConversionKinds; `pages`: how many pages pull from the queue.
  ConvertRun(std::string kind, std::vector<ConvertItem> items, std::size_t pages = 1);
  ConvertRun(const ConvertRun&) = delete;
  ConvertRun& operator=(const ConvertRun&) = delete;

  std::size_t size() const { return items_.size(); }
  // The PDFs of the run are PDF/A-2b archive files: each item handed out says so ("pdfa").
  // Set before the pages start.
  void archivePdf(bool on) { pdfa_ = on; }

  // Records the report if there is one (false when its index names no item handed out and not
  // yet reported), then hands out the next item: {"kind", "index", "item": {...,"folder"}}, or
  // {"done": true} once none is left. A page answered "done" has ended.
  // `page`: the asking page's number, when it gives one (npos otherwise).
  std::pair<bool, Json> next(std::optional<ConvertReport> report, std::size_t page = npos);
  // The page's renderer is gone: the file it held fails with `message`, and the page has ended.
  void pageCrashed(std::size_t page, const std::string& message);
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // A page gives up: it asks for nothing more.
  void pageEnded();
  // No item is handed out any more: each page gets "done" with its next request, so the files
  // in hand are finished and reported.
  void closeQueue();
  // Wakes a waiter without news (the caller has something else to look at).
  void nudge();

  struct News {
    std::vector<ConvertReport> reports;  // in the order they arrived, each handed out once
    std::size_t handedOut = 0;           // items given to pages so far (the first ones, in order)
    bool started = false;                // a page has asked for work
    bool done = false;                   // every item is reported, or every page has ended
  };
  // Waits until a report or a page's end arrives, nudge() is called, or `until` passes.
  News wait(TimePoint until);

private:
  bool recordLocked(ConvertReport r);

  const std::string kind_;
  const std::vector<ConvertItem> items_;
  const std::size_t pages_;
  bool pdfa_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bool> reported_;
  std::vector<TimePoint> handedAt_;
  std::vector<std::size_t> holding_;  // per page: the item it was last handed, or npos
  std::vector<std::size_t> handedTo_; // per item: the page it was handed to, or npos
  std::size_t next_ = 0;
  std::size_t reportedCount_ = 0;
  std::size_t pagesEnded_ = 0;
  std::vector<ConvertReport> queue_;
  bool started_ = false;
  bool closed_ = false;
  bool nudged_ = false;
  bool startSeen_ = false;  // a waiter has been told of the start
};

// Reads a report object; pages and index below 0 read as out of range; a failure is rescuable
// unless "rescue" is false.
ConvertReport reportFromJson(const Json& body);

}  // namespace ombrel
