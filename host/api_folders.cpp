// Folder conversion endpoints: folder-dialog, write-out.
#include "app.h"

#include "folder_scan.h"
#include "out_path.h"
#include "platform.h"
#include "request_body.h"

namespace ombrel {
namespace {

// Turns a folder picked in a dialog into a registered job, then stores converted outputs in that
// job's output folder, one request at a time. The dialog handler scans the folder, registers what
// it found and replies with a folder id. Each later write must send that id back, and the output
// folder is looked up from it, never taken from the request. `mu` is held just for table access,
// so the dialog, the scan and the disk writes don't block other requests.
constexpr const char* kFolderPrompt =
    "Choisissez le dossier qui contient les fichiers .pub.\n"
    "Les fichiers convertis seront rangés dans un nouveau dossier à côté, sans toucher aux originaux.";

// The suffix names part of one folder: a "/" in it would move the output folder elsewhere.
std::string outputSuffix(const std::string& asked) {
  if (asked.empty() || asked.find('/') != std::string::npos || asked.find('\0') != std::string::npos)
    return std::string(kDefaultOutputSuffix);
  return asked;
}

}  // namespace

ApiResult App::apiFolderDialog(ApiCall& call) {
  std::string chosen = platform::dialogFolder(kFolderPrompt, dialogStart());
  if (chosen.empty()) return value(Json{{"cancel", true}});
  rememberFolder(chosen);
  std::string suffix = outputSuffix(call.param("suffix"));
  // The root "/" has no folder beside it, so the documents folder is passed along for that choice;
  // for the others the string stays empty.
  std::string documents = cleanPath(chosen) == "/" ? platform::documentsDir() : std::string();
  std::string out = outputFolderFor(chosen, suffix, documents);
  auto scanned = scanFolder(chosen, out);

  // One request in gives one job out, so front() has an element even when the scan found no files.
  auto job = registerFolderJobs({{chosen, out, std::move(scanned)}}).front();
  {
    // Taken only now because registerFolderJobs locks `mu` itself, and the mutex is not recursive.
    std::lock_guard lock(mu);
    scans[job.folder] = job.files;  // what a folder-job converts
  }
  Json reply = filesReply(job.files);
  reply["folder"] = job.folder;
  reply["source"] = chosen;
  reply["out"] = out;
  return value(std::move(reply));
}

ApiResult App::apiWriteOut(ApiCall& call) {
  FolderJob job;
  {
    std::lock_guard lock(mu);
    auto found = folders.find(call.param("folder"));
    if (found == folders.end()) return failure("dossier inconnu");
    // Copied, so that the write below can run without the lock.
    job = found->second;
  }
  auto target = outputTarget(job.out, call.param("rel"));
  if (!target) return failure(target.error());
  if (auto wrote = writeInOutputFolder(job.out, *target, requestBody(call)); !wrote) return failure(wrote.error());
  {
    std::lock_guard lock(mu);
    // Recorded only after the write succeeded, the folder as well as the file, so that reveal
    // accepts either.
    written.insert(*target);
    written.insert(job.out);
  }
  return value(Json{{"path", *target}});
}

}  // namespace ombrel
