#include "startup.h"

#include <filesystem>
#include <system_error>

#include "app.h"
#include "instance.h"
#include "lower_case.h"
#include "platform.h"
#include "safe_write.h"

namespace ombrel {

namespace {

namespace fs = std::filesystem;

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
      std::string flag = lowerText(arg);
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

bool uninstall(bool quiet) {
  if (!quiet && !platform::msgBox("Ombrel",
                                  "Désinstaller Ombrel de cet ordinateur ?\n\nVos fichiers .pub et "
                                  "les PDF créés ne sont pas touchés.",
                                  platform::MsgKind::Question)) {
    return true;
  }
  stopRunning();
  // Removed before the closing box, which must not say "désinstallé" of a folder still there.
  std::string dir = dataDir();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (quiet) return !ec;
  if (ec) {
    platform::msgBox("Ombrel", "Ombrel n’a pas pu être désinstallé :\n" + dir + " : " + ec.message(),
                     platform::MsgKind::Error);
    return false;
  }
  platform::msgBox("Ombrel", "Ombrel a été désinstallé.", platform::MsgKind::Info);
  return true;
}

}  // namespace ombrel
