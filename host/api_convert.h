// A command-line conversion as the host and its headless page share it: the job the page fetches
// ("convert-job"), the report it sends after each file ("convert-report") and its last word
// ("convert-done"). The command line waits on it and prints what arrives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "app.h"

namespace ombrel {

// One document to convert: its registered entry and the folder job its outputs are written to.
struct ConvertItem {
  FileInfo file;
  std::string folder;  // folder id
};

// What the page tells about one item: its page count and the paths the host wrote, or the
// French message of its failure.
struct ConvertReport {
  std::size_t index = 0;
  int pages = 0;
  std::vector<std::string> outputs;
  std::string error;
};

class ConvertRun {
public:
  // `kind`: one of kConversionKinds.
  ConvertRun(std::string kind, std::vector<ConvertItem> items);
  ConvertRun(const ConvertRun&) = delete;
  ConvertRun& operator=(const ConvertRun&) = delete;

  // {"kind": ..., "items": [{"id","name","rel","size","folder"}]}; the page has then started.
  Json job();
  std::size_t size() const { return items_.size(); }

  // Records one report; false when its index names no item or was reported already.
  bool report(ConvertReport r);
  void finish();
  // Wakes a waiter without news (the caller has something else to look at).
  void nudge();

  struct News {
    std::vector<ConvertReport> reports;  // in the order they arrived, each handed out once
    bool started = false;                // the page has fetched the job
    bool done = false;                   // the page said it has finished
  };
  // Waits until a report or the page's last word arrives, nudge() is called, or `until` passes.
  News wait(TimePoint until);

private:
  const std::string kind_;
  const std::vector<ConvertItem> items_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bool> reported_;
  std::vector<ConvertReport> queue_;
  bool started_ = false;
  bool done_ = false;
  bool nudged_ = false;
  bool startSeen_ = false;  // a waiter has been told of the start
};

// Reads a "convert-report" body; pages and index below 0 read as out of range.
ConvertReport reportFromJson(const Json& body);

}  // namespace ombrel
