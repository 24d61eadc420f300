// Folder conversion endpoints: folder-dialog, folder-format, write-out.
#include "app.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_scan.h"
#include "window_job.h"
#include "out_path.h"
#include "platform.h"
#include "request_body.h"
#include "system_errors.h"
#include "write_probe.h"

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

constexpr const char* kElsewherePrompt = "Choisissez où ranger les fichiers convertis";

// A run before this one left its outputs there: the window asks whether to keep them.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


}  // namespace

std::optional<std::string> App::writableOutput(const std::string& chosen, std::string out,
                                               const std::string& suffix) {
  // Known while the user is still choosing: another folder is offered until one takes files.
  for (int err = probeWritable(out); err != 0; err = probeWritable(out)) {
    if (!anotherFolderHelps(err)) return out;  // the run reports it, file by file
    std::string question = "Les fichiers convertis ne peuvent pas être rangés dans « " + folderOf(out) +
                           " » : " + systemReason(err) + ".\n\nChoisir un autre dossier pour les y ranger ?";
    if (!platform::msgBox("Ombrel", question, platform::MsgKind::Question)) return std::nullopt;
    std::string elsewhere = platform::dialogFolder(kElsewherePrompt, platform::documentsDir());
    if (elsewhere.empty()) return std::nullopt;
    std::string name = cleanPath(chosen) == "/" ? std::string("Ombrel") : baseName(chosen);
    out = cleanPath(elsewhere + "/" + name + " - " + suffix);
  }
  return out;
}

ApiResult App::apiFolderDialog(ApiCall& call) {
  std::string chosen;
  // A folder given at launch stands in for the dialog's answer, once.
  if (std::string offer = call.param("offer"); !offer.empty()) {
    std::lock_guard lock(mu);
    auto found = offeredFolders.find(offer);
    if (found == offeredFolders.end()) return failure("dossier inconnu");
    chosen = found->second;
    offeredFolders.erase(found);
  } else {
    chosen = platform::dialogFolder(kFolderPrompt, dialogStart());
  }
  if (chosen.empty()) return value(Json{{"cancel", true}});
  // Gone since it was given (or typed in the dialog): said with its name, not as an empty folder.
  if (std::string problem = folderProblem(chosen); !problem.empty())
    return value(Json{{"source", chosen}, {"problem", problem}, {"files", Json::array()}});
  rememberFolder(chosen);
  std::string suffix = outputSuffix(call.param("suffix"));
  std::string documents = cleanPath(chosen) == "/" ? platform::documentsDir() : std::string();
  auto writable = writableOutput(chosen, outputFolderFor(chosen, suffix, documents), suffix);
  if (!writable) return value(Json{{"cancel", true}});
  std::string out = *writable;
  auto scanned = scanFolder(chosen, out);

  auto job = registerFolderJobs({{chosen, out, std::move(scanned)}}).front();
  {
    std::lock_guard lock(mu);
    scans[job.folder] = job.files;  // what a folder-job converts
  }
  Json reply = filesReply(job.files);
  reply["folder"] = job.folder;
  reply["source"] = chosen;
  reply["out"] = out;
  reply["outExists"] = isFolder(out);
  // The window's title while its panel is on this folder, by which a second launch on it finds it.
  reply["title"] = folderPanelTitle(chosen);
  return value(std::move(reply));
}

ApiResult App::apiFolderFormat(ApiCall& call) {
  Json body = call.jsonBody();
  std::string folder = jsonText(body, "folder");
  std::string suffix = outputSuffix(jsonText(body, "suffix"));
  std::string out;
  {
    std::lock_guard lock(mu);
    auto found = folders.find(folder);
    if (found == folders.end()) return failure("dossier inconnu");
    if (windowJob && windowJob->running()) return failure("une conversion est en cours");
    // The same place and name, another ending: « Affiches - PDF » becomes « Affiches - Word ».
    FolderJob& job = found->second;
    std::string name = cleanPath(job.src) == "/" ? std::string("Ombrel") : baseName(job.src);
    out = job.out = cleanPath(folderOf(job.out) + "/" + name + " - " + suffix);
  }
  return value(Json{{"out", out}, {"outExists", isFolder(out)}});
}

ApiResult App::apiWriteOut(ApiCall& call) {
  FolderJob job;
  const std::string folder = call.param("folder");
  const std::string file = call.param("id");  // the source file, for the window's own run
  {
    std::lock_guard lock(mu);
    auto found = folders.find(folder);
    if (found == folders.end()) return failure("dossier inconnu");
    if (endedRuns.contains(folder)) return failure(kRunStopped);
    job = found->second;
  }
  auto target = outputTarget(job.out, call.param("rel"));
  if (!target) return failure(target.error());
  if (auto wrote = writeInOutputFolder(job.out, *target, requestBody(call)); !wrote)
    return failure(wrote.error().message, wrote.error().systemError);
  bool late;
  {
    std::lock_guard lock(mu);
    // Its window went (its last report came) while this file was being written: the report
    // says the file was not converted, so the file is not left either.
    late = endedRuns.contains(folder);
    // Kept for the window's folder conversions only (its own run, or its job's pages), not for a
    // command line's run of any size.
    bool windowRun = (windowJob && windowJob->folder == folder) || !convertRun;
    if (!late && windowRun && !file.empty()) runOutputs[folder][file].push_back(*target);
  }
  if (late) {
    ::unlink(target->c_str());
    return failure(kRunStopped);
  }
  {
    std::lock_guard lock(mu);
    written.insert(*target);
    written.insert(job.out);
  }
  return value(Json{{"path", *target}});
}

}  // namespace ombrel
