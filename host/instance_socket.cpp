#include "instance_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app.h"
#include "instance.h"
#include "platform.h"

namespace ombrel {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

constexpr auto kExchangeLimit = std::chrono::seconds(4);
constexpr std::string_view kOk = "{\"ok\":true}\n";
const int kSendFlags = platform::sendFlagsWithoutSignal();

UniqueFd unixSocket() { return UniqueFd(platform::closeOnExecUnixSocket()); }

// False when the path does not fit in a socket address.
bool socketAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// The program at the other end runs as this user.
bool peerIsUs(int fd) { return platform::unixPeerIsThisUser(fd); }

int millisLeft(Deadline until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed or the wait failed.
bool waitFor(int fd, short events, Deadline until) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, millisLeft(until));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool sendAll(int fd, std::string_view text, Deadline until) {
  while (!text.empty()) {
    if (!waitFor(fd, POLLOUT, until)) return false;
    ssize_t n = ::send(fd, text.data(), text.size(), kSendFlags);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One line, without its line feed; nothing when it did not come whole within the deadline and
// `most` bytes.
std::optional<std::string> readLine(int fd, std::size_t most, Deadline until) {
  std::string text;
  char buf[4096];
  for (;;) {
    if (!waitFor(fd, POLLIN, until)) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return std::nullopt;
    text.append(buf, static_cast<std::size_t>(n));
    if (auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
    if (text.size() > most) return std::nullopt;
  }
}

void serveOne(App& app, UniqueFd conn) {
  Deadline until = std::chrono::steady_clock::now() + kExchangeLimit;
  auto line = readLine(conn.get(), kRemoteBodyLimit, until);
  if (!line || !jsonDepthWithin(*line)) return;
  Json request = Json::parse(*line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return;
  if (const Json* quit = jsonField(request, "quit"); quit && quit->is_boolean() && quit->get<bool>()) {
    sendAll(conn.get(), kOk, until);
    app.stop();
    return;
  }
  auto paths = jsonTextList(request, "open");
  auto folders = jsonTextList(request, "folders");
  for (const auto& folder : folders) {
    // Only an absolute path comes from a launch (or "" for the panel alone).
    if (folder.empty() || folder.starts_with("/")) app.openFolderPanel(folder);
  }
  if (!paths.empty() || folders.empty()) app.openDocuments(paths);
  sendAll(conn.get(), kOk, until);
}

}  // namespace

std::string instanceSocketPath() { return dataDir() + "/instance.sock"; }

bool handOffTo(const std::string& socketPath, const nlohmann::json& request) {
  Deadline until = std::chrono::steady_clock::now() + kExchangeLimit;
  sockaddr_un addr;
  if (!socketAddress(socketPath, addr)) return false;
  UniqueFd fd = unixSocket();
  if (!fd.valid()) return false;
  // A full backlog would make connect wait: it is bounded like the rest.
  timeval limit{static_cast<time_t>(kExchangeLimit.count()), 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  if (!peerIsUs(fd.get())) return false;
  if (!sendAll(fd.get(), request.dump() + "\n", until)) return false;
  auto reply = readLine(fd.get(), 4096, until);
  return reply && *reply + "\n" == kOk;
}

bool handOff(const nlohmann::json& request) { return handOffTo(instanceSocketPath(), request); }

std::unique_ptr<InstanceListener> InstanceListener::start(App& app) {
  std::string path = instanceSocketPath();
  sockaddr_un addr;
  if (!socketAddress(path, addr)) return nullptr;
  UniqueFd fd = unixSocket();
  if (!fd.valid()) return nullptr;
  // A socket left by a host that died is replaced; anything else at that name is not ours.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) return nullptr;
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), SOMAXCONN) != 0 || ::lstat(path.c_str(), &st) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  int wake[2];
  if (::pipe(wake) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  for (int w : wake) ::fcntl(w, F_SETFD, FD_CLOEXEC);
  std::unique_ptr<InstanceListener> listener(
      new InstanceListener(app, path, std::move(fd), UniqueFd(wake[0]), UniqueFd(wake[1])));
  listener->dev_ = st.st_dev;
  listener->ino_ = st.st_ino;
  listener->thread_ = std::jthread(&InstanceListener::acceptLoop, listener.get());
  return listener;
}

InstanceListener::InstanceListener(App& app, std::string path, UniqueFd listening, UniqueFd wakeRead,
                                   UniqueFd wakeWrite)
    : app_(app), path_(std::move(path)), listening_(std::move(listening)), wakeRead_(std::move(wakeRead)),
      wakeWrite_(std::move(wakeWrite)) {}

void InstanceListener::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd conn(::accept(listening_.get(), nullptr, nullptr));
    if (!conn.valid()) continue;
    ::fcntl(conn.get(), F_SETFD, FD_CLOEXEC);
    if (!peerIsUs(conn.get())) continue;  // nothing is read from, or said to, anyone else
    // A window may take a moment to open; the next launch must not wait behind it. Each
    // exchange ends within kExchangeLimit of its start, plus what its request does.
    std::erase_if(served_, [](const Served& s) { return s.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    served_.push_back({std::jthread([this, done, c = std::move(conn)]() mutable {
                         serveOne(app_, std::move(c));
                         *done = true;
                       }),
                       done});
  }
}

InstanceListener::~InstanceListener() {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(wakeWrite_.get(), &byte, 1);
  if (thread_.joinable()) thread_.join();
  served_.clear();  // each joined as it goes
  // A newer host may have put its own socket there since.
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

}  // namespace ombrel
