// The real launcher on Wayland, on weston (Debian's compositor): its window
// as the compositor sees it (the app id desktops group it by, a first frame
// that shows the screen, Steam's fullscreen, SIGTERM's quit that saves), the
// keyboard through a seat (weston nested in Xvfb), and the compositor going
// away under it. Skipped where weston is not installed; ./test.sh --wayland
// installs it and requires these to run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/support.h"

namespace {

class Wayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::westonInstalled()) {
      if (std::getenv("LAUNCHER_REQUIRE_WESTON")) FAIL() << "weston is not installed";
      GTEST_SKIP() << "weston is not installed (./test.sh --wayland installs it)";
    }
    rootPath = root.path;
    test::makeDirs(root / "private");
  }

  // Runs `argv` (the launcher, or a command that execs it) on the compositor
  // until the window has asked for its app id; `env` is added to what a
  // client needs there.
  bool startCommand(const test::Weston& weston, const std::vector<std::string>& argv,
                    std::vector<std::string> env) {
    if (weston.socket.empty()) return false;
    for (const std::string& e : weston.clientEnv()) env.push_back(e);
    launcher = test::spawnProgram(argv, env);
    return launcher.pid > 0 && test::waitUntil([&] {
      return weston.protocolLog().find(".set_app_id(") != std::string::npos || !test::running(launcher.pid);
    }, 90) && test::running(launcher.pid);
  }
  bool start(const test::Weston& weston, std::vector<std::string> env = {}) {
    return startCommand(weston, {LAUNCHER_EXE, rootPath}, std::move(env));
  }
  int stopLauncher(int signal) {
    kill(launcher.pid, signal);
    return test::waitProgram(launcher, 60);
  }

  test::TempDir root;
  std::string rootPath;  // the root start() runs the launcher on
  test::Spawned launcher;
};

// The screen's sidebar is on the picture: a frame was drawn and shown. Its
// shade at alpha 248 over the night comes out as the one or the other,
// whichever way a renderer rounds; the night is neither.
int sidebarPixels(const test::Screenshot& shot) { return shot.count(test::kSidebar) + shot.count(test::kSidebarShade); }
bool showsTheLauncher(const test::Screenshot& shot) { return sidebarPixels(shot) > 20000; }

// The top of the output shows the launcher's header bar, not weston's panel:
// the window covers the whole output. (The band leaves out the corners, where
// the pointer may rest.)
bool coversTheOutput(const test::Screenshot& shot) {
  const test::Rgb headerBar = test::blend(test::kBannerShade, 250, test::kNight);
  for (int y = 0; y < 16; ++y)
    for (int x = 40; x < shot.w - 40; ++x)
      if (!test::near(shot.at(x, y), headerBar, 2)) return false;
  return shot.w > 0;
}

// Whether weston has given the keyboard to a window: only the launcher's
// takes it (the shell's panel and background never do).
bool keyboardEntered(const test::Weston& weston) {
  return test::waitUntil([&] {
    const std::string log = weston.protocolLog();
    for (size_t at = log.find("-> wl_keyboard@"); at != std::string::npos; at = log.find("-> wl_keyboard@", at + 1))
      if (log.compare(log.find('.', at), 7, ".enter(") == 0) return true;
    return false;
  }, 30);
}

// What the compositor answered last to the launcher's toplevel: the size of
// its configure event ("1280, 800"), "" when none.
std::string lastConfigureSize(const std::string& log) {
  const size_t at = log.rfind("-> xdg_toplevel@");
  const size_t open = at == std::string::npos ? at : log.find(".configure(", at);
  if (open == std::string::npos) return "";
  const size_t start = open + 11;
  const size_t comma = log.find(',', log.find(',', start) + 1);
  return log.substr(start, comma - start);
}

TEST_F(Wayland, TheWindowAsTheCompositorSeesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool fullscreen;
  };
  const Case cases[] = {
      {"desktop", {}, false},
      {"Steam Deck", {"SteamDeck=1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Weston weston;
    ASSERT_FALSE(weston.socket.empty()) << weston.protocolLog();
    ASSERT_TRUE(start(weston, c.env)) << launcher.err();
    // The identifier desktops match to the installed entry.
    EXPECT_NE(weston.protocolLog().find(".set_app_id(\"varkona-zelthar\")"), std::string::npos);
    EXPECT_NE(weston.protocolLog().find(".set_title(\"Varkona Zelthar\")"), std::string::npos);

    // Shown, and in Steam mode over the whole output once weston has made
    // the window fullscreen.
    test::Screenshot shot;
    EXPECT_TRUE(test::waitUntil([&] {
      shot = test::screenshot(weston);
      return showsTheLauncher(shot) && coversTheOutput(shot) == c.fullscreen;
    }, 30)) << sidebarPixels(shot) << " pixels of the sidebar; covers the output: " << coversTheOutput(shot);
    EXPECT_EQ(weston.protocolLog().find(".set_fullscreen(") != std::string::npos, c.fullscreen);
    if (c.fullscreen) {
      EXPECT_EQ(lastConfigureSize(weston.protocolLog()), "1280, 800");
    }

    // A session's end: the settings written, as for every quit.
    test::writeFile(root / "private/launcher.json", "");
    EXPECT_EQ(stopLauncher(SIGTERM), 1) << launcher.err();
    EXPECT_EQ(test::readFile(root / "private/launcher.json"), test::freshSettingsFile(720));
  }
}

// weston as a window in Xvfb has a seat: xdotool's keys to its window reach
// the launcher. The starter script runs it on an installation whose game is
// built; F11 twice, a setting changed, F5: the stand-in game starts.
TEST_F(Wayland, KeysThroughASeatAndPlayThroughTheStarterScript) {
  test::writeFile(root / "build/recomp-program/recomp_program_runner",
                  "#!/bin/sh\necho \"stand-in game started with [$*]\"\n", true);
  test::Xvfb x;
  ASSERT_FALSE(x.display.empty());
  test::Weston weston(x.display);
  ASSERT_FALSE(weston.socket.empty()) << weston.protocolLog();
  ASSERT_TRUE(startCommand(weston, {LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh", "--from-the-shortcut"},
                           {"VARKONA_ROOT=" + root.path, "VARKONA_LAUNCHER=" LAUNCHER_EXE}))
      << launcher.err();
  auto keys = [&](const std::vector<std::string>& names) { return test::pressKeys(x.display, names, 100); };
  auto logHas = [&](const std::string& text, size_t from) {
    return test::waitUntil([&] { return weston.protocolLog().find(text, from) != std::string::npos; }, 30);
  };
  ASSERT_TRUE(keyboardEntered(weston));

  size_t seen = weston.protocolLog().size();
  ASSERT_TRUE(keys({"F11"}));
  EXPECT_TRUE(logHas(".set_fullscreen(", seen)) << "F11 did not ask for fullscreen";
  EXPECT_TRUE(test::waitUntil([&] { return lastConfigureSize(weston.protocolLog()) == "1280, 800"; }, 30));
  test::Screenshot shot;
  EXPECT_TRUE(test::waitUntil([&] { return coversTheOutput(shot = test::screenshot(weston)); }, 30));
  seen = weston.protocolLog().size();
  ASSERT_TRUE(keys({"F11"}));
  EXPECT_TRUE(logHas(".unset_fullscreen()", seen)) << "F11 did not leave fullscreen";

  // Q: back a page from Game to Updates. Down: Check at Startup. Return:
  // switch it off. F5: play.
  ASSERT_TRUE(keys({"q", "Down", "Return", "F5"}));
  int status = -1;
  ASSERT_TRUE(test::waitUntil([&] { return test::programEnded(launcher, &status); }, 60)) << launcher.err();
  EXPECT_EQ(status, 0) << launcher.err();
  EXPECT_EQ(launcher.out(), "stand-in game started with [--from-the-shortcut]\n");
  EXPECT_NE(test::readFile(root / "private/launcher.json").find("\"checkUpdates\": false"), std::string::npos)
      << test::readFile(root / "private/launcher.json");
}

// The compositor going away (weston killed here; a session's end, a
// compositor crash) is a quit: the settings are written as at any quit.
// Headless weston has no seat to change a setting with: there the file is
// written where there was none. Nested in Xvfb, keys change one first, or
// start a build, whose quit nobody is left to confirm: it is stopped.
TEST_F(Wayland, CompositorGoneStillSavesTheSettings) {
  struct Case {
    const char* name;
    bool nested;
    std::vector<std::string> keys;
    bool building;
  };
  const Case cases[] = {
      {"headless", false, {}, false},
      {"nested, a setting changed", true, {"q", "Down", "Return"}, false},
      {"nested, a build running", true, {"Down", "Return"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptRoot place;  // each case on a root of its own
    rootPath = place.path;
    test::makeDirs(place / "private");
    const std::string expected =
        c.building      ? test::prepareEndlessBuild(place)
        : c.keys.empty() ? test::freshSettingsFile(720)
                         : test::freshSettingsFile(720, {{"checkUpdates", "false"}});
    std::optional<test::Xvfb> x;
    if (c.nested) x.emplace();
    test::Weston weston(c.nested ? x->display : "");
    ASSERT_FALSE(weston.socket.empty()) << weston.protocolLog();
    ASSERT_TRUE(start(weston)) << launcher.err();
    if (c.nested) {
      ASSERT_TRUE(keyboardEntered(weston));
      ASSERT_TRUE(test::pressKeys(x->display, c.keys, 100));
    }
    if (c.building) {
      ASSERT_TRUE(place.waitForFile("build.pid")) << "the build did not start";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the frames that handle the keys

    ASSERT_TRUE(weston.stop(SIGKILL));
    int status = -1;
    ASSERT_TRUE(test::waitUntil([&] { return test::programEnded(launcher, &status); }, 30)) << launcher.err();
    EXPECT_EQ(status, 1) << launcher.err();
    EXPECT_EQ(test::readFile(place / "private/launcher.json"), expected) << launcher.err();
    for (pid_t build : test::readPids(place / "build.pid"))
      EXPECT_TRUE(test::waitUntil([&] { return !test::running(build); }, 30)) << "the build still runs";
  }
}

}  // namespace
