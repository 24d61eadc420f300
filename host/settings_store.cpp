/*
 * Keeps one in-memory copy of the settings and mirrors it to a JSON file. The public methods take
 * the mutex, load the file if that has not been tried yet, then read or change the copy. A change
 * rewrites the file from the whole copy, so loading must come first or the saved values would be
 * lost.
 */
#include "settings_store.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "instance.h"
#include "json_fields.h"
#include "safe_write.h"

namespace ombrel {

using Json = nlohmann::json;

namespace {

constexpr int kSmallest = 400;
constexpr int kLargest = 16384;

}  // namespace

std::string settingsFile() { return dataDir() + "/reglages.json"; }

Settings SettingsStore::get() {
  std::lock_guard lock(mu_);
  loadLocked();
  return settings_;
}

void SettingsStore::setWindowSize(int width, int height) {
  std::lock_guard lock(mu_);
  loadLocked();
  settings_.width = std::clamp(width, kSmallest, kLargest);
  settings_.height = std::clamp(height, kSmallest, kLargest);
  saveLocked();
}

void SettingsStore::addRecent(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::lock_guard lock(mu_);
  loadLocked();
  auto& list = settings_.recent;
  for (const auto& p : paths) {
    // Erasing before inserting keeps a path from appearing twice. The last path given ends up
    // first: [a, b] with {b, c} added becomes [c, b, a].
    std::erase(list, p);
    list.insert(list.begin(), p);
  }
  if (list.size() > kMostRecent) list.resize(kMostRecent);
  saveLocked();
}

void SettingsStore::loadLocked() {
  if (loaded_) return;
  // Set before reading, so a missing or damaged file is not tried again and the defaults stand.
  loaded_ = true;
  std::ifstream in(settingsFile(), std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON comes back as a discarded value, tested next.
  Json saved = Json::parse(text.str(), nullptr, false);
  if (saved.is_discarded() || !saved.is_object()) return;
  if (const Json* w = jsonField(saved, "window"); w && w->is_object()) {
    const Json* width = jsonField(*w, "width");
    const Json* height = jsonField(*w, "height");
    if (width && height && width->is_number_integer() && height->is_number_integer()) {
      settings_.width = std::clamp(width->get<int>(), kSmallest, kLargest);
      settings_.height = std::clamp(height->get<int>(), kSmallest, kLargest);
    }
  }
  for (auto& p : jsonTextList(saved, "recent")) {
    if (p.starts_with('/') && settings_.recent.size() < kMostRecent) settings_.recent.push_back(std::move(p));
  }
}

void SettingsStore::saveLocked() {
  Json out = Json::object();
  // Width 0 means no size is known, so no window entry is written.
  if (settings_.width > 0) out["window"] = Json{{"width", settings_.width}, {"height", settings_.height}};
  out["recent"] = settings_.recent;
  // A settings file that cannot be written loses the settings, nothing else.
  if (writeFile(settingsFile(), bytesSource(out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n")))
    ::chmod(settingsFile().c_str(), 0600);
}

}  // namespace ombrel
