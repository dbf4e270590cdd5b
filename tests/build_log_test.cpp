// The build log's follower, as the build and a view of the log read it: what
// the polls hand over while the real file grows, is truncated, rewritten in
// place, replaced, removed or too long to read whole, and that a poll hands
// over a bounded share. The follower is the real helper program.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tasks/build_log.h"
#include "tests/support.h"

namespace {

void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

uint64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

class BuildLogTest : public test::TaskTest {
 protected:
  void TearDown() override {
    stopBuildLog(state);
    test::TaskTest::TearDown();
  }
  std::string log() { return root / "private/build.log"; }

  // The log as the polls have handed it over since its latest start, once
  // the follower has looked at the file after the call.
  struct Seen {
    bool restarted = false;
    size_t largestPoll = 0;
  };
  Seen catchUp() {
    Seen seen;
    const uint64_t since = monotonicNs();
    EXPECT_TRUE(test::waitUntil([&] {
      pollBuildLog(state);
      if (state.buildLog.restarted) view.clear();
      seen.restarted = seen.restarted || state.buildLog.restarted;
      seen.largestPoll = std::max(seen.largestPoll, state.buildLog.fresh.size());
      view += state.buildLog.fresh;
      return state.buildLog.lookNs >= since;
    }, 30)) << "the follower did not look again";
    return seen;
  }
  std::string view;
};

TEST_F(BuildLogTest, HandsOverWhatIsAppendedAndStartsOverOnAnotherLog) {
  test::writeFile(log(), "[1/9] Extracting\n");
  ASSERT_TRUE(startBuildLog(state));
  EXPECT_TRUE(catchUp().restarted) << "the first read is a start";
  EXPECT_EQ(view, "[1/9] Extracting\n");

  const std::string shortLog = "y\n";
  struct Case {
    const char* name;
    std::function<void()> change;
    bool restarted;
    std::string view;  // since the latest start
  };
  const Case cases[] = {
      {"appended", [&] { append(log(), "[2/9] Patching\n"); }, false,
       "[1/9] Extracting\n[2/9] Patching\n"},
      {"rewritten in place, longer", [&] { test::writeFile(log(), "[1/9] Unpacking the disc image\n[2/9]\n"); }, true,
       "[1/9] Unpacking the disc image\n[2/9]\n"},
      {"truncated", [&] { test::writeFile(log(), "x\n"); }, true, "x\n"},
      {"replaced by a file of the same size",
       [&] {
         test::writeFile(log() + ".new", shortLog);
         std::filesystem::rename(log() + ".new", log());
       },
       true, shortLog},
      {"appended again", [&] { append(log(), "more\n"); }, false, shortLog + "more\n"},
      {"removed, then made anew",
       [&] {
         unlink(log().c_str());
         catchUp();
         test::writeFile(log(), "z\n");
       },
       true, "z\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(catchUp().restarted, c.restarted);
    EXPECT_EQ(view, c.view);
    EXPECT_EQ(state.buildLog.offset, c.view.size());
    EXPECT_EQ(state.buildLog.skipped, 0u);
    EXPECT_EQ(state.buildLog.tail, c.view);
  }
}

// A log longer than 8 MiB is read from its last 8 MiB, a poll at a time.
TEST_F(BuildLogTest, ALongLogIsReadFromItsLastEightMebibytes) {
  const std::string line = "  [3/9] Building CXX object translated.cpp.o\n";
  std::string text;
  while (text.size() < (size_t{9} << 20)) text += line;
  text += "[9/9] Linking\n";
  test::writeFile(log(), text);
  ASSERT_TRUE(startBuildLog(state));
  const Seen seen = catchUp();
  EXPECT_TRUE(seen.restarted);
  EXPECT_EQ(state.buildLog.skipped, text.size() - (size_t{8} << 20));
  EXPECT_EQ(state.buildLog.offset, text.size());
  EXPECT_EQ(view, text.substr(state.buildLog.skipped));
  EXPECT_LE(seen.largestPoll, kLogBytesPerPoll);
  EXPECT_EQ(state.buildLog.tail, text.substr(text.size() - kLogTailBytes));
}

}  // namespace
