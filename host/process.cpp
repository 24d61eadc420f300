#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "owned_threads.h"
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

// The pointers borrow the strings of `argv`, which must stay alive and unchanged while the result
// is used; the closing null marks the end of the list.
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

// The programs runAndRead waits on, so that a stop can end them. A pid leaves the set before it is
// reaped, so a kill never reaches a process that took its number since.
class RunningPrograms {
public:
  // False once the host is stopping: the program just started is to end at once.
  bool add(pid_t pid) {
    std::lock_guard lock(mu_);
    if (ending_) return false;
    pids_.insert(pid);
    return true;
  }
  void remove(pid_t pid) {
    std::lock_guard lock(mu_);
    pids_.erase(pid);
  }
  // Ends one program if it is still waited on (not yet reaped).
  void end(pid_t pid) {
    std::lock_guard lock(mu_);
    if (pids_.count(pid)) ::kill(pid, SIGKILL);
  }
  void endAll() {
    std::lock_guard lock(mu_);
    ending_ = true;
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
  }

private:
  std::mutex mu_;
  std::set<pid_t> pids_;
  bool ending_ = false;
};

RunningPrograms& runningPrograms() {
  static RunningPrograms programs;
  return programs;
}

// The process's own threads: tasks run in the background, and the waits that collect the status
// of the programs spawnDetached started. When the process ends, the tasks are asked to stop and
// joined, then the waits are woken and joined; programs still running go on, and the system
// collects their status instead.
class Background {
public:
  Background() {
    if (!platform::closeOnExecPipe(wake_)) wake_[0] = wake_[1] = -1;
  }
  ~Background() {
    tasks_.stopAndJoin();  // first: a task may start a program
    if (wake_[1] >= 0) {
      char byte = 1;
      [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    }
    waits_.stopAndJoin();
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  void watch(pid_t pid) {
    // Without a thread the program stays a zombie until the process ends: nothing worse.
    if (wake_[0] >= 0) waits_.start([this, pid](std::stop_token) { platform::waitChildOrWake(pid, wake_[0]); });
  }
  void run(std::function<void(std::stop_token)> task) { tasks_.start(std::move(task)); }

private:
  int wake_[2] = {-1, -1};  // readable once the process ends
  OwnedThreads tasks_;
  OwnedThreads waits_;
};

Background& background() {
  runningPrograms();  // made first, so that it is destroyed after the tasks that use it are joined
  static Background b;
  return b;
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` lets a trailing colon count as an empty last element: with "/bin:" the second pass has
  // start 5, equal to the size, and tries the current folder; start then becomes 6 and the loop
  // ends.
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
  background().watch(pid);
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
  if (!runningPrograms().add(pid)) ::kill(pid, SIGKILL);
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
  runningPrograms().remove(pid);
  result.exitCode = waitFor(pid);
  return result;
}

void endRunningPrograms() { runningPrograms().endAll(); }

void endProgram(int pid) { runningPrograms().end(pid); }

void runInBackground(std::function<void(std::stop_token)> task) { background().run(std::move(task)); }

}  // namespace ombrel
