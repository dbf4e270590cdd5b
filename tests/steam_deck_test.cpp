// A first run on a Steam Deck in Game Mode, with the gamepad alone: the
// launcher in Steam mode (SteamDeck set) on a copy of the demo installation
// and its real build script, the disc image copied to Downloads, and a
// stand-in zenity on PATH that records being started. SDL's virtual joysticks
// belong to the process that makes them: in-process, the test makes the pad
// and sees every field; the real executable under Xvfb gets its pad from a
// preloaded library of the tests (tests/preload/virtual_pad.cpp) that presses
// what the test writes to a FIFO.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <functional>
#include <memory>
#include <string>

#include "app/input.h"
#include "tasks/disc_check.h"
#include "tests/support.h"

namespace {

class SteamDeck : public ::testing::Test {
 protected:
  SteamDeck()
      : home(dir / "home/deck"),
        root(dir / "Games/Varkona Zelthar"),
        bin(dir / "bin"),
        homeEnv("HOME", home.c_str()),
        configEnv("XDG_CONFIG_HOME", (home + "/.config").c_str()),
        steamEnv("SteamDeck", "1"),
        pathEnv("PATH", (bin + ":" + SDL_getenv_unsafe("PATH")).c_str()),
        dialogEnv("SDL_FILE_DIALOG_DRIVER", "zenity"),
        buildEnv("DEMO_BUILD_SECONDS", "0.5") {}

  void SetUp() override {
    test::copyDemoRoot(root);
    test::writeFile(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    test::makeDemoDisc(disc);
    // Answers SDL's --version probe; a real start is recorded, then cancelled.
    test::writeFile(bin + "/zenity",
                    "#!/bin/sh\n"
                    "if [ \"$1\" = \"--version\" ]; then echo 3.44.0; exit 0; fi\n"
                    "echo started >> \"$(dirname \"$0\")/starts\"\n"
                    "exit 1\n",
                    true);
  }
  void TearDown() override { SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER); }

  void startInProcess() {
    app = std::make_unique<test::InProcessLauncher>(root);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    app->state().mediaParents = {};
    SDL_SetHintWithPriority(SDL_HINT_FILE_DIALOG_DRIVER, "zenity", SDL_HINT_OVERRIDE);

    pad = std::make_unique<test::VirtualPad>(test::kSteamDeckControls);
    ASSERT_NE(pad->id, 0u) << SDL_GetError();
    app->frame();
    ASSERT_NE(SDL_GetGamepadFromID(pad->id), nullptr);
  }

  // A press and a release, each seen by a frame of the real loop.
  bool press(SDL_GamepadButton button) {
    pad->button(button, true);
    bool running = app->frame();
    pad->button(button, false);
    return app->frame() && running;
  }
  // Runs frames until `done` holds, the loop ends or the time is up.
  bool framesUntil(const std::function<bool()>& done, double seconds = 60) {
    test::waitUntil([&] { return done() || !app->frame(); }, seconds);
    return done();
  }
  int zenityStarts() { return static_cast<int>(test::readFile(bin + "/starts").size() / 8); }
  bool idle() {
    return !app->state().nearbySearch && !app->state().dialogOpen && test::children().empty();
  }

  test::TempDir dir;
  std::string home, root, bin;
  std::string disc = home + "/Downloads/Disc2.iso";
  test::ScopedEnv homeEnv, configEnv, steamEnv, pathEnv, dialogEnv, buildEnv;
  std::unique_ptr<test::InProcessLauncher> app;
  std::unique_ptr<test::VirtualPad> pad;  // unplugged before the launcher goes
};

TEST_F(SteamDeck, TheDiscFromDownloadsBuiltAndPlayedWithThePadAlone) {
  ASSERT_NO_FATAL_FAILURE(startInProcess());
  LauncherState& state = app->state();
  ASSERT_EQ(state.page, 0);
  ASSERT_EQ(state.selectedRow, 1);  // Disc 2 ISO

  // A: the image in Downloads is taken, and no dialog is started for it.
  ASSERT_TRUE(press(SDL_GAMEPAD_BUTTON_SOUTH));
  ASSERT_TRUE(framesUntil([&] { return state.discPath == disc && idle(); }));
  EXPECT_EQ(state.status, "Disc2.iso from Downloads (1 of 1). Choose again: next");
  EXPECT_EQ(state.selectedRow, 2);  // Build Game
  EXPECT_EQ(zenityStarts(), 0);
  // The demo's list knows its stand-in disc.
  ASSERT_TRUE(framesUntil([&] { return state.discCheck && !state.discCheck->running; }));
  EXPECT_EQ(verdictText(state.discCheck->verdict), "Verified: Demo Disc 2 (stand-in)");

  // Up and A again: after the last image found, the file dialog.
  ASSERT_TRUE(press(SDL_GAMEPAD_BUTTON_DPAD_UP));
  ASSERT_EQ(state.selectedRow, 1);
  ASSERT_TRUE(press(SDL_GAMEPAD_BUTTON_SOUTH));
  ASSERT_TRUE(framesUntil([&] { return zenityStarts() == 1 && idle(); }));
  EXPECT_EQ(state.discPath, disc);  // the cancelled dialog changed nothing

  // Down and A: the demo build; Start: play.
  ASSERT_TRUE(press(SDL_GAMEPAD_BUTTON_DPAD_DOWN));
  ASSERT_EQ(state.selectedRow, 2);
  ASSERT_TRUE(press(SDL_GAMEPAD_BUTTON_SOUTH));
  ASSERT_NE(state.buildProcess, nullptr) << state.status;
  ASSERT_TRUE(framesUntil([&] { return state.gameBuilt && !state.buildProcess; })) << state.status;
  EXPECT_EQ(state.status, "Build complete. Choose Play (or press F5) to start");
  EXPECT_FALSE(press(SDL_GAMEPAD_BUTTON_START));
  EXPECT_EQ(app->loop().exitStatus, 0);
  EXPECT_EQ(app->shutDown(), 0);
  EXPECT_NE(test::readFile(root + "/private/launcher.json").find("\"game_source\": \"" + disc + "\""),
            std::string::npos)
      << test::readFile(root + "/private/launcher.json");
  EXPECT_EQ(zenityStarts(), 1);
}

// The same first run through the real executable on its own X server, with a
// pad whose device node (a FIFO here) wakes the sleeping loop as a real
// pad's does. What it shows cannot be read from outside, so each press waits
// for what it leaves behind (a dialog started, a build log, the runner) or,
// for the image taken, a pause far longer than a search takes.
TEST_F(SteamDeck, TheRealLauncherPlayedWithAPadOnItsOwnDisplay) {
  const std::string fifo = dir / "pad", node = dir / "event0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  std::vector<std::string> env = test::preloading(LAUNCHER_TEST_PAD_LIBRARY);
  env.insert(env.end(), {"SDL_VIDEO_DRIVER=x11", "LAUNCHER_TEST_PAD=" + fifo, "LAUNCHER_TEST_PAD_NODE=" + node});
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start({LAUNCHER_EXE, root}, env)) << launcher.child.err();
  int buttons = -1;
  ASSERT_TRUE(test::waitUntil([&] { return (buttons = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 60));
  auto press = [&](const char* name) {
    const std::string line = std::string(name) + "\n";
    return write(buttons, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  const std::string log = root + "/private/build.log";

  pause(1000);  // the pad's arrival reaches the loop
  ASSERT_TRUE(press("south"));  // Disc 2 ISO: the image in Downloads, no dialog
  pause(3000);
  EXPECT_EQ(zenityStarts(), 0);
  ASSERT_TRUE(press("up"));
  ASSERT_TRUE(press("south"));  // after the last image found: the dialog
  EXPECT_TRUE(test::waitUntil([&] { return zenityStarts() == 1; }, 60));
  ASSERT_TRUE(press("down"));
  ASSERT_TRUE(press("south"));  // Build Game, from the image taken
  EXPECT_TRUE(test::waitUntil([&] { return test::lastLine(test::readFile(log)) == "Build complete"; }, 90))
      << test::readFile(log);
  EXPECT_TRUE(test::waitUntil([&] { return test::fileExists(root + "/build/recomp-program/recomp_program_runner"); }, 30));
  pause(2000);  // the loop sees the build end
  ASSERT_TRUE(press("start"));
  close(buttons);
  int status = -1;
  ASSERT_TRUE(launcher.ended(60, &status)) << launcher.child.err();
  EXPECT_EQ(status, 0) << launcher.child.err();
  EXPECT_NE(test::readFile(root + "/private/launcher.json").find("\"game_source\": \"" + disc + "\""),
            std::string::npos)
      << test::readFile(root + "/private/launcher.json");
  EXPECT_EQ(zenityStarts(), 1);
}

}  // namespace
