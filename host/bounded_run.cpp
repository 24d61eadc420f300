/*
 * Runs a program through runAndRead while a timer thread, started from its pid callback, ends it
 * at the limit unless stopped first.
 */
#include "bounded_run.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ombrel {

std::expected<ProcessOutput, std::string> runAndReadWithin(const std::vector<std::string>& argv,
                                                           std::chrono::milliseconds limit) {
  std::jthread deadline;
  auto run = runAndRead(argv, [&](int pid) {
    deadline = std::jthread([pid, limit](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any wake;
      std::unique_lock lock(m);
      // The predicate stays false, so a spurious wake-up cannot cut the wait short: only the limit
      // or a stop request does.
      wake.wait_for(lock, stop, limit, [] { return false; });
      if (!stop.stop_requested()) endProgram(pid);
    });
  });
  deadline = {};  // stopped and joined: the program has ended
  return run;
}

}  // namespace ombrel
