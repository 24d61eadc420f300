// The server's life: listen, instance record, serve, first window, watchdog, stop.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "app.h"
#include "instance.h"
#include "local_server.h"
#include "platform.h"

namespace ombrel {

namespace {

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
  auto server = LocalServer::start(*this);
  if (!server) {
    startupFailure(server.error());
    return;
  }
  InstancePresence presence(*this);  // record and hand-off socket, until the end of this run
  stopOnSignals(*this);

  openDocuments(paths);
  std::thread(&App::watchdog, this).detach();

  quit.wait();
  endWindowJob();  // its browser goes before the server that its pages talk to
  (*server)->stop();
}

}  // namespace ombrel
