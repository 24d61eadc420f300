// The data folder and the instance record through which a second launch finds the running host.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel {

struct Instance {
  int port = 0;
  std::string secret;
};

// OMBREL_DATA when set and non-empty; otherwise the system's place for the user's program data
// ($XDG_DATA_HOME/Ombrel or ~/.local/share/Ombrel on Linux, ~/Library/Application Support/Ombrel
// on macOS).
std::string dataDir();
std::string instanceFile();

// The record, when the file can be read, parses as JSON and names a port other than 0.
std::optional<Instance> readInstance();
// Writes the record with mode 0600 (replacing any older one in one step); false on failure.
bool writeInstance(const Instance& record);
// Deletes the record only if it still names `port` (a newer host may have replaced it).
void removeInstanceIfOurs(int port);

// One POST to the running host with `payload` as JSON (null when absent), within 4 seconds in
// all; true exactly when it answered with status 200.
bool callInstance(const Instance& record, const std::string& path,
                  const nlohmann::json& payload = nullptr);
// Asks a running host to quit, then leaves it the time to do so.
void stopRunning();

}  // namespace ombrel
