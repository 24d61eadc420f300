// The host's thread sets: tasks that ended are dropped, the rest are stopped and joined, and a
// wait on a started program ends when the process stops waiting.
#include "owned_threads.h"
#include "platform.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>

using namespace ombrel;

// A task that returns leaves the set by itself, so waitIdle() succeeds without any stop being
// asked for.
TEST(OwnedThreads, EndedTasksLeaveAndTheRestAreStoppedAndJoined) {
  std::atomic<int> stopped{0};
  OwnedThreads threads;
  ASSERT_TRUE(threads.start([](std::stop_token) {}));
  EXPECT_TRUE(threads.waitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(threads.running(), 0u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start([&](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate stays false, so a stop request is what ends this wait. The counter can reach
      // 3 only if stopAndJoin() both asks every task to stop and waits for it to finish.
      cv.wait(lock, stop, [] { return false; });
      ++stopped;
    }));
  }
  EXPECT_EQ(threads.running(), 3u);
  EXPECT_FALSE(threads.waitIdle(std::chrono::milliseconds(1)));
  threads.stopAndJoin();
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_FALSE(threads.start([](std::stop_token) {})) << "a stopped set takes no more tasks";
}

// True means the child ended and has been reaped, so the waitpid below finds no such child. False
// means the pipe became readable first; the child is then left running, and the caller still has
// to end and reap it, as done here.
TEST(OwnedThreads, ChildWaitEndsWithTheChildOrTheWake) {
  int wake[2];
  ASSERT_TRUE(platform::closeOnExecPipe(wake));
  pid_t quick = ::fork();
  if (quick == 0) ::_exit(0);
  EXPECT_TRUE(platform::waitChildOrWake(quick, wake[0]));
  EXPECT_EQ(::waitpid(quick, nullptr, WNOHANG), -1) << "the child was reaped";

  pid_t lasting = ::fork();
  if (lasting == 0) {
    ::pause();
    ::_exit(0);
  }
  auto waited = std::async(std::launch::async, [&] { return platform::waitChildOrWake(lasting, wake[0]); });
  // The byte may be written before the other thread starts to wait. It stays in the pipe until
  // read, so the result is the same either way.
  char byte = 1;
  ASSERT_EQ(::write(wake[1], &byte, 1), 1);
  EXPECT_FALSE(waited.get()) << "woken while the child runs";
  ::kill(lasting, SIGKILL);
  ::waitpid(lasting, nullptr, 0);
  ::close(wake[0]);
  ::close(wake[1]);
}
