// What does not answer never holds the window: the installation root on a
// file system that stops answering while a build or an update check runs
// (tools/stuck_place passing a folder through until it hangs), and a zenity
// that never says its version. Frames keep coming, Cancel and quit act
// within a second, and the settings save fails with its usual line instead
// of holding the exit. A watchdog lets what hangs go after a while, so that
// code that waits on it fails these tests rather than hanging them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tasks/process.h"
#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Releases what hangs `seconds` from now, unless the object goes first.
struct Watchdog {
  Watchdog(std::function<void()> release, double seconds)
      : thread([this, release, seconds] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; })) release();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    wake.notify_all();
    thread.join();
  }
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
};

// The longest of the frames run for `seconds`.
double longestFrame(test::InProcessLauncher& app, double seconds) {
  double longest = 0;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    const Clock::time_point start = Clock::now();
    app.frame();
    longest = std::max(longest, secondsSince(start));
  }
  return longest;
}

// An installation whose root is `mount`, passed through from `backing`
// until it hangs. Its build writes a line to the log every 50 ms; its
// update check looks at the root as often. Both say when they have begun.
struct HangingRoot {
  HangingRoot() {
    test::chooseDisc(backing, dir / "Disc2.iso");
    test::writeFile(backing + "/build_game.sh",
                    "#!/bin/sh\ntouch '" + dir / "building" + "'\n"
                    "while :; do echo '[2/9] Patching'; sleep 0.05; done\n", true);
    test::writeFile(backing + "/VERSION", "1.3.0\n");
    test::writeFile(backing + "/tools/update.py",
                    "import os, time\nopen('" + dir / "checking" + "', 'w').close()\n"
                    "while True:\n    os.stat('" + mount + "/VERSION')\n    time.sleep(0.05)\n");
  }
  test::TempDir dir;
  std::string backing = dir / "backing", mount = dir / "root";
};

TEST(HungRoot, FramesGoOnAndCancelAndQuitActWithinASecond) {
  struct Case {
    const char* name;
    bool build;  // else the update check that starts with the launcher
  };
  for (const Case& c : {Case{"during a build", true}, Case{"during an update check", false}}) {
    SCOPED_TRACE(c.name);
    HangingRoot root;
    test::StuckPlace stuck(root.mount, test::StuckPlace::Blocks::EverythingOnceHung, root.backing);
    ASSERT_TRUE(stuck.mounted);
    Watchdog watchdog([&] { stuck.release(); }, 20);
    test::InProcessLauncher app(root.mount);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    if (c.build) {
      app.key(SDLK_DOWN);  // from the Disc 2 ISO row to Build Game
      app.key(SDLK_RETURN);
    }
    const std::string begun = root.dir / (c.build ? "building" : "checking");
    ASSERT_TRUE(test::waitUntil([&] {
      app.frame();
      return test::fileExists(begun);
    }, 30)) << app.state().status;
    longestFrame(app, 0.3);
    stuck.hang();

    EXPECT_LT(longestFrame(app, 1.5), 0.25) << "a frame waited on the root";
    if (c.build) {
      ASSERT_NE(app.state().buildProcess, nullptr);
      const Clock::time_point cancel = Clock::now();
      app.key(SDLK_RETURN);  // Build Game while it builds: Cancel
      app.frame();
      EXPECT_LT(secondsSince(cancel), 1.0);
      EXPECT_EQ(app.state().buildProcess, nullptr);
      EXPECT_EQ(app.state().status, "Build cancelled");
      EXPECT_LT(longestFrame(app, 0.5), 0.25);
    }
    const Clock::time_point quit = Clock::now();
    app.key(SDLK_ESCAPE);
    app.key(SDLK_ESCAPE);
    EXPECT_FALSE(app.frame());
    testing::internal::CaptureStderr();
    EXPECT_EQ(app.shutDown(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(secondsSince(quit), 1.0) << "the exit waited on the root";
    EXPECT_EQ(err, "launcher: cannot write " + root.mount + "/private/launcher.json\n");
    stuck.release();  // what was left behind in it ends now, and the launcher's end reaps it
  }
}

// The real executable, ended by the session while its root hangs.
TEST(HungRoot, SigtermDuringABuildEndsTheLauncherWithinASecond) {
  HangingRoot root;
  test::StuckPlace stuck(root.mount, test::StuckPlace::Blocks::EverythingOnceHung, root.backing);
  ASSERT_TRUE(stuck.mounted);
  Watchdog watchdog([&] { stuck.release(); }, 20);
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start(root.mount)) << launcher.child.err();
  ASSERT_TRUE(launcher.keys({"Down", "Return"}));
  ASSERT_TRUE(test::waitUntil([&] { return test::fileExists(root.dir / "building"); }, 30));
  stuck.hang();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Clock::time_point quit = Clock::now();
  ASSERT_EQ(kill(launcher.child.pid, SIGTERM), 0);
  int status = -1;
  EXPECT_TRUE(launcher.ended(LAUNCHER_SANITIZED ? 6 : 1, &status)) << "still running " << secondsSince(quit) << " s on";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.child.err(), "launcher: cannot write " + root.mount + "/private/launcher.json\n");
  stuck.release();
  launcher.ended(30, &status);
}

// The look for Steam (the launcher's Steam command, a child of its own) in
// a home on a share that has stopped answering: frames go on, and the exit
// lets the stuck child go instead of waiting for it.
TEST(HungHome, TheLookForSteamHoldsNeitherAFrameNorTheExit) {
  test::TempDir dir, root;
  const std::string backing = dir / "backing", home = dir / "home";
  test::makeDirs(backing + "/.local/share/Steam/userdata/22222");
  test::makeDirs(root / "private");
  test::writeFile(root / "varkona-zelthar.sh", "#!/bin/sh\n", true);  // what a Steam entry would run
  test::StuckPlace stuck(home, test::StuckPlace::Blocks::EverythingOnceHung, backing);
  ASSERT_TRUE(stuck.mounted);
  Watchdog watchdog([&] { stuck.release(); }, 20);
  test::ScopedEnv homeEnv("HOME", home.c_str());
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  app.state().steamHelper = LAUNCHER_EXE;
  stuck.hang();
  EXPECT_LT(longestFrame(app, 1.0), 0.25) << "a frame waited on the home";
  ASSERT_NE(app.state().steamProcess, nullptr) << "the look for Steam did not reach the home";
  const pid_t look = childProcessId(app.state().steamProcess);
  const Clock::time_point quit = Clock::now();
  app.key(SDLK_ESCAPE);
  app.key(SDLK_ESCAPE);
  EXPECT_FALSE(app.frame());
  EXPECT_EQ(app.shutDown(), 1);
  EXPECT_LT(secondsSince(quit), 1.0) << "the exit waited on the home";
  stuck.release();
  // Let go, it ends once the home answers; this process, its parent, reaps it.
  EXPECT_TRUE(test::waitUntil([&] { return waitpid(look, nullptr, WNOHANG) == look; }, 10));
}

// SDL asks zenity for its version before its first dialog and waits for the
// answer on the thread that asked; the launcher asks first, and a zenity
// that does not answer within 2 s counts as none: the disc search stands in.
TEST(UnansweringZenity, FramesGoOnAndTheDiscSearchStandsIn) {
  test::TempDir dir;
  const std::string home = dir / "home";
  test::writeFile(home + "/Downloads/Disc2.iso", "an image nearby");
  test::writeFile(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  test::ScopedEnv homeEnv("HOME", home.c_str()), configEnv("XDG_CONFIG_HOME", (home + "/.config").c_str());
  test::StandInZenity zenity;
  zenity.silenceVersion();
  test::TempDir root;
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  app.state().mediaParents = {};
  app.key(SDLK_RETURN);  // on the Disc 2 ISO row
  const Clock::time_point asked = Clock::now();
  double longest = 0;
  while (app.state().discPath.empty() && secondsSince(asked) < 30) longest = std::max(longest, longestFrame(app, 0.05));
  EXPECT_LT(longest, 0.25) << "a frame waited on zenity";
  EXPECT_EQ(app.state().discPath, home + "/Downloads/Disc2.iso") << app.state().status;
  EXPECT_GE(secondsSince(asked), 1.9) << "zenity had 2 s to answer";
  EXPECT_EQ(zenity.starts(), 0) << "a dialog opened";
}

}  // namespace
