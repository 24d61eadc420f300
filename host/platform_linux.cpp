// Linux desktop integration.
#include "platform.h"

#include <cstdlib>

#include "process.h"

namespace ombrel::platform {

bool msgBox(const std::string&, const std::string&, MsgKind) { return false; }

std::vector<std::string> dialogOpenFiles(const std::string&) { return {}; }

std::string dialogSaveFile(const std::string&, const std::string&, const std::string&,
                           const std::string&) {
  return {};
}

std::string dialogFolder(const std::string&) { return {}; }

void openURL(const std::string& url) { spawnDetached({"xdg-open", url}); }

void openFolder(const std::string& path) { spawnDetached({"xdg-open", path}); }

void revealFile(const std::string&) {}

std::string documentsDir() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/Documents";
}

bool dialogsAvailable() { return !findProgram("zenity").empty() || !findProgram("kdialog").empty(); }

std::vector<std::string> browserCandidates() {
  return {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
          "microsoft-edge", "microsoft-edge-stable", "brave-browser"};
}

const char* osName() { return "linux"; }

}  // namespace ombrel::platform
