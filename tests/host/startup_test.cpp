// The command line and the watchdog's decision, without a server.
#include <gtest/gtest.h>

#include "app.h"
#include "startup.h"

namespace ombrel {

TEST(CommandLine, SplitsFlagsAndPaths) {
  // One row holds the arguments, the four expected flags, the expected paths and whether an error
  // text is expected.
  struct Case {
    std::vector<std::string> args;
    bool uninstall, quiet, help, version;
    std::vector<std::string> paths;
    bool error;
  } cases[] = {
      {{}, false, false, false, false, {}, false},
      {{"a.pub", "/x/b.pub"}, false, false, false, false, {"/home/u/a.pub", "/x/b.pub"}, false},
      {{"--UNINSTALL"}, true, false, false, false, {}, false},
      {{"x.pub", "--Quiet", "--uninstall"}, true, true, false, false, {"/home/u/x.pub"}, false},
      {{"--quiet"}, false, true, false, false, {}, false},  // the caller ignores quiet without uninstall
      {{"-h", "--Version"}, false, false, true, true, {}, false},
      {{"--other", "a.pub"}, false, false, false, false, {"/home/u/a.pub"}, true},
      {{"-single.pub"}, false, false, false, false, {}, true},
      {{"--out=x", "a.pub"}, false, false, false, false, {"/home/u/a.pub"}, true},
      {{"--", "-single.pub", "--help"}, false, false, false, false, {"/home/u/-single.pub", "/home/u/--help"}, false},
      {{"../d/./e.pub", "f/"}, false, false, false, false, {"/home/d/e.pub", "/home/u/f"}, false},
      {{""}, false, false, false, false, {}, true},
  };
  // An error does not stop the parsing: "--other" followed by "a.pub" gives both an error and the
  // path. After "--" everything is a path, even "--help".
  for (const auto& c : cases) {
    auto line = parseCommandLine(c.args, "/home/u");
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.uninstall, c.uninstall) << what;
    EXPECT_EQ(line.quiet, c.quiet) << what;
    EXPECT_EQ(line.help, c.help) << what;
    EXPECT_EQ(line.version, c.version) << what;
    // Relative paths are joined to the working folder and then cleaned: "../d/./e.pub" under
    // /home/u becomes /home/d/e.pub.
    EXPECT_EQ(line.paths, c.paths) << what;
    EXPECT_EQ(!line.error.empty(), c.error) << what << ": " << line.error;
  }
  // A request for help counts wherever it stands among the options, in either case, but after "--"
  // it is a file name.
  EXPECT_TRUE(asksForHelp({"--convert=pdf", "--HELP"}));
  EXPECT_FALSE(asksForHelp({"--", "-h"}));
}

TEST(CommandLine, RelativePathsNeedAWorkingFolder) {
  // Without a working folder "a.pub" cannot be made absolute: it is left out with an error, while
  // the absolute path is still taken.
  auto line = parseCommandLine({"a.pub", "/b.pub"}, "");
  EXPECT_EQ(line.paths, std::vector<std::string>{"/b.pub"});
  EXPECT_FALSE(line.error.empty());
}

TEST(BaseName, TakesTheLastElement) {
  EXPECT_EQ(baseName("/a/b.pub"), "b.pub");
  EXPECT_EQ(baseName("/a/b/"), "b");
  EXPECT_EQ(baseName("b.pub"), "b.pub");
  EXPECT_EQ(baseName("/"), "/");
  EXPECT_EQ(baseName(""), ".");
}

TEST(FolderOf, TakesWhatComesBeforeTheLastElement) {
  EXPECT_EQ(folderOf("/a/b/c.pdf"), "/a/b");
  // The slash stays when it is all that is left, so the folder of a top-level file is "/" and not
  // an empty string.
  EXPECT_EQ(folderOf("/b.pub"), "/");
  EXPECT_EQ(folderOf("b.pub"), ".");
}

// Each test gets a fresh App and passes the time in itself, so minutes of silence are checked
// without sleeping. watchdogCheck answers true when nothing is left to wait for.
class Watchdog : public ::testing::Test {
protected:
  App app;
  TimePoint t0 = Clock::now();
  static constexpr auto s = [](int n) { return std::chrono::seconds(n); };
};

TEST_F(Watchdog, WaitsForALaunchedWindow) {
  // The deadline itself still belongs to the wait: 90 is false, 91 is true.
  app.pending = t0 + s(90);
  EXPECT_FALSE(app.watchdogCheck(t0 + s(89)));
  EXPECT_FALSE(app.watchdogCheck(t0 + s(90)));
  EXPECT_TRUE(app.watchdogCheck(t0 + s(91)));
}

TEST_F(Watchdog, GoodbyeGraceOnlyCountsOnceAWindowWasSeen) {
  app.seen = true;
  app.lastBye = t0;
  EXPECT_FALSE(app.watchdogCheck(t0 + s(5)));
  EXPECT_TRUE(app.watchdogCheck(t0 + s(6)));
  // With no window seen, the goodbye at t0 gives no grace: one second later the answer is already
  // true.
  app.seen = false;
  EXPECT_TRUE(app.watchdogCheck(t0 + s(1)));
}

TEST_F(Watchdog, DropsSilentWindowsAfter180Seconds) {
  app.seen = true;
  // Each window has its own limit, counted from its last sign of life: w1 survives second 180 and
  // is dropped at 181, w2 (100 + 180) lasts until 280.
  app.windows["w1"] = t0;
  app.windows["w2"] = t0 + s(100);
  EXPECT_FALSE(app.watchdogCheck(t0 + s(180)));
  EXPECT_EQ(app.windows.size(), 2u);
  EXPECT_FALSE(app.watchdogCheck(t0 + s(181)));
  EXPECT_EQ(app.windows.count("w1"), 0u);
  EXPECT_TRUE(app.watchdogCheck(t0 + s(281)));  // the last one gone, no goodbye ever
  EXPECT_TRUE(app.windows.empty());
}

TEST_F(Watchdog, AReloadWithinTheGraceKeepsTheHost) {
  app.heartbeat("w1", t0);
  app.goodbye("w1", t0 + s(1));
  app.heartbeat("w2", t0 + s(2));  // the reloaded page, under a new id
  // The goodbye is 8 s old, longer than the grace, but w2 is open and that alone keeps the host.
  EXPECT_FALSE(app.watchdogCheck(t0 + s(9)));
  app.goodbye("w2", t0 + s(10));
  app.goodbye("never-seen", t0 + s(13));  // a goodbye for an unseen id restarts the grace
  // Only 4 s after the latest goodbye; counted from w2's own goodbye it would be 7 s and the
  // answer true.
  EXPECT_FALSE(app.watchdogCheck(t0 + s(17)));
  EXPECT_TRUE(app.watchdogCheck(t0 + s(19)));
}

TEST_F(Watchdog, AHeartbeatWithoutIdChangesNothingAndALaunchedWindowIsAwaited) {
  app.heartbeat("w1", t0);
  app.pending = t0 + s(90);  // a new window launched
  // The empty id must neither register a window nor end the wait for the launched one.
  app.heartbeat("", t0 + s(1));
  EXPECT_TRUE(app.windows.contains("w1"));
  EXPECT_FALSE(app.pending == TimePoint{});
  app.goodbye("w1", t0 + s(1));
  // No window is left and the grace ended 7 s after the goodbye, so only the pending launch holds
  // the answer at false.
  EXPECT_FALSE(app.watchdogCheck(t0 + s(8)));
  app.heartbeat("w2", t0 + s(9));  // its first heartbeat ends the wait
  EXPECT_TRUE(app.pending == TimePoint{});
  app.goodbye("w2", t0 + s(9));
  // Six seconds after the last goodbye; had the wait not been cleared, it would have held until
  // second 90.
  EXPECT_TRUE(app.watchdogCheck(t0 + s(15)));
}

TEST_F(Watchdog, KeepsSilentWindowsWhileTheServerTurnsConnectionsAway) {
  app.heartbeat("w1", t0);
  app.connectionTurnedAway(t0 + s(170));  // its heartbeats may have been refused
  // w1 has been silent for 300 s, but the silence counts from the refusal at 170, so it may last
  // until 350.
  EXPECT_FALSE(app.watchdogCheck(t0 + s(300)));
  EXPECT_TRUE(app.windows.contains("w1"));
  EXPECT_FALSE(app.watchdogCheck(t0 + s(350)));
  EXPECT_TRUE(app.watchdogCheck(t0 + s(351)));  // no room lacked for 180 s: gone
}

TEST(StopSignalTest, FiresOnceFromAnyThread) {
  StopSignal signal;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { signal.fire(); });
  signal.wait();
  // wait() can return while other threads are still inside fire(), so they are joined before
  // signal goes away; destroying an unjoined std::thread would also end the program.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(signal.fired());
  signal.fire();  // later calls change nothing
  // The signal stays fired: a second wait returns at once instead of hanging the test.
  signal.wait();
}

}  // namespace ombrel
