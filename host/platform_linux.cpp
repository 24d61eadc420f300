// Linux desktop integration: zenity (else kdialog) for boxes and dialogs, attached to Ombrel's
// X window, xdg-open for links and folders, the file manager's D-Bus interface to show a file,
// the XDG documents folder.
#include "platform.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <csignal>
#include <dirent.h>
#include <iterator>
#include <sys/stat.h>
#include <sched.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/random.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bounded_run.h"
#include "dialog_answers.h"
#include "dialog_commands.h"
#include "folder_scan.h"
#include "home_dir.h"
#include "lower_case.h"
#include "path_names.h"
#include "percent_encode.h"
#include "process.h"
#include "x_windows.h"

namespace ombrel::platform {
namespace {

// Looked up at every dialog, so a program installed while the host runs is used at once.
std::optional<DialogProgram> dialogProgram() {
  if (!findProgram("zenity").empty()) return DialogProgram::zenity;
  if (!findProgram("kdialog").empty()) return DialogProgram::kdialog;
  return std::nullopt;
}

// The window class the browser windows are started with (--class).
constexpr std::string_view kWindowClass = "Ombrel";

// The Ombrel window a dialog belongs to: the active one, else the front one.
std::optional<std::uint64_t> ownerWindow() {
  auto own = xwin::windowsOfClass(kWindowClass);
  if (own.empty()) return std::nullopt;
  for (const auto& w : own) {
    if (w.active) return w.id;
  }
  return own.back().id;
}

// The one dialog at a time: whoever holds the turn shows it.
class DialogTurn {
public:
  DialogTurn() {
    std::lock_guard lock(mu());
    held_ = !showing();
    if (held_) showing() = true;
  }
  ~DialogTurn() {
    if (!held_) return;
    std::lock_guard lock(mu());
    showing() = false;
  }
  DialogTurn(const DialogTurn&) = delete;
  DialogTurn& operator=(const DialogTurn&) = delete;
  bool held() const { return held_; }

private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static bool& showing() {
    static bool s = false;
    return s;
  }
  bool held_;
};

// The dialog already open (attached to one of Ombrel's windows) comes to the front.
void raiseOpenDialog() {
  for (const auto& w : xwin::windowsOfClass(kWindowClass)) {
    for (auto dialog : xwin::transientsFor(w.id)) xwin::raise(dialog);
  }
}

// Shows one dialog; what it printed, or nothing on Cancel (a non-zero status, as both programs
// answer a Cancel), when it could not run or when another dialog is open.
std::optional<std::string> ask(const Args& args) {
  DialogTurn turn;
  if (!turn.held()) {
    raiseOpenDialog();
    return std::nullopt;
  }
  auto owner = ownerWindow();
  if (!owner) {
    auto run = runAndRead(args);
    if (!run || run->exitCode != 0) return std::nullopt;
    return std::move(run->out);
  }
  // zenity leaves its file dialogs unattached whatever --attach says: their window is attached
  // here once it shows.
  std::jthread attacher;
  auto run = runAndRead(attachedTo(args, static_cast<unsigned long>(*owner)), [&](int pid) {
    // For as long as the dialog shows: a window it maps later, or one whose toolkit writes the
    // hint over ours as it maps it, is attached again.
    attacher = std::jthread([pid, parent = *owner](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any wake;
      std::unique_lock lock(m);
      while (!stop.stop_requested()) {
        bool shown = xwin::attachWindowsOf(pid, parent);
        wake.wait_for(lock, stop, std::chrono::milliseconds(shown ? 250 : 50), [] { return false; });
      }
    });
  });
  attacher = {};  // stopped and joined: the dialog has ended
  if (!run || run->exitCode != 0) return std::nullopt;
  return std::move(run->out);
}

// An IPv4 address and port as the kernel's socket tables write them: "0100007F:1F90" in
// /proc/net/tcp, and mapped into IPv6 ("0000000000000000FFFF00000100007F:1F90") in tcp6.
std::string tableAddress(const sockaddr_in& a, bool mapped) {
  char text[48];
  if (mapped)
    std::snprintf(text, sizeof text, "0000000000000000FFFF0000%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
  else
    std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
  return text;
}

// The uid of the socket whose row starts "local remote" in `table`; nothing when there is none.
// A row: "sl local remote st queues timer retransmits uid ...".
std::optional<unsigned long> socketOwner(const char* table, const std::string& local, const std::string& remote) {
  std::ifstream in(table);
  if (!in) return std::nullopt;
  std::string pair = " " + local + " " + remote + " ";
  std::string line;
  while (std::getline(in, line)) {
    auto at = line.find(pair);
    if (at == std::string::npos) continue;
    unsigned long uid;
    char state[8], queues[32], timer[32], retransmits[16];
    if (std::sscanf(line.c_str() + at + pair.size(), "%7s %31s %31s %15s %lu", state, queues, timer, retransmits, &uid) == 5)
      return uid;
  }
  return std::nullopt;
}

}  // namespace

std::string programDataDir() {
  // Relative values of XDG_DATA_HOME are invalid by the XDG rules and ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/Ombrel";
  return homeDir() + "/.local/share/Ombrel";
}

void fillRandom(unsigned char* out, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a random source no key can be trusted; going on would be worse than stopping.
      std::abort();
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

bool displayAvailable() {
  auto has = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return has("DISPLAY") || has("WAYLAND_DISPLAY");
}

std::size_t availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t availableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024;
  }
  return std::numeric_limits<std::uint64_t>::max();
}

int closeOnExecUnixSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool unixPeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

int sendFlagsWithoutSignal() { return MSG_NOSIGNAL | MSG_DONTWAIT; }

void killProcessesWithEnvironment(const std::string& variable) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  std::string wanted = variable + '\0';
  std::vector<pid_t> killed;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 1 || *end != '\0' || pid == ::getpid()) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    std::ifstream in(dir + "/environ", std::ios::binary);
    std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (environ.starts_with(wanted) || environ.find('\0' + wanted) != std::string::npos) {
      if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) killed.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  // A killed process writes on until the kernel has ended it; a zombie has ended.
  auto ended = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!std::ranges::all_of(killed, ended) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool killWhenParentDies() { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0; }

void closeDescriptorsFrom(int low, int keep) {
  if (keep > low) ::close_range(static_cast<unsigned>(low), static_cast<unsigned>(keep - 1), 0);
  ::close_range(static_cast<unsigned>(keep >= low ? keep + 1 : low), ~0U, 0);
}

void inheritNoMoreDescriptors(posix_spawn_file_actions_t* actions, posix_spawnattr_t*) {
  ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

bool closeOnExecPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

bool waitChildOrWake(int pid, int wake) {
  auto reap = [pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child < 0) {
    // A kernel without process descriptors: its end is looked at four times a second.
    for (;;) {
      int status;
      if (::waitpid(pid, &status, WNOHANG) != 0) return true;
      pollfd w{wake, POLLIN, 0};
      if (::poll(&w, 1, 250) > 0) return false;
    }
  }
  pollfd fds[2] = {{child, POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  ::close(child);
  if (!(fds[0].revents & POLLIN)) return false;
  reap();
  return true;
}

bool peerIsThisUser(int socket) {
  sockaddr_in ours{}, theirs{};
  socklen_t oursSize = sizeof ours, theirsSize = sizeof theirs;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &oursSize) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) != 0 ||
      ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
    return true;
  // The peer's own row: its address is the local one there. The tables are read a piece at a
  // time while sockets come and go, so a row can be passed over: looked for again before the
  // system is taken to be unable to tell.
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (bool mapped : {false, true}) {
      const char* table = mapped ? "/proc/net/tcp6" : "/proc/net/tcp";
      if (auto uid = socketOwner(table, tableAddress(theirs, mapped), tableAddress(ours, mapped)))
        return *uid == ::geteuid();
    }
  }
  return true;
}

bool msgBox(const std::string& title, const std::string& text, MsgKind kind) {
  auto program = dialogProgram();
  // A question is answered "Oui" only by its OK button, whose status is 0.
  return program && ask(msgBoxArgs(*program, title, text, static_cast<int>(kind)));
}

std::vector<std::string> dialogOpenFiles(const std::string& prompt, const std::string& dir) {
  auto program = dialogProgram();
  if (!program) return {};
  auto answer = ask(openFilesArgs(*program, prompt, dir));
  return answer ? pathsFromLines(*answer) : std::vector<std::string>{};
}

std::string dialogSaveFile(const std::string& dir, const std::string& name,
                           const std::string& description, const std::string& ext) {
  auto program = dialogProgram();
  if (!program) return {};
  // Without a folder the dialog starts where the user keeps documents, whichever program shows it.
  auto answer = ask(saveFileArgs(*program, dir.empty() ? documentsDir() : dir, name, description, ext));
  if (!answer) return {};
  auto chosen = trimSpace(*answer);
  return chosen.empty() ? std::string() : withExtension(chosen, ext);
}

std::string dialogFolder(const std::string& prompt, const std::string& dir) {
  auto program = dialogProgram();
  if (!program) return {};
  auto answer = ask(folderArgs(*program, prompt, dir));
  return answer ? folderFromAnswer(*answer) : std::string();
}

// The program that prints the clipboard's text: wl-paste on a Wayland session, xclip on X11.
std::vector<std::string> clipboardReader() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && !findProgram("wl-paste").empty()) return {"wl-paste", "--no-newline", "--type", "text/plain"};
  const char* x = std::getenv("DISPLAY");
  if (x && *x && !findProgram("xclip").empty()) return {"xclip", "-selection", "clipboard", "-out"};
  return {};
}

bool clipboardReadable() { return !clipboardReader().empty(); }

std::optional<std::string> clipboardText() {
  constexpr std::size_t kMost = 4u << 20;
  // A clipboard owner that never answers leaves « Coller » failing, not waiting.
  constexpr std::chrono::seconds kClipboardWait{3};
  auto argv = clipboardReader();
  if (argv.empty()) return std::nullopt;
  auto run = runAndReadWithin(argv, kClipboardWait);
  if (!run || run->exitCode == -1) return std::nullopt;
  // Both fail when the clipboard holds no text (empty, or an image): nothing to paste.
  if (run->exitCode != 0) return std::string();
  if (run->out.size() > kMost) return std::nullopt;
  return std::move(run->out);
}

void openURL(const std::string& url) { spawnDetached({"xdg-open", url}); }

void openFolder(const std::string& path) { spawnDetached({"xdg-open", path}); }

void revealFile(const std::string& path) {
  // The file manager selects the item; without one on the session bus, its folder opens. A call
  // ended by a signal (the host stopping) opens nothing.
  runInBackground([path](std::stop_token stop) {
    auto shown = runAndRead({"gdbus", "call", "--session", "--timeout", "10",
                             "--dest", "org.freedesktop.FileManager1",
                             "--object-path", "/org/freedesktop/FileManager1",
                             "--method", "org.freedesktop.FileManager1.ShowItems",
                             "['" + fileUri(path) + "']", "''"});
    if (!shown || shown->exitCode == 0 || stop.stop_requested()) return;
    if (shown->exitCode >= 0) spawnDetached({"xdg-open", folderOf(path)});
  });
}

bool raiseWindowTitled(const std::string& title) {
  auto own = xwin::windowsOfClass(kWindowClass);
  // The front one of several windows of that title.
  for (auto w = own.rbegin(); w != own.rend(); ++w) {
    if (w->title == title) {
      xwin::raise(w->id);
      return true;
    }
  }
  return false;
}

bool showsFolders() {
  // An unknown answer (no xdg-mime, no default) leaves it to xdg-open, as before.
  auto run = runAndRead({"xdg-mime", "query", "default", "inode/directory"});
  if (!run || run->exitCode != 0) return true;
  std::string entry = lowerText(trimSpace(run->out));
  static constexpr std::string_view kBrowsers[] = {"chromium", "chrome", "firefox", "brave", "microsoft-edge",
                                                   "epiphany", "opera", "vivaldi"};
  for (auto browser : kBrowsers) {
    if (entry.find(browser) != std::string::npos) return false;
  }
  return true;
}

std::string documentsDir() {
  std::string home = homeDir();
  // xdg-user-dir answers the home folder itself when no documents folder is configured.
  if (auto run = runAndRead({"xdg-user-dir", "DOCUMENTS"}); run && run->exitCode == 0) {
    std::string dir(trimSpace(run->out));
    if (dir.starts_with('/') && cleanPath(dir) != cleanPath(home)) return dir;
  }
  return home + "/Documents";
}

bool dialogsAvailable() { return dialogProgram().has_value(); }

std::vector<std::string> browserCandidates() {
  return {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
          "microsoft-edge", "microsoft-edge-stable", "brave-browser"};
}

std::string headlessBrowserProgram(const std::string& found) {
  constexpr const char* kProgram = "/usr/lib/chromium/chromium";
  if (found != "/usr/bin/chromium" || ::access("/etc/chromium.d", R_OK | X_OK) == 0 || ::access(kProgram, X_OK) != 0)
    return found;
  return kProgram;
}

const char* osName() { return "linux"; }

}  // namespace ombrel::platform
