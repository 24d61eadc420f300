// The endpoints of a command-line conversion: convert-job, convert-report, convert-done. A host
// that runs windows has no conversion attached and refuses all three.
#include "api_convert.h"

#include <algorithm>
#include <limits>

namespace ombrel {

namespace {

constexpr const char* NO_RUN = "aucune conversion en cours";
constexpr const char* UNKNOWN_ITEM = "fichier inconnu";

std::size_t indexOf(const Json& body) {
  const Json* v = jsonField(body, "index");
  if (!v || !v->is_number_integer() || v->get<long long>() < 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v->get<long long>());
}

}  // namespace

ConvertRun::ConvertRun(std::string kind, std::vector<ConvertItem> items)
    : kind_(std::move(kind)), items_(std::move(items)), reported_(items_.size(), false) {}

Json ConvertRun::job() {
  {
    std::lock_guard lock(mu_);
    started_ = true;
  }
  cv_.notify_all();
  Json list = Json::array();
  for (const auto& item : items_) {
    Json entry = toJson(item.file);
    entry["folder"] = item.folder;
    list.push_back(std::move(entry));
  }
  return Json{{"kind", kind_}, {"items", std::move(list)}};
}

bool ConvertRun::report(ConvertReport r) {
  {
    std::lock_guard lock(mu_);
    if (r.index >= items_.size() || reported_[r.index]) return false;
    reported_[r.index] = true;
    queue_.push_back(std::move(r));
  }
  cv_.notify_all();
  return true;
}

void ConvertRun::finish() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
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
  cv_.wait_until(lock, until, [&] { return !queue_.empty() || done_ || nudged_ || (started_ && !startSeen_); });
  nudged_ = false;
  startSeen_ = started_;
  News news;
  news.reports.swap(queue_);
  news.started = started_;
  news.done = done_;
  return news;
}

ConvertReport reportFromJson(const Json& body) {
  ConvertReport r;
  r.index = indexOf(body);
  if (const Json* pages = jsonField(body, "pages"); pages && pages->is_number_integer())
    r.pages = static_cast<int>(std::clamp<long long>(pages->get<long long>(), 0, 1 << 30));
  r.outputs = jsonTextList(body, "outputs");
  r.error = jsonText(body, "error");
  return r;
}

ApiResult App::apiConvertJob(ApiCall&) {
  if (!convertRun) return failure(NO_RUN);
  return value(convertRun->job());
}

ApiResult App::apiConvertReport(ApiCall& call) {
  if (!convertRun) return failure(NO_RUN);
  if (!convertRun->report(reportFromJson(call.jsonBody()))) return failure(UNKNOWN_ITEM);
  return ok();
}

ApiResult App::apiConvertDone(ApiCall&) {
  if (!convertRun) return failure(NO_RUN);
  convertRun->finish();
  return ok();
}

}  // namespace ombrel
