// macOS desktop integration: the system's script runner for boxes and dialogs, `open` for the
// rest.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <spawn.h>
#include <netinet/in.h>
#include <netinet/in_systm.h>
#include <netinet/ip.h>
#include <netinet/in_pcb.h>
#include <netinet/tcp.h>
#include <netinet/tcp_timer.h>
#include <netinet/tcp_var.h>
#include <sys/event.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/socketvar.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <thread>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bounded_run.h"
#include "dialog_answers.h"
#include "home_dir.h"
#include "osascript_script.h"
#include "process.h"

namespace ombrel::platform {
namespace {

// Runs one AppleScript; its printed answer trimmed, or nothing when osascript could not run or
// ended with an error (which is also what every Cancel does).
std::optional<std::string> osa(const std::string& script) {
  auto run = runAndRead({"osascript", "-e", script});
  if (!run || run->exitCode != 0) return std::nullopt;
  return std::string(trimSpace(run->out));
}

// The uid of the TCP socket bound to `local` and connected to `remote` in a table read from
// net.inet.tcp.pcblist64 (a header, one record per socket, a closing header); nothing when no
// row matches.
std::optional<uid_t> socketOwner(const char* table, std::size_t size, const sockaddr_in& local,
                                 const sockaddr_in& remote) {
  const char* end = table + size;
  if (size < sizeof(xinpgen)) return std::nullopt;
  const auto* head = reinterpret_cast<const xinpgen*>(table);
  for (const char* at = table + head->xig_len; at + sizeof(xinpgen) <= end;) {
    const auto* gen = reinterpret_cast<const xinpgen*>(at);
    // The closing header is the one record no longer than a header.
    if (gen->xig_len <= sizeof(xinpgen) || at + sizeof(xtcpcb64) > end) break;
    const auto* row = reinterpret_cast<const xtcpcb64*>(at);
    const xinpcb64& pcb = row->xt_inpcb;
    at += gen->xig_len;
    if (pcb.xi_socket.xso_protocol != IPPROTO_TCP || !(pcb.inp_vflag & INP_IPV4)) continue;
    if (pcb.inp_gencnt > head->xig_gen) continue;  // freed while the table was copied out
    if (pcb.inp_lport == local.sin_port && pcb.inp_fport == remote.sin_port &&
        pcb.inp_dependladdr.inp46_local.ia46_addr4.s_addr == local.sin_addr.s_addr &&
        pcb.inp_dependfaddr.inp46_foreign.ia46_addr4.s_addr == remote.sin_addr.s_addr)
      return pcb.xi_socket.so_uid;
  }
  return std::nullopt;
}

}  // namespace

bool msgBox(const std::string& title, const std::string& text, MsgKind kind) {
  auto answer = osa(msgBoxScript(title, text, static_cast<int>(kind)));
  if (!answer) return false;
  return kind != MsgKind::Question || answer->find("Oui") != std::string::npos;
}

std::vector<std::string> dialogOpenFiles(const std::string& prompt, const std::string&) {
  auto answer = osa(openFilesScript(prompt));
  return answer ? pathsFromLines(*answer) : std::vector<std::string>{};
}

std::string dialogSaveFile(const std::string& dir, const std::string& name, const std::string&,
                           const std::string& ext) {
  auto answer = osa(saveFileScript(dir, name));
  if (!answer || answer->empty()) return {};
  return withExtension(*answer, ext);
}

std::string dialogFolder(const std::string& prompt, const std::string&) {
  auto answer = osa(folderScript(prompt));
  return answer ? folderFromAnswer(*answer) : std::string();
}

bool clipboardReadable() { return !findProgram("pbpaste").empty(); }

std::optional<std::string> clipboardText() {
  constexpr std::size_t kMost = 4u << 20;
  // A clipboard owner that never answers leaves « Coller » failing, not waiting.
  constexpr std::chrono::seconds kClipboardWait{3};
  auto run = runAndReadWithin({"pbpaste", "-Prefer", "txt"}, kClipboardWait);
  if (!run || run->exitCode != 0 || run->out.size() > kMost) return std::nullopt;
  return std::move(run->out);
}

void openURL(const std::string& url) { spawnDetached({"open", url}); }

void openFolder(const std::string& path) { spawnDetached({"open", path}); }

void revealFile(const std::string& path) { spawnDetached({"open", "-R", path}); }

// Windows are found through X only: here none is, and the caller opens a new one.
bool raiseWindowTitled(const std::string&) { return false; }

bool showsFolders() { return true; }  // the Finder always is there

std::string documentsDir() { return homeDir() + "/Documents"; }

bool dialogsAvailable() { return !findProgram("osascript").empty(); }

std::vector<std::string> browserCandidates() {
  return {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
          "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
          "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser",
          "/Applications/Chromium.app/Contents/MacOS/Chromium",
          homeDir() + "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
}

std::string headlessBrowserProgram(const std::string& found) { return found; }

bool peerIsThisUser(int socket) {
  sockaddr_in ours{}, theirs{};
  socklen_t oursSize = sizeof ours, theirsSize = sizeof theirs;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &oursSize) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) != 0 ||
      ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
    return true;
  // The peer's own row: its address is the local one there. The table grows between the two
  // reads while connections come and go, so it is asked for with room to spare, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::size_t size = 0;
    if (::sysctlbyname("net.inet.tcp.pcblist64", nullptr, &size, nullptr, 0) != 0) return true;
    size += size / 4 + 4096;
    std::vector<char> table(size);
    if (::sysctlbyname("net.inet.tcp.pcblist64", table.data(), &size, nullptr, 0) != 0) {
      if (errno == ENOMEM) continue;
      return true;
    }
    if (auto uid = socketOwner(table.data(), size, theirs, ours)) return *uid == ::geteuid();
  }
  return true;
}

std::string programDataDir() { return homeDir() + "/Library/Application Support/Ombrel"; }

void fillRandom(unsigned char* out, std::size_t size) {
  while (size > 0) {
    std::size_t chunk = size < 256 ? size : 256;
    // Without a random source no key can be trusted; going on would be worse than stopping.
    if (::getentropy(out, chunk) != 0) std::abort();
    out += chunk;
    size -= chunk;
  }
}

bool displayAvailable() { return true; }

std::size_t availableCores() { return std::max(1u, std::thread::hardware_concurrency()); }

std::uint64_t availableMemory() { return std::numeric_limits<std::uint64_t>::max(); }

int closeOnExecUnixSocket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

bool unixPeerIsThisUser(int fd) {
  uid_t uid;
  gid_t gid;
  return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
}

int sendFlagsWithoutSignal() { return MSG_DONTWAIT; }  // no MSG_NOSIGNAL: the host ignores SIGPIPE

// No process table to read cheaply: a browser left behind ends when its own checks notice.
void killProcessesWithEnvironment(const std::string&) {}

bool killWhenParentDies() { return false; }

void closeDescriptorsFrom(int low, int keep) {
  for (int fd = low, most = ::getdtablesize(); fd < most; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

void inheritNoMoreDescriptors(posix_spawn_file_actions_t*, posix_spawnattr_t* attr) {
  // Every descriptor not named in the actions is closed in the child.
  short flags = 0;
  ::posix_spawnattr_getflags(attr, &flags);
  ::posix_spawnattr_setflags(attr, static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT));
}

bool closeOnExecPipe(int fds[2]) {
  // No pipe2 here: the flags are set just after, before any child of ours can be started.
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

bool waitChildOrWake(int pid, int wake) {
  auto reap = [pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  // Without a way to watch it, the child is left to the system at the process's end: a wait that
  // could not be woken would hold the stop.
  int queue = ::kqueue();
  if (queue < 0) return false;
  struct kevent changes[2];
  EV_SET(&changes[0], static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
  EV_SET(&changes[1], static_cast<uintptr_t>(wake), EVFILT_READ, EV_ADD, 0, 0, nullptr);
  struct kevent event {};
  int n;
  while ((n = ::kevent(queue, changes, 2, &event, 1, nullptr)) < 0 && errno == EINTR) {
  }
  ::close(queue);
  // A child that ended before it was watched is refused with ESRCH: it is reaped at once too.
  bool ended = n > 0 && event.filter == EVFILT_PROC && (!(event.flags & EV_ERROR) || event.data == ESRCH);
  if (!ended) return false;
  reap();
  return true;
}

const char* osName() { return "darwin"; }

}  // namespace ombrel::platform
