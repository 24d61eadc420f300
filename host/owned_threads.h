// A set of threads that its owner joins: each runs one task to its end, the ones that ended are
// joined and dropped as new ones start, and the set asks the rest to stop and joins them when it
// goes. For work that comes and goes (connections, waits on started programs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace ombrel {

class OwnedThreads {
public:
  OwnedThreads() = default;
  ~OwnedThreads() { stopAndJoin(); }
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs `task` on a thread of the set; its stop token is set by stopAndJoin(). False when no
  // thread could be started (the task was not run) or the set is stopping.
  bool start(std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    reapLocked();
    auto entry = threads_.emplace(threads_.end());
    try {
      entry->thread = std::jthread([this, entry, task = std::move(task)](std::stop_token stop) {
        task(stop);
        std::lock_guard lock(mu_);
        entry->done = true;
        ++ended_;
        changed_.notify_all();
      });
    } catch (const std::system_error&) {
      threads_.erase(entry);
      return false;
    }
    return true;
  }

  // Threads whose task has not ended.
  std::size_t running() {
    std::lock_guard lock(mu_);
    return threads_.size() - ended_;
  }

  // Waits until every task has ended or `limit` has passed; true when none runs.
  bool waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [this] { return threads_.size() == ended_; });
  }

  // Refuses new tasks, asks every running one to stop and joins them all.
  void stopAndJoin() {
    std::list<Entry> all;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (auto& e : threads_) e.thread.request_stop();
    }
    // Joined without the lock, which a task takes as it ends.
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (threads_.empty()) break;
        all.splice(all.end(), threads_);
      }
      for (auto& e : all) e.thread.join();
      std::lock_guard lock(mu_);
      for (auto& e : all) ended_ -= e.done ? 1 : 0;
      all.clear();
    }
  }

private:
  struct Entry {
    std::jthread thread;
    bool done = false;  // under mu_: its task has ended (the thread is about to)
  };

  void reapLocked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();  // returns at once: it only had to release the lock
      --ended_;
      it = threads_.erase(it);
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::list<Entry> threads_;
  std::size_t ended_ = 0;  // entries of threads_ whose task has ended
  bool stopping_ = false;
};

}  // namespace ombrel
