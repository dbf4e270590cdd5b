// The build links, and the test support tells what the other tests rely on
// it to tell: a zombie has ended but is still a child until it is waited
// for, and a spawned child goes with its process group and its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

TEST(Smoke, TempDirAndFiles) {
  test::TempDir dir;
  test::writeFile(dir / "a/b.txt", "x");
  EXPECT_EQ(test::readFile(dir / "a/b.txt"), "x");
  EXPECT_EQ(test::runProgram({"/bin/sh", "-c", "echo hi; exit 3"}).status, 3);
}

TEST(Smoke, AZombieIsNoLongerRunningButStillAChild) {
  test::Spawned child = test::spawnProgram({"true"});
  const pid_t pid = child.pid;
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(test::waitUntil([&] { return !test::running(pid); }, 30));
  EXPECT_EQ(test::children(), std::vector<pid_t>{pid}) << "ended, not yet waited for";
  EXPECT_EQ(test::waitProgram(child, 30), 0);
  EXPECT_TRUE(test::children().empty());
}

TEST(Smoke, ASpawnedChildGoesWithItsGroupAndItsFiles) {
  test::Spawned shell = test::spawnProgram({"/bin/sh", "-c", "sleep 300 & echo $!; wait"});
  ASSERT_TRUE(test::waitUntil([&] { return !test::readPids(shell.outPath).empty(); }, 30));
  const pid_t sleeper = test::readPids(shell.outPath)[0];
  const std::string out = shell.outPath, err = shell.errPath;
  EXPECT_TRUE(test::running(sleeper));
  { test::Spawned owner = std::move(shell); }
  EXPECT_TRUE(test::waitUntil([&] { return !test::running(sleeper); }, 30)) << "the group was not killed";
  EXPECT_TRUE(test::children().empty());
  EXPECT_FALSE(test::fileExists(out));
  EXPECT_FALSE(test::fileExists(err));
}
