#include "headless_browser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ombrel {

namespace {

constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// A fresh folder only this user can enter, under TMPDIR (or /tmp).
std::expected<std::string, std::string> makeProfileDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrel-convert-XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::strerror(errno));
  return pattern;
}

// posix_spawn settings released on every way out: a process group of its own, the default
// signal dispositions and an empty mask (the caller may block or ignore some), /dev/null for the
// standard descriptors (Chromium talks a lot on standard error) and nothing else inherited.
class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if !defined(__APPLE__)
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

}  // namespace

std::vector<std::string> headlessArguments(const std::string& profile, const std::string& url, bool asRoot) {
  std::vector<std::string> args{
      "--headless=new",
      "--user-data-dir=" + profile,
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
  };
  if (asRoot) args.push_back("--no-sandbox");
  args.push_back(url);
  return args;
}

std::expected<std::unique_ptr<HeadlessBrowser>, std::string> HeadlessBrowser::start(const std::string& program,
                                                                                  const std::string& url) {
  auto profile = makeProfileDir();
  if (!profile) return std::unexpected(profile.error());
  std::vector<std::string> argv{program};
  for (auto& a : headlessArguments(*profile, url, ::geteuid() == 0)) argv.push_back(std::move(a));
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  SpawnSetup setup;
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, cargv.data(), environ);
  if (rc != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(*profile, ignored);
    return std::unexpected(std::strerror(rc));
  }
  return std::unique_ptr<HeadlessBrowser>(new HeadlessBrowser(pid, std::move(*profile)));
}

bool HeadlessBrowser::running() {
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
  // Helpers killed a moment ago may still be closing files in the profile.
  std::error_code ignored;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(profile_, ignored);
    if (!std::filesystem::exists(profile_, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace ombrel
