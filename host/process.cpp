#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform.h"
#include "unique_fd.h"
#include "system_errors.h"

extern char** environ;

namespace ombrel {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// posix_spawn file actions and attributes released on every way out.
class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The host ignores SIGPIPE; its children get the usual behaviour back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Descriptors 0 and 2 from /dev/null; 1 from /dev/null or from `out`; nothing else inherited.
  void redirect(int out) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    platform::inheritNoMoreDescriptors(&actions, &attr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// The host's environment with `extra` in place of the variables of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view item(*e);
    auto name = item.substr(0, item.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || std::string_view(x).starts_with(name);
    if (!replaced) out.emplace_back(item);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

int spawn(const std::vector<std::string>& argv, int out, pid_t& pid, const std::vector<std::string>& extraEnv = {}) {
  if (argv.empty()) return EINVAL;
  SpawnSetup setup;
  setup.redirect(out);
  auto args = argvOf(argv);
  if (extraEnv.empty()) return posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  auto env = environmentWith(extraEnv);
  auto envp = argvOf(env);
  return posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), envp.data());
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty element of PATH means the current folder.
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
    candidate.push_back('/');
    candidate.append(name);
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

bool spawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  pid_t pid = 0;
  if (spawn(argv, -1, pid, extraEnv) != 0) return false;
  std::thread([pid] { waitFor(pid); }).detach();
  return true;
}

std::expected<ProcessOutput, std::string> runAndRead(const std::vector<std::string>& argv,
                                                     const std::function<void(int pid)>& started) {
  int fds[2];
  if (::pipe(fds) != 0) return std::unexpected(systemReason(errno));
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  ::fcntl(readEnd.get(), F_SETFD, FD_CLOEXEC);
  pid_t pid = 0;
  int err = spawn(argv, writeEnd.get(), pid);
  writeEnd.reset();
  if (err != 0) return std::unexpected(systemReason(err));
  if (started) started(pid);
  ProcessOutput result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  result.exitCode = waitFor(pid);
  return result;
}

}  // namespace ombrel
