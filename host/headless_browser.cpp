#include "headless_browser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "platform.h"
#include "system_errors.h"

extern char** environ;

namespace ombrel {

namespace {

constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr int kDiscoverId = 1000000;
// Beyond this, what the browser sends without a NUL is dropped: no message of ours is so long.
constexpr std::size_t kMessageMost = 4u << 20;
constexpr auto kStopPoll = std::chrono::milliseconds(20);

constexpr std::string_view kRunFolderName = "/ombrel-XXXXXX";
// The run's folder is held locked (flock on the folder itself) by the program that made it for as
// long as it is in use: the system lets go of it however the program ends, kill -9 included. This
// file, made once the lock is held, tells a folder in use from one being made.
constexpr std::string_view kRunLockName = "/en-cours";
// A folder without that file is only taken for a leftover once this old.
constexpr auto kUnlockedLeftoverAge = std::chrono::hours(1);
// Chromium puts its singleton socket at "<TMPDIR>/.org.chromium.Chromium.XXXXXX/SingletonSocket";
// a socket path has at most 107 bytes.
constexpr std::size_t kChromiumSocketTail = 46;
constexpr std::size_t kSocketPathMost = 107;

bool isRunFolderName(std::string_view name) {
  constexpr std::string_view prefix = kRunFolderName.substr(1, kRunFolderName.size() - 7);
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// Removes the run folders of this user's in `base` that no running program holds: those of a
// conversion killed outright (13 MB of browser profile each) would otherwise stay for ever.
void removeLeftoverRunFolders(const std::string& base) {
  DIR* d = ::opendir(base.c_str());
  if (!d) return;
  auto oldest = std::chrono::system_clock::now() - kUnlockedLeftoverAge;
  while (dirent* e = ::readdir(d)) {
    if (!isRunFolderName(e->d_name)) continue;
    std::string dir = base + "/" + e->d_name;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    UniqueFd lock(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;  // in use
    struct stat marker;
    bool made = ::fstatat(lock.get(), kRunLockName.substr(1).data(), &marker, AT_SYMLINK_NOFOLLOW) == 0;
    if (!made && std::chrono::system_clock::from_time_t(st.st_mtime) >= oldest) continue;
    // The killed run's browser helpers may still be running, writing there as they go: they are
    // known by the TMPDIR they were given.
    platform::killProcessesWithEnvironment("TMPDIR=" + dir + "/tmp");
    std::error_code ignored;
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::filesystem::remove_all(dir, ignored);
      if (!std::filesystem::exists(dir, ignored)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ::closedir(d);
}

// A fresh folder only this user can enter, holding the browser's profile and, as its TMPDIR,
// the temporary files it would otherwise leave behind; `lock` holds it for this program.
std::expected<std::string, std::string> makeRunDir(UniqueFd& lock) {
  std::string base = runFolderBase(std::getenv("TMPDIR"));
  removeLeftoverRunFolders(base);
  std::string pattern = base;
  pattern.append(kRunFolderName);
  if (!::mkdtemp(pattern.data())) return std::unexpected(systemReason(errno));
  auto fail = [&](int err) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return std::unexpected(systemReason(err));
  };
  lock = UniqueFd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Waits only while another program's sweep looks at it.
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) return fail(errno);
  UniqueFd marker(::openat(lock.get(), kRunLockName.substr(1).data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!marker.valid()) return fail(errno);
  for (const char* sub : {"/profile", "/tmp"}) {
    if (::mkdir((pattern + sub).c_str(), 0700) != 0) return fail(errno);
  }
  return pattern;
}

// This program's environment with TMPDIR replaced.
std::vector<std::string> environmentWithTmp(const std::string& tmp) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
  }
  env.push_back("TMPDIR=" + tmp);
  return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}



struct Launched {
  pid_t pid;
  UniqueFd toBrowser;
  UniqueFd fromBrowser;
};

// fork and exec rather than posix_spawn: the browser gets the DevTools pipe as descriptors 3
// and 4, and on Linux is killed when this program dies, even by SIGKILL, so that no headless
// browser is ever left running without anyone to stop it. The child does nothing but
// async-signal-safe calls; a failed exec sends its errno back through a close-on-exec pipe.
std::expected<Launched, std::string> launch(const std::string& program, std::vector<char*>& argv,
                                          std::vector<char*>& envp) {
  int report[2], in[2], out[2];
  if (!platform::closeOnExecPipe(report)) return std::unexpected(systemReason(errno));
  UniqueFd reportRead(report[0]), reportWrite(report[1]);
  if (!platform::closeOnExecPipe(in)) return std::unexpected(systemReason(errno));
  UniqueFd browserReads(in[0]), weWrite(in[1]);
  if (!platform::closeOnExecPipe(out)) return std::unexpected(systemReason(errno));
  UniqueFd weRead(out[0]), browserWrites(out[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(systemReason(errno));
  if (pid == 0) {
    ::setpgid(0, 0);  // a group of its own, stopped as a whole
    platform::killWhenParentDies();
    if (::getppid() != parent) ::_exit(127);  // the parent died before the request took hold
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Out of the way of 0 to 4 first, so that no dup2 below lands on a descriptor still needed.
    int rep = ::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, 10);
    int cdpIn = ::fcntl(browserReads.get(), F_DUPFD, 10);
    int cdpOut = ::fcntl(browserWrites.get(), F_DUPFD, 10);
    int null = ::open("/dev/null", O_RDWR);
    if (rep < 0 || cdpIn < 0 || cdpOut < 0 || null < 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::dup2(cdpIn, 3);
    ::dup2(cdpOut, 4);
    platform::closeDescriptorsFrom(5, rep);
    ::execve(program.c_str(), argv.data(), envp.data());
    int err = errno;
    [[maybe_unused]] auto n = ::write(rep, &err, sizeof err);
    ::_exit(127);
  }
  reportWrite.reset();
  browserReads.reset();
  browserWrites.reset();
  int err = 0;
  ssize_t got;
  do {
    got = ::read(reportRead.get(), &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::unexpected(systemReason(err));
  }
  ::fcntl(weRead.get(), F_SETFL, O_NONBLOCK);
  return Launched{pid, std::move(weWrite), std::move(weRead)};
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> headlessArguments(const std::string& profile, bool asRoot) {
  std::vector<std::string> args{
      "--headless=new",
      "--user-data-dir=" + profile,
      "--remote-debugging-pipe",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      // WebAssembly stays with its first, quick compiler: optimising the converter and
      // HarfBuzz again in every page costs more than a page's files ever win back.
      "--js-flags=--liftoff-only",
      // The address bar's pop-ups, which a browser without windows still readies, each in a
      // renderer of its own: about 0.4 s of CPU each, for every run.
      "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup",
  };
  if (asRoot) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

std::string runFolderBase(const char* tmpdir) {
  std::string base = tmpdir && *tmpdir == '/' ? tmpdir : "";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::size_t longest = base.size() + kRunFolderName.size() + std::string_view("/tmp").size() + kChromiumSocketTail;
  if (base.empty() || longest > kSocketPathMost) return "/tmp";
  return base;
}

std::string openPageMessage(const std::string& url, int id) {
  nlohmann::json message{{"id", id}, {"method", "Target.createTarget"}, {"params", {{"url", url}}}};
  return message.dump() + std::string(1, '\0');
}

std::expected<std::unique_ptr<HeadlessBrowser>, std::string> HeadlessBrowser::start(const std::string& program,
                                                                                  const std::vector<std::string>& urls) {
  UniqueFd lock;
  auto dir = makeRunDir(lock);
  if (!dir) return std::unexpected(dir.error());
  std::vector<std::string> argv{program};
  for (auto& a : headlessArguments(*dir + "/profile", ::geteuid() == 0)) argv.push_back(std::move(a));
  auto env = environmentWithTmp(*dir + "/tmp");
  auto cargv = pointersTo(argv);
  auto cenv = pointersTo(env);
  auto launched = launch(program, cargv, cenv);
  if (!launched) {
    std::error_code ignored;
    std::filesystem::remove_all(*dir, ignored);
    return std::unexpected(launched.error());
  }
  std::unique_ptr<HeadlessBrowser> browser(new HeadlessBrowser(
      launched->pid, std::move(*dir), std::move(launched->toBrowser), std::move(launched->fromBrowser)));
  browser->folderLock_ = std::move(lock);
  // Far below a pipe's buffer, so this never waits for the browser; one that cannot take it is
  // seen later as a page that never started.
  browser->targets_.resize(urls.size());
  int id = 0;
  for (const auto& url : urls) writeAll(browser->toBrowser_.get(), openPageMessage(url, ++id));
  // Discovering targets is what makes the browser tell of a page whose renderer crashed.
  nlohmann::json discover{{"id", kDiscoverId}, {"method", "Target.setDiscoverTargets"}, {"params", {{"discover", true}}}};
  writeAll(browser->toBrowser_.get(), discover.dump() + std::string(1, '\0'));
  return browser;
}

void HeadlessBrowser::drain() {
  // Read so that the pipe never fills; what is looked at: the target id of each page opened,
  // and the crash of a page's renderer.
  char buf[16384];
  while (fromBrowser_.valid()) {
    ssize_t n = ::read(fromBrowser_.get(), buf, sizeof buf);
    if (n > 0) {
      received_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t end; (end = received_.find('\0')) != std::string::npos;) {
        auto message = nlohmann::json::parse(std::string_view(received_).substr(0, end), nullptr, false);
        received_.erase(0, end + 1);
        if (!message.is_object()) continue;
        const auto* id = jsonField(message, "id");
        const auto* result = jsonField(message, "result");
        if (id && id->is_number_integer() && result && result->is_object()) {
          auto n = id->get<long long>();
          if (n >= 1 && static_cast<std::size_t>(n) <= targets_.size())
            targets_[static_cast<std::size_t>(n) - 1] = jsonText(*result, "targetId");
        }
        const auto* params = jsonField(message, "params");
        if (jsonText(message, "method") == "Target.targetCrashed" && params && params->is_object()) {
          std::string target = jsonText(*params, "targetId");
          for (std::size_t p = 0; p < targets_.size(); ++p)
            if (!target.empty() && targets_[p] == target) crashed_.push_back(p);
        }
      }
      if (received_.size() > kMessageMost) received_.clear();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) fromBrowser_.reset();
    break;
  }
}

std::vector<std::size_t> HeadlessBrowser::takeCrashedPages() {
  drain();
  std::vector<std::size_t> out;
  out.swap(crashed_);
  return out;
}

bool HeadlessBrowser::running() {
  drain();
  if (reaped_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return !reaped_;
}

void HeadlessBrowser::stop() {
  // The whole group: the renderer and helper processes go with the main one.
  ::kill(-pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + kStopGrace;
  while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kStopPoll);
  ::kill(-pid_, SIGKILL);
  if (!reaped_) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }
}

HeadlessBrowser::~HeadlessBrowser() {
  stop();
  // Helpers outside the browser's process group (its crash handler) may still write in the
  // profile: ended first, by the TMPDIR they were given.
  platform::killProcessesWithEnvironment("TMPDIR=" + dir_ + "/tmp");
  std::error_code ignored;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(dir_, ignored);
    if (!std::filesystem::exists(dir_, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace ombrel
