#include "headless_browser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <spawn.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ombrel {

namespace {

constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// A fresh folder only this user can enter, under TMPDIR (or /tmp), holding the browser's
// profile and, as its TMPDIR, the temporary files it would otherwise leave behind.
std::expected<std::string, std::string> makeRunDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrel-convert-XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::strerror(errno));
  for (const char* sub : {"/profile", "/tmp"}) {
    if (::mkdir((pattern + sub).c_str(), 0700) != 0) {
      int err = errno;
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
      return std::unexpected(std::strerror(err));
    }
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

#if defined(__linux__)

// fork and exec rather than posix_spawn, for the one thing posix_spawn cannot ask: that the
// browser be killed when this program dies, even by SIGKILL, so that no headless browser is ever
// left running without anyone to stop it. The child does nothing but async-signal-safe calls;
// a failed exec sends its errno back through a close-on-exec pipe.
std::expected<pid_t, std::string> launch(const std::string& program, std::vector<char*>& argv,
                                       std::vector<char*>& envp) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(std::strerror(err));
  }
  if (pid == 0) {
    ::setpgid(0, 0);  // a group of its own, stopped as a whole
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the request took hold
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    }
    int keep = report[1] > 2 ? report[1] : -1;
    if (keep > 3) ::close_range(3, keep - 1, 0);
    ::close_range(keep > 2 ? keep + 1 : 3, ~0U, 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    int err = errno;
    [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::unexpected(std::strerror(err));
  }
  return pid;
}

#else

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

std::expected<pid_t, std::string> launch(const std::string& program, std::vector<char*>& argv,
                                       std::vector<char*>& envp) {
  SpawnSetup setup;
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(std::strerror(rc));
  return pid;
}

#endif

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
  auto dir = makeRunDir();
  if (!dir) return std::unexpected(dir.error());
  std::vector<std::string> argv{program};
  for (auto& a : headlessArguments(*dir + "/profile", url, ::geteuid() == 0)) argv.push_back(std::move(a));
  auto env = environmentWithTmp(*dir + "/tmp");
  auto cargv = pointersTo(argv);
  auto cenv = pointersTo(env);
  auto pid = launch(program, cargv, cenv);
  if (!pid) {
    std::error_code ignored;
    std::filesystem::remove_all(*dir, ignored);
    return std::unexpected(pid.error());
  }
  return std::unique_ptr<HeadlessBrowser>(new HeadlessBrowser(*pid, std::move(*dir)));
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
    std::filesystem::remove_all(dir_, ignored);
    if (!std::filesystem::exists(dir_, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace ombrel
