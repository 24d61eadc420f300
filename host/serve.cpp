// The server's life: listen, instance record, serve, first window, watchdog, stop.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "app.h"
#include "instance.h"
#include "platform.h"

namespace ombrel {

namespace {

// cpp-httplib's own pool has a fixed number of threads, so a few requests waiting on dialogs
// (or a few idle keep-alive connections of the browser) would stall every other one. This queue
// gives each connection a thread of its own instead.
class ThreadPerConnection : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> fn) override {
    // Shared, because a thread that fails to start has already taken what it was handed.
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    try {
      std::thread([task] { (*task)(); }).detach();
    } catch (const std::system_error&) {
      (*task)();  // out of threads: serve this connection on the accepting thread rather than drop it
    }
  }
  // Connections still open when the server closes are dropped by the process's end.
  void shutdown() override {}
};

// cpp-httplib listens with a backlog of 5: a burst of connections (windows opening together,
// each browser page opening several) would see dropped SYNs and one-second retries.
class Server : public httplib::Server {
public:
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

// Time limits that amount to "none" without overflowing cpp-httplib's arithmetic.
constexpr std::time_t kNoLimit = 365L * 24 * 3600;
constexpr std::time_t kHeaderReadLimit = 10;
constexpr std::size_t kNoRequestLimit = 1'000'000'000;  // requests on one keep-alive connection

// Ctrl-C in a terminal, a logout or `kill` end the host the same way as its last window does,
// so the instance record goes with it. The handler only writes to a pipe; a thread does the rest.
int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

void stopOnSignals(App& app) {
  if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
  std::thread([&app] {
    char byte;
    while (::read(signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    app.stop();
  }).detach();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

void startupFailure(const std::string& reason) {
  platform::msgBox("Ombrel", "Ombrel n’a pas pu démarrer :\n" + reason, platform::MsgKind::Error);
}

}  // namespace

void App::serveAndWait(const std::vector<std::string>& paths) {
  // Leaked on purpose: connection threads may still use it when the process ends.
  auto* server = new Server;
  server->new_task_queue = [] { return new ThreadPerConnection; };
  // The read limit applies to each wait for request bytes (header lines above all).
  server->set_read_timeout(kHeaderReadLimit, 0);
  server->set_write_timeout(kNoLimit, 0);
  server->set_keep_alive_timeout(kNoLimit);
  server->set_keep_alive_max_count(kNoRequestLimit);
  server->set_payload_max_length(std::numeric_limits<std::size_t>::max());
  // Replies go out as header and body writes; without this, each waits for a delayed ACK.
  server->set_tcp_nodelay(true);

  int bound = server->bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    startupFailure(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno));
    return;
  }
  server->widenBacklog();
  port = bound;
  host = "127.0.0.1:" + std::to_string(port);
  InstancePresence presence(*this);  // record and hand-off socket, until the end of this run

  routes(*server);
  stopOnSignals(*this);
  auto served = std::make_shared<std::atomic<bool>>(false);
  std::thread serving([server, served] {
    server->listen_after_bind();
    *served = true;
  });

  openWindow(registerFiles(paths));
  std::thread(&App::watchdog, this).detach();

  quit.wait();
  // stop() only acts on a server that has begun its accept loop (a signal can come that early).
  while (!server->is_running() && !*served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server->stop();
  serving.join();
}

}  // namespace ombrel
