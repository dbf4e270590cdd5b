// The real launcher at the edges of a player's session: another program
// holding the settings folder's lock at quit, the X server going away under
// it, and descriptors it inherited where the open-file limit is low. Each
// time the settings survive and nothing hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether another process holds the folder's lock.
bool lockedByOther(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Keys a player presses to change one setting: Q goes back from the Game
// page to Updates, Down selects Check at Startup, Return switches it off.
const std::vector<std::string> kSwitchOffCheckAtStartup = {"q", "Down", "Return"};
// The file that change leaves, on the 800-line screen of LauncherOnDisplay.
std::string changedSettingsFile() { return test::freshSettingsFile(720, {{"checkUpdates", "false"}}); }

// Enough for a key press sent to be read and handled by the frame loop,
// whatever pace it runs at: nothing the test can see tells when it was.
void letTheLoopCatchUp() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

TEST(SettingsLock, QuitWhileAnotherProgramHoldsTheLockEndsWithinThreeSecondsAndSaves) {
  test::TempDir root;
  test::makeDirs(root / "private");
  test::Spawned holder = test::spawnProgram({"flock", root / "private", "sleep", "25"});
  ASSERT_TRUE(test::waitUntil([&] { return lockedByOther(root / "private"); }, 30)) << holder.err();

  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();
  ASSERT_TRUE(launcher.keys(kSwitchOffCheckAtStartup));
  const Clock::time_point quit = Clock::now();
  ASSERT_TRUE(launcher.keys({"Escape", "Escape"}));
  // Sanitizers add their own work at exit (LSan's leak check) on top.
  const double limit = LAUNCHER_SANITIZED ? 6 : 3;
  int status = -1;
  EXPECT_TRUE(launcher.ended(limit, &status)) << "still running " << secondsSince(quit) << " s after the quit";
  EXPECT_LT(secondsSince(quit), limit);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test::readFile(root / "private/launcher.json"), changedSettingsFile());
  EXPECT_FALSE(test::fileExists(root / "private/launcher.json.tmp"));
  EXPECT_TRUE(lockedByOther(root / "private")) << "the other program's lock is its own to give up";
}

// Xlib ends the process itself when the connection breaks (Xvfb killed here;
// gamescope ending, or Steam leaving Game Mode, on a Steam Deck): the
// settings are written all the same, and a build under way is stopped, as
// at a quit.
TEST(LostDisplay, XServerKilledStillSavesTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool building;
  };
  const Case cases[] = {
      {"a setting changed", kSwitchOffCheckAtStartup, false},
      {"a build running", {"Down", "Return"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptRoot root;
    test::makeDirs(root / "private");
    const std::string expected = c.building ? test::prepareEndlessBuild(root) : changedSettingsFile();
    test::LauncherOnDisplay launcher;
    ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();
    ASSERT_TRUE(launcher.keys(c.keys));
    if (c.building) {
      ASSERT_TRUE(root.waitForFile("build.pid")) << "the build did not start";
    }
    letTheLoopCatchUp();
    ASSERT_TRUE(launcher.x.stop(SIGKILL));
    int status = -1;
    ASSERT_TRUE(launcher.ended(30, &status)) << launcher.child.err();
    EXPECT_EQ(status, 1) << launcher.child.err();
    EXPECT_EQ(test::readFile(root / "private/launcher.json"), expected) << launcher.child.err();
    EXPECT_EQ(launcher.child.err().find("launcher: "), std::string::npos) << launcher.child.err();
    for (pid_t build : test::readPids(root / "build.pid"))
      EXPECT_TRUE(test::waitUntil([&] { return !test::running(build); }, 30)) << "the build still runs";
  }
}

// The open-file limit a player's shell or a game store set low, and a
// descriptor above it that the launcher was given: the demo's build and its
// update check start all the same, and neither inherits that descriptor.
TEST(InheritedDescriptors, AboveTheSoftLimitTheBuildAndTheUpdateCheckStart) {
  test::TempDir dir;
  const std::string root = dir / "root";
  test::copyDemoRoot(root);
  const std::string disc = dir / "Disc2.iso";
  test::chooseDisc(root, disc);
  // The update check runs through the installation's own interpreter, which
  // notes the descriptors it was started with.
  test::writeFile(root + "/private/venv/bin/python3",
                  "#!/bin/sh\nls /proc/$$/fd > '" + root + "/private/update-fds'\nexec python3 \"$@\"\n", true);

  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start({"bash", "-c", "exec 251</dev/null && ulimit -Sn 64 && exec \"$0\" \"$1\"",
                              LAUNCHER_EXE, root},
                             {"SDL_VIDEO_DRIVER=x11", "DEMO_BUILD_SECONDS=4"}))
      << launcher.child.err();
  EXPECT_TRUE(test::waitUntil([&] { return !test::readFile(root + "/private/update-fds").empty(); }, 60))
      << "the update check did not start";
  EXPECT_EQ(("\n" + test::readFile(root + "/private/update-fds")).find("\n251\n"), std::string::npos);

  // The image is chosen already: Down to Build Game, Return to build.
  ASSERT_TRUE(launcher.keys({"Down", "Return"}));
  const std::string log = root + "/private/build.log";
  ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(log).empty(); }, 60)) << "the build did not start";
  for (pid_t build : test::processesMentioning(root + "/build_game.sh"))
    EXPECT_FALSE(test::fileExists("/proc/" + std::to_string(build) + "/fd/251")) << "the build inherited it";
  EXPECT_TRUE(test::waitUntil([&] { return test::processesMentioning(root + "/build_game.sh").empty(); }, 90));
  EXPECT_EQ(test::lastLine(test::readFile(log)), "Build complete");
  letTheLoopCatchUp();  // a quit while the build runs would only be asked about
  ASSERT_TRUE(launcher.keys({"Escape", "Escape"}));
  int status = -1;
  ASSERT_TRUE(launcher.ended(60, &status)) << launcher.child.err();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.child.err(), "");
}

}  // namespace
