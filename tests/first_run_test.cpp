// A newcomer's first run, end to end, as docs/playing.md walks it: the starter
// script opens the real launcher on a copy of the demo installation under
// Xvfb, and key presses from xdotool build the game from a disc image and
// press Play, whereupon the starter script runs the stand-in game.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support.h"

namespace {

TEST(FirstRun, ChooseADiscBuildAndPlayThroughTheStarterScript) {
  test::TempDir dir;
  const std::string root = dir / "Varkona Zelthar";
  test::copyDemoRoot(root);
  const std::string disc = dir / "Disc 2.iso";
  // The file dialog has no backend here and a drop cannot be faked with
  // xdotool, so the disc comes from the settings file, as on a Steam Deck.
  test::chooseDisc(root, disc);

  // The build runs in a session of its own, out of the starter's group:
  // after a failure, nothing of this run may outlive the test.
  struct Reaper {
    const std::string& root;
    ~Reaper() {
      for (pid_t pid : test::processesMentioning(root)) kill(pid, SIGKILL);
    }
  } reaper{root};
  test::LauncherOnDisplay starter;
  ASSERT_TRUE(starter.start({LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh", "--from-the-shortcut"},
                            {"-SDL_VIDEO_DRIVER", "VARKONA_ROOT=" + root, "VARKONA_LAUNCHER=" LAUNCHER_EXE,
                             "DEMO_BUILD_SECONDS=3", "DEMO_UPDATE_SECONDS=0.3"}))
      << starter.child.err();

  // The Disc 2 ISO row is selected; the Build Game row is below it.
  ASSERT_TRUE(starter.keys({"Down", "Return"}));
  const std::string log = root + "/private/build.log";
  EXPECT_TRUE(test::waitUntil([&] { return test::readFile(log).find("[2/9] ") != std::string::npos; }, 60))
      << "the build did not start: " << test::readFile(log);
  EXPECT_TRUE(test::waitUntil([&] { return test::lastLine(test::readFile(log)) == "Build complete"; }, 90))
      << test::readFile(log);

  // F5 right at the end of the build may still meet "Build the game first"
  // until the launcher has seen the build end; press again until it hands over.
  int status = -1;
  const bool handedOver = test::waitUntil([&] {
    starter.keys({"F5"});
    return starter.ended(2, &status);
  }, 90);
  ASSERT_TRUE(handedOver) << starter.child.err();
  EXPECT_EQ(status, 0) << starter.child.err();

  const std::string out = starter.child.out();
  EXPECT_NE(out.find("here the real runner would start the game"), std::string::npos) << out;
  EXPECT_NE(out.find("built from: Disc 2.iso"), std::string::npos) << out;
  EXPECT_NE(out.find("arguments:  --from-the-shortcut"), std::string::npos) << out;
  EXPECT_NE(test::readFile(root + "/private/launcher.json").find("\"game_source\": \"" + disc + "\""),
            std::string::npos);
  EXPECT_TRUE(test::processesMentioning(root).empty()) << "a process of the run is still alive";
}

}  // namespace
