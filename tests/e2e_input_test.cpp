// The real launcher on a real X server (Xvfb), driven by real key presses
// from xdotool: the player changes a setting with the keyboard and quits
// with Escape twice, and the settings file holds the change.
#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace {

TEST(KeyboardEndToEnd, ChangeASettingAndQuitWithEscapeTwice) {
  test::TempDir root;
  test::makeDirs(root / "private");
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();

  // Q: back a page from Game to Updates. Down: Check at Startup. Return:
  // switch it off. Escape: to the page list. Escape: quit.
  ASSERT_TRUE(launcher.keys({"q", "Down", "Return", "Escape", "Escape"}));
  int status = -1;
  ASSERT_TRUE(launcher.ended(60, &status));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.child.err(), "");

  // Everything else as a fresh file has it; the 800-line screen gives 720.
  EXPECT_EQ(test::readFile(root / "private/launcher.json"),
            test::freshSettingsFile(720, {{"checkUpdates", "false"}}));
}

}  // namespace
