// The user's settings, kept between runs in the data folder (reglages.json, private like the
// folder): the window size and the documents opened lately. A missing or damaged file reads as
// no settings; every change is written at once, whole (never half a file).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ombrel {

struct Settings {
  int width = 0;  // the last window size; 0: none yet
  int height = 0;
  std::vector<std::string> recent;  // most recent first, absolute paths
};

inline constexpr std::size_t kMostRecent = 10;

class SettingsStore {
public:
  // Reads the file at first use.
  Settings get();
  // Sizes out of the screen's reach are brought back into it.
  void setWindowSize(int width, int height);
  // Each path goes to the front of the list, once; the list keeps the ten most recent.
  void addRecent(const std::vector<std::string>& paths);

private:
  void loadLocked();
  void saveLocked();

  std::mutex mu_;
  bool loaded_ = false;
  Settings settings_;
};

std::string settingsFile();

}  // namespace ombrel
