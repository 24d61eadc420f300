/*
 * Runs one window's conversion on its own thread while status() reports how far it has come.
 * work() sets aside the files already up to date and hands the rest to job_, whose progress comes
 * back through handedOut(), converted() and failed(). mu_ guards the outcomes, counts and ending
 * that these share with status(). app_.mu guards the tables shared across the program; the code
 * here takes the two locks one after the other, not nested.
 */
#include "window_job.h"

#include <algorithm>

#include <unistd.h>

#include "cli_convert.h"
#include "random_hex.h"

namespace ombrel {

// The number of pages is worked out before the body moves the files: 4 jobs for 2 files give 2,
// and no files give 1. The thread starts last because work() reads job_ at once and needs it
// filled.
WindowJob::WindowJob(App& app, std::string owner, const std::string& browser, const std::string& kind, bool pdfa,
                     bool keep, const std::string& folder, const std::string& out, std::vector<File> files,
                     std::size_t jobs)
    : id(newId()),
      owner(std::move(owner)),
      folder(folder),
      pages(std::max<std::size_t>(1, std::min(jobs, files.size()))),
      app_(app),
      kind_(kind),
      out_(out),
      job_(app, kind, *this) {
  for (auto& f : files) job_.add({std::move(f.info), folder}, std::move(f.source), out, out);
  job_.archivePdf(pdfa);
  // The thread that starts the browser must outlive it: on Linux the browser is killed when the
  // thread that started it ends.
  thread_ = std::jthread(&WindowJob::work, this, browser, jobs, keep);
}

// Interrupting first keeps the join from waiting for the whole conversion. The join itself is
// needed because the thread uses this object's members.
WindowJob::~WindowJob() {
  interrupt();
  finish();
}

void WindowJob::work(std::string browser, std::size_t jobs, bool keep) {
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < job_.size(); ++i) {
    auto kept = keep ? upToDateOutputs(kind_, out_, job_.item(i).file.out, job_.source(i)) : std::vector<std::string>{};
    if (kept.empty()) {
      todo.push_back(i);
      continue;
    }
    job_.kept(i, kept);
    std::lock_guard lock(mu_);
    ++kept_;
    outcomes_.push_back({i, ConvertRun::npos, 0, std::move(kept), {}, false, true});
  }
  job_.saveReports(true);
  auto result = job_.run(browser, jobs, std::move(todo), true);
  // The clean-up and the record of the output folder come before ended_ is set, so whoever sees
  // the job ended finds both done.
  if (result.ending == ConversionJob::Ending::Stopped) dropUnfinished();
  if (result.ending != ConversionJob::Ending::NoBrowser) {
    std::lock_guard lock(app_.mu);
    app_.written.insert(out_);
  }
  std::lock_guard lock(mu_);
  // Files still in hand when a run stopped got no outcome; without this, status() would go on
  // listing them as being worked on.
  working_.clear();
  ending_ = result.ending;
  ended_ = true;
}

void WindowJob::dropUnfinished() {
  std::set<std::size_t> finished;
  {
    std::lock_guard lock(mu_);
    for (const auto& o : outcomes_) finished.insert(o.index);
  }
  // What the pages wrote of a file the report calls « non converti » (its page ended before
  // telling) goes, and nothing more is written for the run.
  std::vector<std::string> left;
  {
    std::lock_guard lock(app_.mu);
    app_.endedRuns.insert(folder);
    auto& wrote = app_.runOutputs[folder];
    for (std::size_t i = 0; i < job_.size(); ++i) {
      auto made = wrote.find(job_.item(i).file.id);
      if (!finished.contains(i) && made != wrote.end()) left.insert(left.end(), made->second.begin(), made->second.end());
    }
    app_.runOutputs.erase(folder);
  }
  // Deleting waits until app_.mu is released, so a slow disk does not hold up other users of that
  // lock.
  for (const auto& path : left) ::unlink(path.c_str());
}

void WindowJob::handedOut(std::size_t i) {
  std::lock_guard lock(mu_);
  working_.insert(i);
}

void WindowJob::converted(std::size_t i, const ConvertReport& r) {
  std::lock_guard lock(mu_);
  working_.erase(i);
  ++ok_;
  outcomes_.push_back({i, r.page, r.pages, r.outputs, {}, false});
}

void WindowJob::failed(std::size_t i, const std::string& message, bool rescuable) {
  std::lock_guard lock(mu_);
  working_.erase(i);
  ++failed_;
  outcomes_.push_back({i, ConvertRun::npos, 0, {}, message, rescuable});
}

void WindowJob::reportNotSaved(const std::string& message) {
  std::lock_guard lock(mu_);
  reportError_ = message;
}

void WindowJob::stop() { job_.stop(); }

void WindowJob::interrupt() { job_.interrupt(); }

// The lock allows several callers: the first joins, the others wait and then find nothing to join.
// Calling this with mu_ held would deadlock, as the worker needs mu_ to end.
void WindowJob::finish() {
  std::lock_guard lock(threadMu_);
  if (thread_.joinable()) thread_.join();
}

bool WindowJob::running() {
  std::lock_guard lock(mu_);
  return !ended_;
}

// outcomes_ only grows, so passing the last « done » as `since` gives just what is new: with 10
// outcomes and a `since` of 7, entries 7, 8 and 9. A value past the end gives an empty list.
Json WindowJob::status(std::size_t since) {
  std::lock_guard lock(mu_);
  Json files = Json::array();
  for (std::size_t k = since; k < outcomes_.size(); ++k) {
    const auto& o = outcomes_[k];
    Json entry{{"index", o.index}};
    if (o.kept) {
      entry["kept"] = true;
      entry["outputs"] = o.outputs;
    } else if (o.error.empty()) {
      if (o.page != ConvertRun::npos) entry["page"] = o.page;
      entry["pages"] = o.pages;
      entry["outputs"] = o.outputs;
    } else {
      entry["error"] = o.error;
      entry["rescue"] = o.rescuable;
    }
    files.push_back(std::move(entry));
  }
  // Kept files do not count as a start: with 3 kept and nothing handed out yet, « started » is
  // false although « done » is 3.
  Json reply{{"job", id},
             {"jobs", pages},
             {"total", job_.size()},
             {"started", !working_.empty() || outcomes_.size() > kept_},
             {"done", outcomes_.size()},
             {"ok", ok_},
             {"failed", failed_},
             {"kept", kept_},
             {"working", Json(std::vector<std::size_t>(working_.begin(), working_.end()))},
             {"files", std::move(files)},
             {"ended", ended_}};
  if (ended_) {
    if (ending_ == ConversionJob::Ending::NoBrowser) {
      reply["inWindow"] = true;
    } else {
      if (ending_ == ConversionJob::Ending::Stopped) reply["stopped"] = true;
      if (reportError_.empty()) reply["report"] = out_ + "/" + std::string(kReportName);
      else reply["reportError"] = reportError_;
    }
  }
  return reply;
}

}  // namespace ombrel
