// The HTTP server of every way the host runs (the window host and the command-line conversion):
// 127.0.0.1 at a port the system picks, one thread per connection, and the limits that keep a
// connection, open or idle, from costing more than its share.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "owned_threads.h"

namespace httplib {
class Server;
}

namespace ombrel {

class App;

// How long an idle keep-alive connection is kept; the window's page reconnects when it needs to.
inline constexpr auto kIdleConnectionLimit = std::chrono::seconds(30);
// Connections served at once; one more is answered 503 and closed.
inline constexpr std::size_t kConnectionLimit = 256;

class LocalServer {
public:
  // Listens, routes `app` (setting app.port and app.host) and serves on a thread of its own.
  // The error is the system's text for the failed listen.
  static std::expected<std::unique_ptr<LocalServer>, std::string> start(App& app);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Stops accepting and wakes idle connections; waits up to `grace` for the connections still
  // open to end, then ends them (a request in progress is cut off) and joins their threads.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

private:
  explicit LocalServer(std::unique_ptr<httplib::Server> server);

  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> served_{false};
  OwnedThreads connections_;  // one thread per connection
  std::jthread serving_;
  bool stopped_ = false;
};

}  // namespace ombrel
