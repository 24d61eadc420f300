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
#include "process.h"

namespace ombrel {

namespace {

// Ctrl-C in a terminal, a logout or `kill` end the host the same way as its last window does,
// so the instance record goes with it. The handler only writes to a pipe; a thread of this
// object's does the rest, and is woken the same way when the run ends. The pipe stays open for
// the process's life: a late signal's handler still has it to write to.
int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

class StopOnSignals {
public:
  explicit StopOnSignals(App& app) {
    if (signalPipe[0] < 0 && !platform::closeOnExecPipe(signalPipe)) return;
    waiter_ = std::jthread([&app] {
      char byte;
      while (::read(signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
      }
      app.stop();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  }
  ~StopOnSignals() {
    if (!waiter_.joinable()) return;
    onStopSignal(0);  // wakes the thread, which then finds the run stopping anyway
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
  std::jthread waiter_;  // joined when this goes
};

// How long the connections still open may take to end once the run stops: the reply to a quit
// request, among them, gets out.
constexpr auto kStopGrace = std::chrono::seconds(1);

void startupFailure(const std::string& reason) {
  platform::msgBox("Ombrel", "Ombrel n’a pas pu démarrer :\n" + reason, platform::MsgKind::Error);
}

}  // namespace

void App::serveAndWait(const std::vector<std::string>& paths, const std::vector<std::string>& folders) {
  auto server = LocalServer::start(*this);
  if (!server) {
    startupFailure(server.error());
    return;
  }
  InstancePresence presence(*this);  // record and hand-off socket, until the end of this run
  StopOnSignals signals(*this);

  for (const auto& folder : folders) openFolderPanel(folder);
  if (!paths.empty() || folders.empty()) openDocuments(paths);
  std::jthread watchdogThread(&App::watchdog, this);  // ends with the stop, joined below

  quit.wait();
  // A dialog still open is closed unanswered, so that the request waiting on it ends.
  endRunningPrograms();
  watchdogThread.join();
  endWindowJob();  // its browser goes before the server that its pages talk to
  (*server)->stop(kStopGrace);
}

}  // namespace ombrel
