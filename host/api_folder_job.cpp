// The window's folder conversion in a headless browser: folder-job starts it over the files a
// folder dialog found, folder-job-status tells how it goes, folder-job-stop hands out no more
// files. Without a browser to run it in, the window converts the files itself.
#include <algorithm>

#include "app.h"
#include "cli_convert.h"
#include "conversion_job.h"
#include "lower_case.h"
#include "output_kinds.h"
#include "window_job.h"

namespace ombrel {
namespace {

constexpr const char* kBusy =
    "Une autre conversion de dossier est déjà en cours dans Ombrel. Attendez qu’elle se termine ou arrêtez-la, "
    "puis recommencez.";
constexpr const char* kUnknownJob = "conversion inconnue";

std::size_t sinceOf(const std::string& text) {
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  return static_cast<std::size_t>(std::stoul(text));
}

}  // namespace

ApiResult App::apiFolderJob(ApiCall& call) {
  const Json body = call.jsonBody();
  std::string kind = lowerText(jsonText(body, "kind"));
  if (std::ranges::find(kConversionKinds, kind) == std::end(kConversionKinds)) return failure("type de conversion inconnu");
  const std::string folder = jsonText(body, "folder");
  // PDF/A-2b archive files, for the kinds that make a PDF.
  const Json* archive = jsonField(body, "pdfa");
  const bool pdfa = archive && archive->is_boolean() && archive->get<bool>() && (kind == "pdf" || kind == "both");
  // « Garder les fichiers déjà convertis »: files whose outputs are newer than themselves stay.
  const Json* keeping = jsonField(body, "keep");
  const bool keep = keeping && keeping->is_boolean() && keeping->get<bool>();
  std::string source;
  {
    std::lock_guard lock(mu);
    if (auto job = folders.find(folder); job != folders.end()) source = job->second.src;
  }
  // Moved or removed since it was chosen: one message naming it, not a failure per file.
  if (std::string problem = source.empty() ? std::string() : folderProblem(source); !problem.empty())
    return failure(problem);
  std::string browser = findBrowser();
  const std::size_t cores = availableCores();
  const std::uint64_t memory = availableMemory();
  std::shared_ptr<WindowJob> old;
  Json reply;
  {
    std::lock_guard lock(mu);
    auto job = folders.find(folder);
    auto scan = scans.find(folder);
    if (job == folders.end() || scan == scans.end()) return failure("dossier inconnu");
    if (windowJob && windowJob->running()) return failure(kBusy);
    std::vector<WindowJob::File> list;
    for (const auto& info : scan->second) {
      auto path = files.find(info.id);
      if (path != files.end()) list.push_back({info, path->second});
    }
    if (browser.empty()) {
      // The window converts the files itself, but those kept.
      Json kept = Json::array();
      for (std::size_t i = 0; keep && i < list.size(); ++i) {
        auto outputs = upToDateOutputs(kind, job->second.out, list[i].info.out, list[i].source);
        if (!outputs.empty()) kept.push_back(Json{{"index", i}, {"kept", true}, {"outputs", outputs}});
      }
      return value(Json{{"inWindow", true}, {"files", std::move(kept)}});
    }
    old = std::move(windowJob);
    const std::size_t jobs = defaultJobs(cores, memory, list.size());
    windowJob = std::make_shared<WindowJob>(*this, jsonText(body, "w"), browser, kind, pdfa, keep, folder,
                                            job->second.out, std::move(list), jobs);
    reply = Json{{"job", windowJob->id}, {"jobs", windowJob->pages}};
  }
  return value(std::move(reply));  // `old`, ended, is let go here, outside the lock
}

ApiResult App::apiFolderJobStatus(ApiCall& call) {
  std::shared_ptr<WindowJob> job;
  {
    std::lock_guard lock(mu);
    if (windowJob && windowJob->id == call.param("job")) job = windowJob;
  }
  if (!job) return failure(kUnknownJob);
  return value(job->status(sinceOf(call.param("since"))));
}

ApiResult App::apiFolderJobStop(ApiCall& call) {
  std::shared_ptr<WindowJob> job;
  {
    std::lock_guard lock(mu);
    if (windowJob && windowJob->id == call.param("job")) job = windowJob;
  }
  if (!job) return failure(kUnknownJob);
  job->stop();
  return ok();
}

void App::endWindowJob() {
  std::shared_ptr<WindowJob> job;
  {
    std::lock_guard lock(mu);
    job = std::move(windowJob);
  }
  if (!job) return;
  job->interrupt();
  job->finish();
}

void App::endOrphanWindowJobLocked() {
  // The window that follows the run is gone (closed, reloaded or silent): nobody sees the rest.
  if (windowJob && !windowJob->owner.empty() && !windows.contains(windowJob->owner)) windowJob->interrupt();
}

}  // namespace ombrel
