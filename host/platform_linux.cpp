// Linux desktop integration: zenity (else kdialog) for boxes and dialogs, xdg-open for links and
// folders, the file manager's D-Bus interface to show a file, the XDG documents folder.
#include "platform.h"

#include <optional>
#include <thread>

#include "dialog_answers.h"
#include "dialog_commands.h"
#include "folder_scan.h"
#include "home_dir.h"
#include "path_names.h"
#include "percent_encode.h"
#include "process.h"

namespace ombrel::platform {
namespace {

// Looked up at every dialog, so a program installed while the host runs is used at once.
std::optional<DialogProgram> dialogProgram() {
  if (!findProgram("zenity").empty()) return DialogProgram::zenity;
  if (!findProgram("kdialog").empty()) return DialogProgram::kdialog;
  return std::nullopt;
}

// Shows one dialog; what it printed, or nothing on Cancel (a non-zero status, as both programs
// answer a Cancel) or when it could not run.
std::optional<std::string> ask(const Args& args) {
  auto run = runAndRead(args);
  if (!run || run->exitCode != 0) return std::nullopt;
  return std::move(run->out);
}

}  // namespace

bool msgBox(const std::string& title, const std::string& text, MsgKind kind) {
  auto program = dialogProgram();
  // A question is answered "Oui" only by its OK button, whose status is 0.
  return program && ask(msgBoxArgs(*program, title, text, static_cast<int>(kind)));
}

std::vector<std::string> dialogOpenFiles(const std::string& prompt, const std::string& dir) {
  auto program = dialogProgram();
  if (!program) return {};
  auto answer = ask(openFilesArgs(*program, prompt, dir));
  return answer ? pathsFromLines(*answer) : std::vector<std::string>{};
}

std::string dialogSaveFile(const std::string& dir, const std::string& name,
                           const std::string& description, const std::string& ext) {
  auto program = dialogProgram();
  if (!program) return {};
  // Without a folder the dialog starts where the user keeps documents, whichever program shows it.
  auto answer = ask(saveFileArgs(*program, dir.empty() ? documentsDir() : dir, name, description, ext));
  if (!answer) return {};
  auto chosen = trimSpace(*answer);
  return chosen.empty() ? std::string() : withExtension(chosen, ext);
}

std::string dialogFolder(const std::string& prompt, const std::string& dir) {
  auto program = dialogProgram();
  if (!program) return {};
  auto answer = ask(folderArgs(*program, prompt, dir));
  return answer ? folderFromAnswer(*answer) : std::string();
}

void openURL(const std::string& url) { spawnDetached({"xdg-open", url}); }

void openFolder(const std::string& path) { spawnDetached({"xdg-open", path}); }

void revealFile(const std::string& path) {
  // The file manager selects the item; without one on the session bus, its folder opens.
  std::thread([path] {
    auto shown = runAndRead({"gdbus", "call", "--session", "--timeout", "10",
                             "--dest", "org.freedesktop.FileManager1",
                             "--object-path", "/org/freedesktop/FileManager1",
                             "--method", "org.freedesktop.FileManager1.ShowItems",
                             "['" + fileUri(path) + "']", "''"});
    if (shown && shown->exitCode == 0) return;
    spawnDetached({"xdg-open", folderOf(path)});
  }).detach();
}

std::string documentsDir() {
  std::string home = homeDir();
  // xdg-user-dir answers the home folder itself when no documents folder is configured.
  if (auto run = runAndRead({"xdg-user-dir", "DOCUMENTS"}); run && run->exitCode == 0) {
    std::string dir(trimSpace(run->out));
    if (dir.starts_with('/') && cleanPath(dir) != cleanPath(home)) return dir;
  }
  return home + "/Documents";
}

bool dialogsAvailable() { return dialogProgram().has_value(); }

std::vector<std::string> browserCandidates() {
  return {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
          "microsoft-edge", "microsoft-edge-stable", "brave-browser"};
}

const char* osName() { return "linux"; }

}  // namespace ombrel::platform
