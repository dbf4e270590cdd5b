// Child processes with real /bin/sh scripts in temporary roots: what a build
// script receives, exit codes, the descriptors children inherit, and
// stopping a build with everything it started. Every test ends with no
// zombie and no child of its own left running (hygiene.cpp checks).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "tests/support.h"

namespace {

class ChildProcessTest : public test::TaskTest {
 protected:
  void SetUp() override { state.discPath = "/discs/Disc 2.iso"; }
};

TEST_F(ChildProcessTest, DiscPathArrivesAsOneArgumentByteForByte) {
  root.buildScript(
      "printf '%s' \"$#\" > \"$root/argc\"\n"
      "printf '%s' \"$1\" > \"$root/arg1\"\n"
      "printf '%s|%s' \"$PYTHONUNBUFFERED\" \"$PYTHONIOENCODING\" > \"$root/env\"\n"
      "read line; printf '%s' \"$?\" > \"$root/stdin\"\n"
      "echo to-the-log; echo errors-too >&2\n");
  const std::string pwned = root / "pwned";
  const std::vector<std::string> discs = {
      "/home/deck/My Games/Disc 2 (EU).iso",
      "it's a \"quoted\" disc.iso",
      "$(touch " + pwned + ").iso",
      "`touch " + pwned + "`.iso",
      "-rf.iso",
      "--help",
      "; touch " + pwned + " #.xiso",
      "D\xC3\xBCsc \xE2\x9C\x93 \xFF\xFE.iso",  // UTF-8 and bytes that are not
      "line\nbreak\ttab*?.iso",
  };
  for (const std::string& disc : discs) {
    SCOPED_TRACE(disc);
    state.discPath = disc;
    startBuild(state, SDL_GetTicks());
    ASSERT_NE(state.buildProcess, nullptr) << state.status;
    ASSERT_TRUE(runBuildToEnd());
    EXPECT_EQ(test::readFile(root / "argc"), "1");
    EXPECT_EQ(test::readFile(root / "arg1"), disc);
    EXPECT_EQ(test::readFile(root / "env"), "1|utf-8");
    EXPECT_EQ(test::readFile(root / "stdin"), "1") << "standard input is /dev/null";
    EXPECT_EQ(test::readFile(root / "private/build.log"), "to-the-log\nerrors-too\n");
    EXPECT_FALSE(test::fileExists(pwned)) << "the disc path went through a shell";
  }
}

TEST_F(ChildProcessTest, BuildRunsAsLeaderOfItsOwnProcessGroup) {
  root.buildScript("touch \"$root/started\"\n" + test::kWaitForGate);
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr);
  ASSERT_TRUE(root.waitForFile("started"));
  EXPECT_GT(state.buildGroup, 0);
  EXPECT_EQ(getpgid(state.buildGroup), state.buildGroup);
  EXPECT_NE(getpgid(state.buildGroup), getpgrp());
  root.openGate();
  EXPECT_TRUE(runBuildToEnd());
}

TEST_F(ChildProcessTest, ExitCodes) {
  struct Case {
    const char* body;
    int code;
  };
  const Case cases[] = {
      {"exit 0\n", 0},
      {"exit 3\n", 3},
      {"exit 255\n", 255},
      {"kill -9 $$\n", -9},
      {"kill -TERM $$\n", -15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    root.buildScript(c.body);
    SDL_Process* child = startBuildChild(root / "private.log", root / "build_game.sh", "disc.iso");
    ASSERT_NE(child, nullptr);
    int code = 12345;
    ASSERT_TRUE(test::waitUntil([&] { return pollChild(child, &code); }, 60));
    EXPECT_EQ(code, c.code);
    SDL_DestroyProcess(child);
  }
}

TEST_F(ChildProcessTest, ChildrenInheritOnlyStandardDescriptors) {
  // A descriptor this process holds without close-on-exec, as a library or
  // the program that started the launcher might leave one.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GT(stray, 2);
  // The build script and the update interpreter each become `sleep`, whose
  // descriptors are then exactly the ones it was given.
  root.buildScript("exec sleep 60\n");
  test::writeFile(root / "private/venv/bin/python3", "#!/bin/sh\nexec sleep 60\n", true);
  state.versionPresent = true;
  startBuild(state, SDL_GetTicks());
  startUpdate(state, false);
  ASSERT_NE(state.buildProcess, nullptr);
  ASSERT_NE(state.updateProcess, nullptr);
  const pid_t update = childProcessId(state.updateProcess);

  for (pid_t pid : {static_cast<pid_t>(state.buildGroup), update}) {
    SCOPED_TRACE(pid);
    const std::string proc = "/proc/" + std::to_string(pid);
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(proc + "/comm") == "sleep\n"; }, 60));
    std::vector<std::string> fds;
    test::RunResult listing = test::runProgram({"ls", proc + "/fd"});
    for (size_t at = 0; at < listing.out.size();) {
      size_t end = listing.out.find('\n', at);
      fds.push_back(listing.out.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  }
  close(stray);
  stopTasks(state);
}

// The standard signals (1 to 31) a process ignores, from its "SigIgn:" mask,
// or -1 when there is none. glibc's own real-time signals are left out: its
// posix_spawn hands them to every child as ignored once the parent has a
// handler for them, and they are glibc's business alone.
int64_t ignoredSignals(const std::string& status) {
  const size_t at = status.find("SigIgn:\t");
  if (at == std::string::npos) return -1;
  return static_cast<int64_t>(std::stoull(status.substr(at + 8), nullptr, 16) & 0x7FFFFFFFu);
}

// An update check is started with pipes, which makes SDL ignore SIGPIPE in
// the whole process. A build started after it must still see SIGPIPE at its
// default, or `producer | head -n 1` in a build script never ends.
TEST_F(ChildProcessTest, BuildAfterUpdateCheckInheritsNoIgnoredSignals) {
  // SIGPIPE at its default here, whatever started the tests, and as it was afterwards.
  struct DefaultBrokenPipe {
    DefaultBrokenPipe() {
      struct sigaction byDefault = {};
      byDefault.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &byDefault, &previous);
    }
    ~DefaultBrokenPipe() { sigaction(SIGPIPE, &previous, nullptr); }
    struct sigaction previous;
  } defaultBrokenPipe;
  const int64_t launcherIgnores = ignoredSignals(test::readFile("/proc/self/status"));
  ASSERT_GE(launcherIgnores, 0);

  test::writeFile(root / "private/venv/bin/python3", "#!/bin/sh\necho 1.4.0\n", true);
  state.versionPresent = true;
  startUpdate(state, false);
  ASSERT_NE(state.updateProcess, nullptr) << state.status;
  ASSERT_TRUE(test::waitUntil([&] {
    pollUpdate(state);
    return state.updateProcess == nullptr;
  }, 60));
  EXPECT_EQ(state.availableVersion, "1.4.0");
  EXPECT_EQ(ignoredSignals(test::readFile("/proc/self/status")), launcherIgnores);

  root.buildScript(
      "grep SigIgn /proc/$$/status > \"$root/script-status\"\n"
      // A producer that goes on after a failed write: only SIGPIPE stops it.
      "(n=0; while [ $n -lt 100000 ]; do echo y; n=$((n+1)); done; touch \"$root/spun\")"
      " | head -n 1 > \"$root/piped\"\n");
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr) << state.status;
  const bool ended = runBuildToEnd().has_value();
  if (!ended) stopBuild(state);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ignoredSignals(test::readFile(root / "script-status")), launcherIgnores);
  EXPECT_EQ(test::readFile(root / "piped"), "y\n");
  EXPECT_FALSE(test::fileExists(root / "spun")) << "the producer outlived its reader";
}

TEST_F(ChildProcessTest, StopBuildEndsTheWholeGroup) {
  // Each script starts two more processes, notes every id and waits. The
  // group is sent SIGTERM and the script SIGKILL; what ignores SIGTERM must
  // be gone all the same.
  const std::string started = "echo $$ >> \"$root/pids\"; touch \"$root/started\"; wait\n";
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"children that end on SIGTERM",
       "sleep 300 & echo $! >> \"$root/pids\"\n"
       "sh -c 'sleep 300' & echo $! >> \"$root/pids\"\n" + started},
      {"a child that ignores SIGTERM",
       "sleep 300 & echo $! >> \"$root/pids\"\n"
       "sh -c \"trap '' TERM; sleep 300; :\" & echo $! >> \"$root/pids\"\n" + started},
      {"a script that ignores SIGTERM, and so its children",
       "trap '' TERM\n"
       "sleep 300 & echo $! >> \"$root/pids\"\n"
       "sh -c 'sleep 300; :' & echo $! >> \"$root/pids\"\n" + started},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((root / "pids").c_str());
    unlink((root / "started").c_str());
    root.buildScript(c.body);
    startBuild(state, SDL_GetTicks());
    ASSERT_NE(state.buildProcess, nullptr);
    ASSERT_TRUE(root.waitForFile("started"));
    const std::vector<pid_t> pids = test::readPids(root / "pids");
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t pid : pids) EXPECT_EQ(getpgid(pid), state.buildGroup);

    state.status = "Build cancelled";  // the caller's message stays
    state.quitArmed = true;
    const int32_t group = state.buildGroup;
    stopBuild(state);
    EXPECT_EQ(state.buildProcess, nullptr);
    EXPECT_EQ(state.buildProgress, "");
    EXPECT_FALSE(state.quitArmed);
    EXPECT_EQ(state.buildGroup, group);
    EXPECT_EQ(state.status, "Build cancelled");
    EXPECT_TRUE(test::waitUntil([&] { return test::groupMembers(group).empty(); }, 30))
        << test::groupMembers(group).size() << " processes of the build's group still run";
    for (pid_t pid : test::groupMembers(group)) kill(pid, SIGKILL);
  }
}

TEST_F(ChildProcessTest, StopBuildWithoutGroupKillsOnlyTheScript) {
  root.buildScript(
      "sleep 300 & echo $! > \"$root/pids\"\n"
      "touch \"$root/started\"; wait\n");
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr);
  ASSERT_TRUE(root.waitForFile("started"));
  const std::vector<pid_t> pids = test::readPids(root / "pids");
  ASSERT_EQ(pids.size(), 1u);

  state.buildGroup = 0;
  stopBuild(state);
  EXPECT_EQ(state.buildProcess, nullptr);
  EXPECT_TRUE(test::children().empty()) << "the script is killed and reaped";
  EXPECT_TRUE(test::running(pids[0])) << "no group signal was sent";
  kill(pids[0], SIGKILL);
}

TEST_F(ChildProcessTest, GroupSignalCommandArguments) {
  // A `kill` found first on PATH records how it was called, and signals nothing.
  test::writeFile(root / "bin/kill", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + root.path + "/kill-args\"\n",
                  true);
  root.buildScript("exec sleep 300\n");
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr);
  const std::string path = root / "bin:" + SDL_getenv_unsafe("PATH");
  {
    test::ScopedEnv fakeKill("PATH", path.c_str());
    stopBuild(state);
  }
  EXPECT_EQ(test::readFile(root / "kill-args"), "-TERM\n--\n-" + std::to_string(state.buildGroup) + "\n");
  EXPECT_EQ(state.buildProcess, nullptr) << "the script is force-killed all the same";
}

TEST_F(ChildProcessTest, StopBuildWithNothingRunningChangesNothing) {
  state.status = "Choose your Disc 2 ISO first";
  state.buildProgress = "left as it was";
  state.quitArmed = true;
  state.buildGroup = 4321;
  stopBuild(state);
  EXPECT_EQ(state.status, "Choose your Disc 2 ISO first");
  EXPECT_EQ(state.buildProgress, "left as it was");
  EXPECT_TRUE(state.quitArmed);
  EXPECT_TRUE(test::children().empty()) << "no kill command was started";
}

TEST_F(ChildProcessTest, StopTasksEndsBuildAndUpdateCheck) {
  root.buildScript("touch \"$root/started\"; exec sleep 300\n");
  test::writeFile(root / "private/venv/bin/python3", "#!/bin/sh\nexec sleep 300\n", true);
  state.versionPresent = true;
  startBuild(state, SDL_GetTicks());
  startUpdate(state, true);
  ASSERT_NE(state.buildProcess, nullptr);
  ASSERT_NE(state.updateProcess, nullptr);
  ASSERT_TRUE(root.waitForFile("started"));
  stopTasks(state);
  EXPECT_EQ(state.buildProcess, nullptr);
  EXPECT_EQ(state.updateProcess, nullptr);
  EXPECT_FALSE(state.updateInstalling);
  EXPECT_EQ(state.status, "") << "shutdown shows no message";
  EXPECT_TRUE(test::children().empty()) << "both are killed and reaped";
}

}  // namespace
