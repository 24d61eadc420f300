// The channel between a launch and the running host of the same user: a Unix socket in the
// private data folder. Each side checks that the other runs as this user before anything is
// said, so a second launch never hands its documents to a program another user started.
//
// One exchange a connection: the launch sends one JSON object and a line feed,
// {"open": [absolute paths] or null, "folders": [absolute paths, "" for the folder panel alone]}
// or {"quit": true}; the host answers {"ok":true} and a line
// feed once it has opened the window or is about to stop.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>

#include <nlohmann/json.hpp>

#include "unique_fd.h"

namespace ombrel {

class App;

// The socket's path: the data folder joined with "instance.sock".
std::string instanceSocketPath();

// Sends `request` to the host listening at `socketPath`; true when a program of this user
// answered {"ok":true}, all within 4 seconds.
bool handOffTo(const std::string& socketPath, const nlohmann::json& request);
// The same at instanceSocketPath().
bool handOff(const nlohmann::json& request);

// Serves hand-offs for `app` on instanceSocketPath() until it goes; then the socket is removed
// (if it is still the one it made).
class InstanceListener {
public:
  // Null when the socket cannot be made (its path too long, the folder unwritable).
  static std::unique_ptr<InstanceListener> start(App& app);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

private:
  InstanceListener(App& app, std::string path, UniqueFd listening, UniqueFd wakeRead, UniqueFd wakeWrite);
  void acceptLoop();

  App& app_;
  std::string path_;
  UniqueFd listening_;
  UniqueFd wakeRead_, wakeWrite_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::jthread thread_;
  // The exchanges being served, on threads of their own (only the accepting thread touches this
  // list until the listener goes).
  struct Served {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Served> served_;
};

}  // namespace ombrel
