// The endpoints of a conversion run's pages: convert-next and convert-done. A host with no run
// attached (a window host without a folder conversion going on) refuses both.
#include "api_convert.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace ombrel {

namespace {

constexpr const char* NO_RUN = "aucune conversion en cours";
constexpr const char* UNKNOWN_ITEM = "fichier inconnu";

// Missing, non-integer and negative values all become the largest size_t. next_ never passes the
// number of items, so recordLocked refuses such an index without a separate check.
std::size_t indexOf(const Json& body) {
  const Json* v = jsonField(body, "index");
  if (!v || !v->is_number_integer() || v->get<long long>() < 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v->get<long long>());
}

}  // namespace

// The vectors are sized from items_, not from the parameter, which has been moved from by then;
// this relies on items_ being declared before them. At least one page is counted, since with 0 the
// test pagesEnded_ >= pages_ would hold at once and wait would report the run done before any
// work.
ConvertRun::ConvertRun(std::string kind, std::vector<ConvertItem> items, std::size_t pages)
    : kind_(std::move(kind)),
      items_(std::move(items)),
      pages_(std::max<std::size_t>(pages, 1)),
      reported_(items_.size(), false),
      handedAt_(items_.size()),
      holding_(pages_, npos),
      handedTo_(items_.size(), npos) {}

// The caller holds mu_ and notifies cv_ afterwards. Items go out in index order, so with next_ at
// 3 only 0, 1 and 2 can be reported, each once. Time and page come from the host's own records and
// overwrite what the report carried.
bool ConvertRun::recordLocked(ConvertReport r) {
  if (r.index >= next_ || reported_[r.index]) return false;
  reported_[r.index] = true;
  ++reportedCount_;
  r.seconds = std::chrono::duration<double>(Clock::now() - handedAt_[r.index]).count();
  r.page = handedTo_[r.index];
  queue_.push_back(std::move(r));
  return true;
}

std::pair<bool, Json> ConvertRun::next(std::optional<ConvertReport> report, std::size_t page) {
  Json reply;
  bool known = true;
  {
    std::lock_guard lock(mu_);
    started_ = true;
    if (report) known = recordLocked(std::move(*report));
    if (next_ < items_.size() && !closed_) {
      std::size_t index = next_++;
      handedAt_[index] = Clock::now();
      // An item asked for without a valid page number is still handed out, but pageCrashed cannot
      // find it later.
      if (page < holding_.size()) {
        holding_[page] = index;
        handedTo_[index] = page;
      }
      Json entry = toJson(items_[index].file);
      entry["folder"] = items_[index].folder;
      reply = Json{{"kind", kind_}, {"index", index}, {"item", std::move(entry)}};
      if (pdfa_) reply["pdfa"] = true;
    } else {
      ++pagesEnded_;
      reply = Json{{"done", true}};
    }
  }
  cv_.notify_all();
  return {known, std::move(reply)};
}

void ConvertRun::pageCrashed(std::size_t page, const std::string& message) {
  {
    std::lock_guard lock(mu_);
    if (page >= holding_.size()) return;
    // holding_ keeps its item after the report, so reported_ must be checked too: a page crashing
    // between two requests fails nothing. The npos test comes first because it guards the index
    // into reported_.
    if (std::size_t held = std::exchange(holding_[page], npos); held != npos && !reported_[held]) {
      ConvertReport r;
      r.index = held;
      r.error = message;
      recordLocked(std::move(r));
    }
    ++pagesEnded_;
  }
  cv_.notify_all();
}

void ConvertRun::pageEnded() {
  {
    std::lock_guard lock(mu_);
    ++pagesEnded_;
  }
  cv_.notify_all();
}

void ConvertRun::closeQueue() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void ConvertRun::nudge() {
  {
    std::lock_guard lock(mu_);
    nudged_ = true;
  }
  cv_.notify_all();
}

ConvertRun::News ConvertRun::wait(TimePoint until) {
  std::unique_lock lock(mu_);
  // Both conditions are needed: if the queue closes after 4 of 10 items, reportedCount_ never
  // reaches 10 and only the ended pages finish the run.
  auto done = [&] { return reportedCount_ == items_.size() || pagesEnded_ >= pages_; };
  // nudged_ stays set until a wait consumes it, so a nudge sent before the wait is not lost.
  // startSeen_ lets the start wake a waiter just once.
  cv_.wait_until(lock, until, [&] { return !queue_.empty() || done() || nudged_ || (started_ && !startSeen_); });
  nudged_ = false;
  startSeen_ = started_;
  News news;
  // Taken under the same lock as done, so news that says done also carries the last reports.
  news.reports.swap(queue_);
  news.handedOut = next_;
  news.started = started_;
  news.done = done();
  return news;
}

ConvertReport reportFromJson(const Json& body) {
  ConvertReport r;
  r.index = indexOf(body);
  if (const Json* pages = jsonField(body, "pages"); pages && pages->is_number_integer())
    r.pages = static_cast<int>(std::clamp<long long>(pages->get<long long>(), 0, 1 << 30));
  r.outputs = jsonTextList(body, "outputs");
  r.error = jsonText(body, "error");
  // A report cell, not a log: a sentence or two.
  r.note = jsonText(body, "message").substr(0, 2000);
  if (const Json* rescue = jsonField(body, "rescue"); rescue && rescue->is_boolean()) r.rescuable = rescue->get<bool>();
  if (const Json* code = jsonField(body, "systemError"); code && code->is_number_integer())
    r.systemError = static_cast<int>(std::clamp<long long>(code->get<long long>(), 0, 1 << 16));
  return r;
}

// The returned copy shares ownership, so the run outlives the handler's use of it even if the App
// drops its own pointer meanwhile.
std::shared_ptr<ConvertRun> App::currentConvertRun() {
  std::lock_guard lock(mu);
  return convertRun;
}

ApiResult App::apiConvertNext(ApiCall& call) {
  auto convertRun = currentConvertRun();
  if (!convertRun) return failure(NO_RUN);
  std::optional<ConvertReport> report;
  const Json body = call.jsonBody();
  if (const Json* r = jsonField(body, "report"); r && r->is_object()) report = reportFromJson(*r);
  std::size_t page = ConvertRun::npos;
  if (const Json* p = jsonField(body, "page"); p && p->is_number_integer() && p->get<long long>() >= 0)
    page = static_cast<std::size_t>(p->get<long long>());
  auto [known, reply] = convertRun->next(std::move(report), page);
  // The next item is handed out all the same: a page that sent a bad report still has work.
  if (!known) reply["error"] = UNKNOWN_ITEM;
  return value(std::move(reply));
}

ApiResult App::apiConvertDone(ApiCall&) {
  auto convertRun = currentConvertRun();
  if (!convertRun) return failure(NO_RUN);
  convertRun->pageEnded();
  return ok();
}

}  // namespace ombrel
