#include "startup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "app.h"
#include "instance.h"
#include "platform.h"

namespace ombrel {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Absolute and lexically clean, without a trailing "/" (the root stays "/"); "" when `path` is
// empty or no working folder is known for a relative one.
std::string absolutePath(const std::string& path, const std::string& cwd) {
  if (path.empty()) return {};
  fs::path p(path);
  if (p.is_relative()) {
    if (cwd.empty()) return {};
    p = fs::path(cwd) / p;
  }
  std::string clean = p.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// Creates the folder and its missing parents with mode 0755.
void makeFolders(const std::string& path) {
  std::string built;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    built = path.substr(0, pos);
    if (!built.empty()) ::mkdir(built.c_str(), 0755);
  }
}

// A program replaced by an update leaves its previous self next to it under ".old".
void removeOldExecutable() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  fs::remove(self.string() + ".old", ec);
}

}  // namespace

std::string currentDir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& cwd) {
  CommandLine line;
  for (const auto& arg : args) {
    if (arg.starts_with("--")) {
      std::string flag = lower(arg);
      if (flag == "--uninstall") line.uninstall = true;
      if (flag == "--quiet") line.quiet = true;
      continue;
    }
    if (std::string abs = absolutePath(arg, cwd); !abs.empty()) line.paths.push_back(abs);
  }
  return line;
}

void run(const std::vector<std::string>& paths, const WebTree& web) {
  makeFolders(dataDir());  // a failure shows later: the instance record cannot be written
  removeOldExecutable();

  if (auto record = readInstance()) {
    nlohmann::json files = nullptr;
    if (!paths.empty()) files = paths;
    if (callInstance(*record, "/api/remote", {{"files", files}})) return;
  }
  // The host object lives as long as the process: threads of open connections and the watchdog
  // may still use it while the program ends, so it is never destroyed.
  auto* app = new App(web);
  app->serveAndWait(paths);
}

void uninstall(bool quiet) {
  if (!quiet && !platform::msgBox("Ombrel",
                                  "Désinstaller Ombrel de cet ordinateur ?\n\nVos fichiers .pub et "
                                  "les PDF créés ne sont pas touchés.",
                                  platform::MsgKind::Question)) {
    return;
  }
  stopRunning();
  if (!quiet) platform::msgBox("Ombrel", "Ombrel a été désinstallé.", platform::MsgKind::Info);
  std::error_code ec;
  fs::remove_all(dataDir(), ec);
}

}  // namespace ombrel
