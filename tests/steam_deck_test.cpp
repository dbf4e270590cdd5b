// A first run on a Steam Deck in Game Mode, with the gamepad alone: the
// launcher in Steam mode (SteamDeck set) on a copy of the demo installation,
// the disc image copied to Downloads, and a stand-in zenity on PATH that
// records being started. SDL's virtual joysticks belong to the process that
// makes them, so the launcher runs in this process (the real startUp, frame
// loop and shutdown) with the demo's real build script.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "app/input.h"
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
    test::writeFile(disc, "stand-in disc");
    // Answers SDL's --version probe; a real start is recorded, then cancelled.
    test::writeFile(bin + "/zenity",
                    "#!/bin/sh\n"
                    "if [ \"$1\" = \"--version\" ]; then echo 3.44.0; exit 0; fi\n"
                    "echo started >> \"$(dirname \"$0\")/starts\"\n"
                    "exit 1\n",
                    true);
    app = std::make_unique<test::InProcessLauncher>(root);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    app->state().mediaParents = {};
    SDL_SetHintWithPriority(SDL_HINT_FILE_DIALOG_DRIVER, "zenity", SDL_HINT_OVERRIDE);

    pad = std::make_unique<test::VirtualPad>(test::kSteamDeckControls);
    ASSERT_NE(pad->id, 0u) << SDL_GetError();
    app->frame();
    ASSERT_NE(SDL_GetGamepadFromID(pad->id), nullptr);
  }
  void TearDown() override { SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER); }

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
  LauncherState& state = app->state();
  ASSERT_EQ(state.page, 0);
  ASSERT_EQ(state.selectedRow, 1);  // Disc 2 ISO

  // A: the image in Downloads is taken, and no dialog is started for it.
  ASSERT_TRUE(press(SDL_GAMEPAD_BUTTON_SOUTH));
  ASSERT_TRUE(framesUntil([&] { return state.discPath == disc && idle(); }));
  EXPECT_EQ(state.status, "Disc2.iso from Downloads (1 of 1). Choose again: next");
  EXPECT_EQ(state.selectedRow, 2);  // Build Game
  EXPECT_EQ(zenityStarts(), 0);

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

}  // namespace
