// The real launcher on a real X server (Xvfb), driven by real key presses
// from xdotool: the player changes a setting with the keyboard and quits
// with Escape twice, and the settings file holds the change.
#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace {

TEST(KeyboardEndToEnd, ChangeASettingAndQuitWithEscapeTwice) {
  test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
  test::TempDir root;
  test::makeDirs(root / "private");
  test::Spawned launcher =
      test::spawnProgram({LAUNCHER_EXE, root.path}, {"DISPLAY=" + xvfb.display, "SDL_VIDEO_DRIVER=x11"});
  ASSERT_GT(launcher.pid, 0);
  std::string window = test::waitForWindow(xvfb.display, "Varkona Zelthar", 60);
  if (window.empty()) test::waitProgram(launcher, 1);
  ASSERT_FALSE(window.empty()) << test::readFile(launcher.errPath);
  ASSERT_EQ(test::xdotool(xvfb.display, {"windowfocus", "--sync", window}), 0);

  // Q: back a page from Game to Updates. Down: Check at Startup. Return:
  // switch it off. Escape: to the page list. Escape: quit.
  ASSERT_EQ(test::xdotool(xvfb.display, {"key", "--delay", "50", "q", "Down", "Return", "Escape", "Escape"}), 0);
  EXPECT_EQ(test::waitProgram(launcher, 60), 1);
  EXPECT_EQ(test::readFile(launcher.errPath), "");

  // Everything else as a fresh file has it; the 800-line screen gives 720.
  std::string expected =
      "{\n  \"height\": 720,\n  \"displayMode\": \"borderless\",\n  \"msaa\": 8,\n  \"smaa\": true,\n"
      "  \"sharpen\": \"off\",\n  \"ambientOcclusion\": false,\n  \"lighting\": \"original\",\n"
      "  \"widescreen\": true,\n  \"screen\": \"16:9\",\n  \"fps\": 60,\n  \"skipIntro\": false,\n"
      "  \"checkUpdates\": false,\n  \"unlockAll\": true,\n  \"surround\": false,\n  \"hitVoices\": true,\n"
      "  \"hitVoiceVolume\": \"normal\",\n  \"freeCamera\": false,\n  \"randomCpuCostumes\": false,\n"
      "  \"dedicationCard\": true,\n  \"textureDump\": \"off\",\n  \"keyboardPort\": 0\n}\n";
  EXPECT_EQ(test::readFile(root / "private/launcher.json"), expected);
  unlink(launcher.outPath.c_str());
  unlink(launcher.errPath.c_str());
}

}  // namespace
