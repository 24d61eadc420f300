// Windows: the window address, the browser launch, and the endpoints through which the page
// and a second launch open more windows or learn about registered files and the host.
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app.h"
#include "build_settings.h"
#include "instance.h"
#include "platform.h"
#include "process.h"

namespace ombrel {

namespace {

constexpr auto kLaunchWait = std::chrono::seconds(90);
// Long enough for a browser that starts slowly; the key is spent at its first use anyway.
constexpr auto kLaunchKeyLife = std::chrono::minutes(10);

std::string joined(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back(sep);
    out += p;
  }
  return out;
}

void printUrl(const std::string& url) {
  const char* print = std::getenv("OMBREL_PRINT_URL");
  if (!print || !*print) return;
  std::string line = url + "\n";
  // One write, so that lines of windows opened at the same moment never interleave.
  [[maybe_unused]] auto n = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

std::string findBrowser() {
  if (const char* own = std::getenv("OMBREL_BROWSER"); own && *own) {
    if (std::string found = findProgram(own); !found.empty()) return found;
  }
  for (const auto& candidate : platform::browserCandidates()) {
    if (std::string found = findProgram(candidate); !found.empty()) return found;
  }
  return {};
}

// Command lines are visible to every user of the machine, and the loopback port is reachable by
// all of them: a window's address therefore carries a launch key good for one key exchange only,
// never the access key itself.
std::string App::windowUrl(const std::vector<std::string>& ids) {
  std::string key = randomHex(kKeyBytes);
  {
    std::lock_guard lock(mu);
    auto now = Clock::now();
    std::erase_if(launchKeys_, [&](const auto& entry) { return now > entry.second; });
    launchKeys_.emplace_back(key, now + kLaunchKeyLife);
  }
  std::string url = "http://" + host + "/?k=" + key;
  if (!ids.empty()) url += "&open=" + joined(ids, ',');
  return url;
}

bool App::spendLaunchKey(std::string_view key) {
  std::lock_guard lock(mu);
  auto now = Clock::now();
  auto match = launchKeys_.end();
  // Every entry is compared, so the time does not tell how many keys exist or which matched.
  for (auto it = launchKeys_.begin(); it != launchKeys_.end(); ++it) {
    if (constantTimeEqual(it->first, key) && now <= it->second) match = it;
  }
  if (match == launchKeys_.end()) return false;
  launchKeys_.erase(match);
  return true;
}

void App::openWindow(const std::vector<std::string>& ids) {
  {
    std::lock_guard lock(mu);
    pending = Clock::now() + kLaunchWait;
  }
  std::string url = windowUrl(ids);
  printUrl(url);
  std::string browser = findBrowser();
  if (browser.empty()) {
    platform::openURL(url);
    return;
  }
  std::vector<std::string> argv{
      browser,
      "--app=" + url,
      "--user-data-dir=" + (std::filesystem::path(dataDir()) / "fenetre").string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--window-size=1240,900",
      "--class=Ombrel",  // the taskbar groups the window with the desktop entry (StartupWMClass)
  };
  // Chromium refuses to run as root unless its sandbox is turned off.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  spawnDetached(argv);  // a failure is not reported: the watchdog ends a host without windows
}

ApiResult App::apiState(ApiCall&) {
  return value(Json{
      {"version", settings::kVersion},
      {"siteUrl", settings::kSiteUrl},
      {"windows", false},
      {"os", platform::osName()},
      {"dialogs", platform::dialogsAvailable()},
  });
}

ApiResult App::apiNewWindow(ApiCall&) {
  openWindow({});
  return ok();
}

ApiResult App::apiNewWindowFile(ApiCall& call) {
  std::string id = jsonText(call.jsonBody(), "id");
  bool known;
  {
    std::lock_guard lock(mu);
    known = files.contains(id);
  }
  if (!known) return failure("fichier inconnu");
  openWindow({id});
  return ok();
}

ApiResult App::apiDescribe(ApiCall& call) {
  std::vector<std::string> ids;
  std::string list = call.param("ids");
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = list.find(',', start);
    ids.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return value(filesReply(describe(ids)));
}

ApiResult App::apiRemote(ApiCall& call) {
  auto paths = jsonTextList(call.jsonBody(kRemoteBodyLimit), "files");
  openWindow(registerFiles(paths));
  return ok();
}

}  // namespace ombrel
