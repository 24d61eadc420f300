// The command line and the watchdog's decision, without a server.
#include <gtest/gtest.h>

#include "app.h"
#include "startup.h"

namespace ombrel {

TEST(CommandLine, SplitsFlagsAndPaths) {
  struct Case {
    std::vector<std::string> args;
    bool uninstall, quiet;
    std::vector<std::string> paths;
  } cases[] = {
      {{}, false, false, {}},
      {{"a.pub", "/x/b.pub"}, false, false, {"/home/u/a.pub", "/x/b.pub"}},
      {{"--UNINSTALL"}, true, false, {}},
      {{"x.pub", "--Quiet", "--uninstall"}, true, true, {"/home/u/x.pub"}},
      {{"--quiet"}, false, true, {}},  // the caller ignores quiet without uninstall
      {{"--other", "-single.pub"}, false, false, {"/home/u/-single.pub"}},
      {{"../d/./e.pub", "f/"}, false, false, {"/home/d/e.pub", "/home/u/f"}},
      {{""}, false, false, {}},
  };
  for (const auto& c : cases) {
    auto line = parseCommandLine(c.args, "/home/u");
    EXPECT_EQ(line.uninstall, c.uninstall);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.paths, c.paths);
  }
}

TEST(CommandLine, RelativePathsNeedAWorkingFolder) {
  EXPECT_EQ(parseCommandLine({"a.pub", "/b.pub"}, "").paths, std::vector<std::string>{"/b.pub"});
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
  EXPECT_EQ(folderOf("/b.pub"), "/");
  EXPECT_EQ(folderOf("b.pub"), ".");
}

class Watchdog : public ::testing::Test {
protected:
  App app;
  TimePoint t0 = Clock::now();
  static constexpr auto s = [](int n) { return std::chrono::seconds(n); };
};

TEST_F(Watchdog, WaitsForALaunchedWindow) {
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
  app.seen = false;
  EXPECT_TRUE(app.watchdogCheck(t0 + s(1)));
}

TEST_F(Watchdog, DropsSilentWindowsAfter180Seconds) {
  app.seen = true;
  app.windows["w1"] = t0;
  app.windows["w2"] = t0 + s(100);
  EXPECT_FALSE(app.watchdogCheck(t0 + s(180)));
  EXPECT_EQ(app.windows.size(), 2u);
  EXPECT_FALSE(app.watchdogCheck(t0 + s(181)));
  EXPECT_EQ(app.windows.count("w1"), 0u);
  EXPECT_TRUE(app.watchdogCheck(t0 + s(281)));  // the last one gone, no goodbye ever
  EXPECT_TRUE(app.windows.empty());
}

TEST(StopSignalTest, FiresOnceFromAnyThread) {
  StopSignal signal;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { signal.fire(); });
  signal.wait();
  for (auto& t : threads) t.join();
  EXPECT_TRUE(signal.fired());
  signal.fire();  // later calls change nothing
  signal.wait();
}

}  // namespace ombrel
