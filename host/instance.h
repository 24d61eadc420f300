// The data folder, the instance record, and the presence of a running host: its record and the
// channel through which a second launch reaches it (instance_socket.h).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel {

class App;
class InstanceListener;

struct Instance {
  int port = 0;
  std::string secret;
};

// OMBREL_DATA when set and non-empty; otherwise the system's place for the user's program data
// ($XDG_DATA_HOME/Ombrel or ~/.local/share/Ombrel on Linux, ~/Library/Application Support/Ombrel
// on macOS).
std::string dataDir();
std::string instanceFile();

// Creates the data folder (and its missing parents) and makes it this user's alone (mode 0700):
// the instance record, the hand-off socket and the window launch pages live there. The error is
// the French reason when it is not a folder of this user's or cannot be made.
std::expected<void, std::string> makePrivateDataDir();

// The record, when the file can be read, parses as JSON and names a port other than 0.
std::optional<Instance> readInstance();
// Writes the record with mode 0600 (replacing any older one in one step); false on failure.
bool writeInstance(const Instance& record);
// Deletes the record only if it still names `port` (a newer host may have replaced it).
void removeInstanceIfOurs(int port);

// Asks a running host to quit, then leaves it the time to do so. False when none answered.
bool stopRunning();

// While it lives, `app` is the running host: its record is written and later launches can hand
// it their documents. When it goes, the record (if still ours), the hand-off socket and the
// window launch pages go with it.
class InstancePresence {
public:
  explicit InstancePresence(App& app);
  ~InstancePresence();
  InstancePresence(const InstancePresence&) = delete;
  InstancePresence& operator=(const InstancePresence&) = delete;

private:
  App& app_;
  std::unique_ptr<InstanceListener> listener_;
};

}  // namespace ombrel
