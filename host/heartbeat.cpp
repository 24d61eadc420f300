// Heartbeats, goodbyes, the watchdog and the one-shot stop: the host ends by itself once its
// last window is gone.
#include <thread>

#include "app.h"

namespace ombrel {

namespace {

constexpr auto kWatchdogPeriod = std::chrono::seconds(1);
constexpr auto kSilenceLimit = std::chrono::seconds(180);
constexpr auto kGoodbyeGrace = std::chrono::seconds(5);

}  // namespace

void App::heartbeat(const std::string& w, TimePoint now) {
  if (w.empty()) return;
  std::lock_guard lock(mu);
  // A window's first heartbeat ends the wait for a launched window.
  if (!windows.contains(w)) pending = TimePoint{};
  windows[w] = now;
  seen = true;
}

void App::goodbye(const std::string& w, TimePoint now) {
  std::lock_guard lock(mu);
  windows.erase(w);
  showing.erase(w);
  showingFolders.erase(w);
  lastBye = now;
}

void App::connectionTurnedAway(TimePoint now) {
  std::lock_guard lock(mu);
  lastTurnedAway = now;
}

TimePoint App::turnedAwayAt() {
  std::lock_guard lock(mu);
  return lastTurnedAway;
}

ApiResult App::apiPing(ApiCall& call) {
  std::string w = call.param("w");
  heartbeat(w, Clock::now());
  // The document the window shows, so that opening it again brings this window forward.
  std::lock_guard lock(mu);
  if (auto shown = files.find(call.param("f")); !w.empty() && shown != files.end()) showing[w] = shown->second;
  // And the folder its conversion panel is on, so that a second launch on it does the same.
  if (auto panel = folders.find(call.param("d")); !w.empty() && panel != folders.end()) showingFolders[w] = panel->second.src;
  else showingFolders.erase(w);
  return ok();
}

ApiResult App::apiBye(ApiCall& call) {
  goodbye(call.param("w"), Clock::now());
  return ok();
}

ApiResult App::apiQuit(ApiCall&) {
  // The server's stop leaves this reply the time to reach the caller.
  stop();
  return ok();
}

void App::stop() { quit.fire(); }

bool App::watchdogCheck(TimePoint now) {
  std::lock_guard lock(mu);
  // A window killed without a goodbye stops sending heartbeats; after a while it is gone. Not
  // while the server turns connections away: the window's heartbeats may be among them.
  if (lastTurnedAway == TimePoint{} || now - lastTurnedAway > kSilenceLimit)
    std::erase_if(windows, [&](const auto& w) { return now - w.second > kSilenceLimit; });
  endOrphanWindowJobLocked();
  bool graceOver = lastBye == TimePoint{} || now - lastBye > kGoodbyeGrace;
  return windows.empty() && now > pending && (!seen || graceOver);
}

void App::watchdog() {
  while (!quit.waitFor(kWatchdogPeriod)) {
    if (watchdogCheck(Clock::now())) {
      stop();
      return;
    }
  }
}

}  // namespace ombrel
