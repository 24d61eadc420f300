// The window's folder conversion report: "folder-report" writes rapport.csv into a folder job's
// output folder from the page's rows. The page names files by their ids and outputs by the paths
// the host wrote; the host puts in the sources' paths itself.
#include "app.h"

#include <algorithm>
#include <unistd.h>

#include "run_report.h"

namespace ombrel {
namespace {

constexpr std::size_t kReportBodyLimit = 32u << 20;  // 20000 rows with long paths
constexpr std::size_t kMessageMost = 2000;

std::string_view statusOf(const std::string& code) {
  if (code == "converted") return kStatusConverted;
  if (code == "failed") return kStatusFailed;
  if (code == "kept") return kStatusSkipped;
  return kStatusNotDone;
}

}  // namespace

ApiResult App::apiFolderReport(ApiCall& call) {
  const Json body = call.jsonBody(kReportBodyLimit);
  const Json* rows = jsonField(body, "rows");
  if (!rows || !rows->is_array()) return failure("rapport vide");
  // The last report of a run whose window is going: nothing more is written for it, and what a
  // file it calls not converted got written of its outputs goes, so the report says it all.
  const Json* last = jsonField(body, "final");
  const bool final = last && last->is_boolean() && last->get<bool>();
  const std::string folder = call.param("folder");
  FolderJob job;
  std::vector<ReportRow> out;
  std::vector<std::string> unfinished;
  {
    std::lock_guard lock(mu);
    auto found = folders.find(folder);
    if (found == folders.end()) return failure("dossier inconnu");
    job = found->second;
    auto& wrote = runOutputs[folder];
    if (final) endedRuns.insert(folder);
    for (const auto& r : *rows) {
      if (!r.is_object()) continue;
      auto file = files.find(jsonText(r, "id"));
      if (file == files.end()) continue;  // only files the host registered
      ReportRow row;
      row.source = file->second;
      row.status = statusOf(jsonText(r, "status"));
      if (auto made = wrote.find(file->first); final && row.status == kStatusNotDone && made != wrote.end())
        unfinished.insert(unfinished.end(), made->second.begin(), made->second.end());
      if (const Json* p = jsonField(r, "pages"); p && p->is_number_integer())
        row.pages = static_cast<int>(std::clamp<long long>(p->get<long long>(), 0, 1 << 30));
      for (const auto& o : jsonTextList(r, "outputs")) {
        std::string rel = pathInReport(job.out, o);
        if (rel != o) row.outputs.push_back(std::move(rel));  // outside the output folder: not ours
      }
      row.message = jsonText(r, "message").substr(0, kMessageMost);
      if (const Json* s = jsonField(r, "seconds"); s && s->is_number() && s->get<double>() >= 0) row.seconds = s->get<double>();
      out.push_back(std::move(row));
    }
  }
  if (final) {
    std::lock_guard lock(mu);
    runOutputs.erase(folder);
  }
  for (const auto& path : unfinished) ::unlink(path.c_str());
  if (auto saved = saveReport(job.out, out); !saved) return failure(saved.error());
  {
    std::lock_guard lock(mu);
    written.insert(job.out);
  }
  return value(Json{{"path", job.out + "/" + std::string(kReportName)}});
}

}  // namespace ombrel
