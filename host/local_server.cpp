#include "local_server.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <system_error>

#include "app.h"
#include "system_errors.h"
#include "platform.h"

#ifndef CPPHTTPLIB_BOUNDED
#error "the host needs cpp-httplib with host/httplib/cpp-httplib-bounds.patch applied"
#endif

namespace ombrel {

namespace {

// Each connection on a thread of its own: a request waiting on a dialog blocks only itself.
// An idle connection's thread sleeps in one poll, so idle connections cost no CPU; their number
// is bounded by the server.
// The threads belong to the LocalServer, which joins them at its stop.
class ThreadPerConnection : public httplib::TaskQueue {
public:
  explicit ThreadPerConnection(OwnedThreads& threads) : threads_(threads) {}

  void enqueue(std::function<void()> fn) override {
    // Shared, because a thread that fails to start has already taken what it was handed.
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    // Out of threads: this connection is served on the accepting thread rather than dropped.
    if (!threads_.start([task](std::stop_token) { (*task)(); })) (*task)();
  }
  // The connections still open are ended and joined by LocalServer::stop.
  void shutdown() override {}

private:
  OwnedThreads& threads_;
};

// Reading a request waits at most this long for each piece of it, and for its whole head (its
// body: from its handler's first read, plus a microsecond a byte).
constexpr std::time_t kReadLimit = 10;
// A peer that takes no byte of a reply for this long is gone.
constexpr std::time_t kWriteLimit = 120;
constexpr std::size_t kNoRequestLimit = 1'000'000'000;  // requests on one keep-alive connection

}  // namespace

LocalServer::LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}

std::expected<std::unique_ptr<LocalServer>, std::string> LocalServer::start(App& app) {
  std::unique_ptr<LocalServer> local(new LocalServer(std::make_unique<httplib::Server>()));
  httplib::Server* server = local->server_.get();
  server->new_task_queue = [threads = &local->connections_] { return new ThreadPerConnection(*threads); };
  server->set_read_timeout(kReadLimit, 0);
  server->set_request_time_limit(kReadLimit);
  // Only this user's programs may take a connection: another user of the machine, who could
  // otherwise hold every one of them, is closed on at once.
  server->set_accept_filter([](int socket) { return platform::peerIsThisUser(socket); });
  server->set_turned_away_handler([&app] { app.connectionTurnedAway(Clock::now()); });
  server->set_write_timeout(kWriteLimit, 0);
  server->set_keep_alive_timeout(std::chrono::seconds(kIdleConnectionLimit).count());
  server->set_keep_alive_max_count(kNoRequestLimit);
  server->set_max_connections(kConnectionLimit);
  // Bodies are streamed to their handlers, which set their own limits.
  server->set_payload_max_length(std::numeric_limits<std::size_t>::max());
  // Replies go out as header and body writes; without this, each waits for a delayed ACK.
  server->set_tcp_nodelay(true);

  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::string reason = "impossible d’attendre les fenêtres sur 127.0.0.1 : " + systemReason(errno);
    local->stopped_ = true;  // never served
    return std::unexpected(reason);
  }
  app.port = port;
  app.host = "127.0.0.1:" + std::to_string(port);
  app.routes(*server);

  local->serving_ = std::jthread([s = local.get()] {
    s->server_->listen_after_bind();
    s->served_ = true;
  });
  return local;
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop(std::chrono::milliseconds grace) {
  if (stopped_) return;
  stopped_ = true;
  // stop() only acts on a server that has begun its accept loop (a stop can come that early).
  while (!server_->is_running() && !served_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  serving_.join();
  connections_.waitIdle(grace);
  server_->end_connections();
  connections_.stopAndJoin();
}

}  // namespace ombrel
