// A newcomer's first run, end to end, as the README walks it: the starter
// script opens the real launcher on a copy of the demo installation under
// Xvfb, and key presses from xdotool build the game from a disc image and
// press Play, whereupon the starter script runs the stand-in game.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or `seconds` have passed.
template <typename Done>
bool waitFor(double seconds, Done done) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Processes whose command line mentions `text`, from /proc; with `kill`,
// they are sent SIGKILL as well.
int processesMentioning(const std::string& text, bool kill = false) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = test::readFile(entry.path().string() + "/cmdline");
    const pid_t pid = std::stoi(name);
    if (pid == getpid() || cmdline.find(text) == std::string::npos) continue;
    ++found;
    if (kill) ::kill(pid, SIGKILL);
  }
  return found;
}

TEST(FirstRun, ChooseADiscBuildAndPlayThroughTheStarterScript) {
  test::Xvfb x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  test::TempDir dir;
  const std::string root = dir / "Varkona Zelthar";
  test::copyDemoRoot(root);
  const std::string disc = dir / "Disc 2.iso";
  test::writeFile(disc, "stand-in disc");
  // The file dialog has no backend here and a drop cannot be faked with
  // xdotool, so the disc comes from the settings file, as on a Steam Deck.
  test::writeFile(root + "/private/launcher.json", "{\n  \"game_source\": \"" + disc + "\"\n}\n");

  test::Spawned starter = test::spawnProgram(
      {LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh", "--from-the-shortcut"},
      {"DISPLAY=" + x.display, "-SDL_VIDEO_DRIVER", "VARKONA_ROOT=" + root, "VARKONA_LAUNCHER=" LAUNCHER_EXE,
       "DEMO_BUILD_SECONDS=3", "DEMO_UPDATE_SECONDS=0.3"});
  ASSERT_GT(starter.pid, 0);
  // Whatever happens below, nothing this test started outlives it.
  struct Reaper {
    test::Spawned& child;
    const std::string& root;
    ~Reaper() {
      if (child.pid > 0) test::waitProgram(child, 0);
      processesMentioning(root, true);  // a build in its own session, after a failure
      unlink(child.outPath.c_str());
      unlink(child.errPath.c_str());
    }
  } reaper{starter, root};

  const std::string window = test::waitForWindow(x.display, "Varkona Zelthar", 90);
  ASSERT_FALSE(window.empty()) << test::readFile(starter.errPath);
  ASSERT_EQ(test::xdotool(x.display, {"windowfocus", "--sync", window}), 0);

  // The Disc 2 ISO row is selected; the Build Game row is below it.
  ASSERT_EQ(test::xdotool(x.display, {"key", "Down", "Return"}), 0);
  const std::string log = root + "/private/build.log";
  EXPECT_TRUE(waitFor(60, [&] { return test::readFile(log).find("[2/9] ") != std::string::npos; }))
      << "the build did not start: " << test::readFile(log);
  EXPECT_TRUE(waitFor(90, [&] { return test::lastLine(test::readFile(log)) == "Build complete"; }))
      << test::readFile(log);

  // F5 right at the end of the build may still meet "Build the game first"
  // until the launcher has seen the build end; press again until it hands over.
  bool handedOver = waitFor(90, [&] {
    test::xdotool(x.display, {"key", "F5"});
    return waitFor(2, [&] { return !test::stillRunning(starter.pid); });
  });
  ASSERT_TRUE(handedOver) << test::readFile(starter.errPath);
  EXPECT_EQ(test::waitProgram(starter, 30), 0) << test::readFile(starter.errPath);

  const std::string out = test::readFile(starter.outPath);
  EXPECT_NE(out.find("here the real runner would start the game"), std::string::npos) << out;
  EXPECT_NE(out.find("built from: Disc 2.iso"), std::string::npos) << out;
  EXPECT_NE(out.find("arguments:  --from-the-shortcut"), std::string::npos) << out;
  EXPECT_NE(test::readFile(root + "/private/launcher.json").find("\"game_source\": \"" + disc + "\""),
            std::string::npos);
  EXPECT_EQ(processesMentioning(root), 0) << "a process of the run is still alive";
}

}  // namespace
