// Browser windows: the window address, the launch page and the browser started on it, and the
// endpoints through which the page and a second launch open more windows or learn about
// registered files and the host.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app.h"
#include "build_settings.h"
#include "instance.h"
#include "percent_encode.h"
#include "platform.h"
#include "process.h"
#include "unique_fd.h"
#include "window_command.h"

namespace ombrel {

namespace {

constexpr auto kLaunchWait = std::chrono::seconds(90);
// Long enough for a browser that starts slowly; the key is spent at its first use anyway.
constexpr auto kLaunchKeyLife = std::chrono::minutes(10);
constexpr std::string_view kPagePrefix = "ouvrir-";
constexpr std::string_view kPageEnding = ".html";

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

std::string htmlAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool isLaunchPageName(std::string_view name) {
  if (!name.starts_with(kPagePrefix) || !name.ends_with(kPageEnding)) return false;
  std::string_view id = name.substr(kPagePrefix.size(), name.size() - kPagePrefix.size() - kPageEnding.size());
  return id.size() == 2 * kIdBytes && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The page the browser is started on: readable by this user alone, it sends the browser on to
// the window's address (a page from a file cannot set the access cookie itself). The exchange's
// reply then moves on to the window from the host's own origin, so the cookie goes with it.
bool writeLaunchPage(const std::string& page, const std::string& url) {
  std::string html =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<title>Ombrel</title>\n<meta http-equiv=\"refresh\" content=\"0;url=" + htmlAttribute(url) + "\">\n";
  UniqueFd fd(::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  std::string_view left = html;
  while (!left.empty()) {
    ssize_t n = ::write(fd.get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::unlink(page.c_str());
      return false;
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.close() != 0) {
    ::unlink(page.c_str());
    return false;
  }
  return true;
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

void removeStaleLaunchPages() {
  std::string dir = dataDir();
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return;
  DIR* d = ::fdopendir(::dup(dirFd.get()));
  if (!d) return;
  auto oldest = std::chrono::system_clock::now() - kLaunchKeyLife;
  while (dirent* e = ::readdir(d)) {
    if (!isLaunchPageName(e->d_name)) continue;
    struct stat st;
    if (::fstatat(dirFd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Another host of this data folder may still be waiting for a browser on a younger one.
    if (std::chrono::system_clock::from_time_t(st.st_mtime) < oldest) ::unlinkat(dirFd.get(), e->d_name, 0);
  }
  ::closedir(d);
}

std::string App::newLaunchKey(const std::string& page) {
  std::string key = randomHex(kKeyBytes);
  std::vector<std::string> expired;
  {
    std::lock_guard lock(mu);
    auto now = Clock::now();
    std::erase_if(launchKeys_, [&](const LaunchKey& entry) {
      if (now <= entry.until) return false;
      if (!entry.page.empty()) expired.push_back(entry.page);
      return true;
    });
    launchKeys_.push_back({key, now + kLaunchKeyLife, page});
  }
  for (const auto& p : expired) ::unlink(p.c_str());
  return key;
}

std::string App::launchUrl(const std::string& key, const std::vector<std::string>& ids,
                           const std::string& extra) const {
  std::string url = "http://" + host + "/?k=" + key;
  if (!ids.empty()) url += "&open=" + joined(ids, ',');
  if (!extra.empty()) url += "&" + extra;
  return url;
}

std::string App::windowUrl(const std::vector<std::string>& ids) { return launchUrl(newLaunchKey(""), ids); }

bool App::spendLaunchKey(std::string_view key) {
  std::string page;
  {
    std::lock_guard lock(mu);
    auto now = Clock::now();
    auto match = launchKeys_.end();
    // Every entry is compared, so the time does not tell how many keys exist or which matched.
    for (auto it = launchKeys_.begin(); it != launchKeys_.end(); ++it) {
      if (constantTimeEqual(it->key, key) && now <= it->until) match = it;
    }
    if (match == launchKeys_.end()) return false;
    page = match->page;
    launchKeys_.erase(match);
  }
  if (!page.empty()) ::unlink(page.c_str());
  return true;
}

void App::removeLaunchPages() {
  std::vector<std::string> pages;
  {
    std::lock_guard lock(mu);
    for (auto& entry : launchKeys_) {
      if (!entry.page.empty()) pages.push_back(std::exchange(entry.page, std::string()));
    }
  }
  for (const auto& p : pages) ::unlink(p.c_str());
}

void App::openWindow(const std::vector<std::string>& ids, const std::string& extra) {
  {
    std::lock_guard lock(mu);
    pending = Clock::now() + kLaunchWait;
  }
  std::string page = dataDir() + "/" + std::string(kPagePrefix) + newId() + std::string(kPageEnding);
  std::string url = launchUrl(newLaunchKey(page), ids, extra);
  // Printed once its page is there, so that whoever reads the address finds the page too.
  bool written = writeLaunchPage(page, url);
  printUrl(url);
  // Without its page no window can be opened without handing the key to a command line; the
  // watchdog ends a host that got no window.
  if (!written) return;
  std::string pageUrl = fileUri(page);
  std::string browser = findBrowser();
  if (browser.empty()) {
    platform::openURL(pageUrl);
    return;
  }
  std::filesystem::path data(dataDir());
  WindowLaunch launch{browser, pageUrl, (data / "fenetre").string(), (data / "fenetre-incidents").string(), port};
  launch.root = ::geteuid() == 0;
  if (auto kept = settings.get(); kept.width > 0) {
    launch.width = kept.width;
    launch.height = kept.height;
  }
  auto argv = windowCommand(launch);
  spawnDetached(argv, windowEnvironment(launch));  // a failure is not reported: the watchdog ends a host without windows
}

void App::openDocuments(const std::vector<std::string>& paths) {
  std::vector<std::string> others;
  for (const auto& path : paths) {
    struct stat wanted;
    std::string shownAs;  // the path under which a window shows it
    if (::stat(path.c_str(), &wanted) == 0) {
      std::lock_guard lock(mu);
      for (const auto& [window, open] : showing) {
        struct stat st;
        // The same file under another name (a link, another spelling of the path) counts too.
        if (windows.contains(window) && ::stat(open.c_str(), &st) == 0 && st.st_dev == wanted.st_dev &&
            st.st_ino == wanted.st_ino)
          shownAs = open;
      }
    }
    // Its window has the document's name for title (as the page sets it).
    if (!shownAs.empty() && platform::raiseWindowTitled(baseName(shownAs) + " — Ombrel")) continue;
    others.push_back(path);
  }
  if (!others.empty() || paths.empty()) openWindow(registerFiles(others));
}

std::string folderPanelTitle(const std::string& folder) {
  std::string clean = cleanPath(folder);
  return (clean == "/" ? clean : baseName(clean)) + " — Convertir un dossier — Ombrel";
}

void App::openFolderPanel(const std::string& folder) {
  if (folder.empty()) {
    openWindow({}, "dossier=choisir");
    return;
  }
  struct stat wanted;
  if (::stat(folder.c_str(), &wanted) == 0) {
    // The same folder under another name (a link, another spelling of the path) counts too.
    auto same = [&](const std::string& other) {
      struct stat st;
      return ::stat(other.c_str(), &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino;
    };
    std::vector<std::string> offered;
    std::vector<std::string> shown;
    {
      std::lock_guard lock(mu);
      for (const auto& [id, path] : offeredFolders) offered.push_back(path);
      for (const auto& [window, path] : showingFolders)
        if (windows.contains(window)) shown.push_back(path);
    }
    // A window launched on it whose page has not taken it yet: that one is coming.
    if (std::ranges::any_of(offered, same)) return;
    auto open = std::ranges::find_if(shown, same);
    if (open != shown.end() && platform::raiseWindowTitled(folderPanelTitle(*open))) return;
  }
  std::string id = newId();
  {
    std::lock_guard lock(mu);
    offeredFolders[id] = folder;
  }
  openWindow({}, "dossier=" + id);
}

ApiResult App::apiState(ApiCall&) {
  return value(Json{
      {"version", settings::kVersion},
      {"siteUrl", settings::kSiteUrl},
      {"windows", false},
      {"os", platform::osName()},
      {"dialogs", platform::dialogsAvailable()},
      {"clipboard", platform::clipboardReadable()},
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
  openDocuments(jsonTextList(call.jsonBody(kRemoteBodyLimit), "files"));
  return ok();
}

}  // namespace ombrel
