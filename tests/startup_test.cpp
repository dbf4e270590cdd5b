// Start-up and shutdown: the real executable stopped by SIGTERM, SIGINT or
// SIGHUP writes the settings file (or refuses to, for a file it cannot
// parse), a failed SDL start writes nothing, and start-up in-process picks
// the first row, the background, Steam mode and the automatic update check
// from the root, also from roots that are empty or look like an option.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "app/launcher.h"
#include "settings/settings.h"
#include "tasks/build.h"
#include "tests/support.h"

namespace {

// The defaults on the offscreen driver's 1024 x 768 display: 720 lines.
const std::string kFreshSettings = test::freshSettingsFile(720);

// A session that ends (SIGTERM), Ctrl+C in the terminal (SIGINT), and a
// closed terminal or a logout (SIGHUP) are each a quit: the settings are saved.
TEST(StartUpExecutable, QuitWritesTheFreshSettingsFile) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    test::TempDir root;
    test::makeDirs(root / "private");
    test::RunResult run = test::runAndStopLauncher({LAUNCHER_EXE, root.path}, {}, signal);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::readFile(root / "private/launcher.json"), kFreshSettings);
  }
}

// An untouched aspect ratio keeps the text it was loaded with, even one that
// matches no option; a height of 0 becomes the display's; unknown keys stay.
TEST(StartUpExecutable, QuitKeepsWhatTheFileHeld) {
  test::TempDir root;
  test::writeFile(root / "private/launcher.json",
                  "{\"screen\": \"5:4\", \"mods\": [1, {\"a\": 2}], \"height\": 0}");
  test::RunResult run = test::runAndStopLauncher({LAUNCHER_EXE, root.path});
  EXPECT_EQ(run.status, 1);
  std::string written = test::readFile(root / "private/launcher.json");
  EXPECT_EQ(written.rfind("{\n  \"screen\": \"5:4\",\n  \"mods\": [1, {\"a\": 2}],\n  \"height\": 720,\n", 0), 0u)
      << written;
}

TEST(StartUpExecutable, FileThatDoesNotParseIsLeftAlone) {
  test::TempDir root;
  const std::string original = "\xEF\xBB\xBF{\n  \"fps\": 30\n}\n";
  test::writeFile(root / "private/launcher.json", original);
  test::RunResult run = test::runAndStopLauncher({LAUNCHER_EXE, root.path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "launcher: cannot write " + root.path + "/private/launcher.json\n");
  EXPECT_EQ(test::readFile(root / "private/launcher.json"), original);
  EXPECT_FALSE(test::fileExists(root / "private/launcher.json.tmp"));
}

// An empty root argument is the current folder, as no argument is. The
// launcher runs in a mount namespace of its own in which "/" is read-only and
// only its current folder can be written, so that a root taken as "" +
// "/private" fails here instead of writing at the filesystem's root.
TEST(StartUpExecutable, EmptyRootIsTheCurrentFolder) {
  test::TempDir dir;
  test::makeDirs(dir / "private");
  const char* confined =
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro / && cd \"$0\" && exec \"$1\" ''";
  test::RunResult run = test::runAndStopLauncher(
      {"unshare", "--mount", "--propagation", "private", "sh", "-c", confined, dir.path, LAUNCHER_EXE});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::readFile(dir / "private/launcher.json"), kFreshSettings);
}

// SDL's own text for a video driver that does not exist.
std::string sdlInitError(const char* driver) {
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, driver, SDL_HINT_OVERRIDE);
  bool started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
  std::string error = SDL_GetError();
  SDL_Quit();
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  EXPECT_FALSE(started);
  return error;
}

TEST(StartUpExecutable, SdlThatCannotStartWritesNothing) {
  const char* driver = "no-such-video-driver";
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "with a settings file" : "without a settings file");
    test::TempDir root;
    test::makeDirs(root / "private");
    if (withFile) test::writeFile(root / "private/launcher.json", "{\"fps\": 30}");
    test::RunResult run =
        test::runProgram({LAUNCHER_EXE, root.path}, {std::string("SDL_VIDEO_DRIVER=") + driver});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "launcher: SDL_Init failed: " + sdlInitError(driver) + "\n");
    EXPECT_EQ(test::fileExists(root / "private/launcher.json"), withFile);
    if (withFile) {
      EXPECT_EQ(test::readFile(root / "private/launcher.json"), "{\"fps\": 30}");
    }
  }
}

// Play with a settings file that cannot be written: the game must not start.
TEST(StartUp, PlayWithUnwritableSettingsEndsWithOne) {
  test::TempDir root;
  test::writeFile(root / "build/recomp-program/recomp_program_runner", "", true);
  test::writeFile(root / "private", "a file where the folder should be");
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  app.key(SDLK_F5);
  EXPECT_FALSE(app.frame());
  EXPECT_EQ(app.loop().exitStatus, 0);
  testing::internal::CaptureStderr();
  int32_t status = app.shutDown();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "launcher: cannot write " + root.path + "/private/launcher.json\n");
}

TEST(StartUp, FirstRowFollowsTheBuiltGame) {
  struct Case {
    const char* name;
    bool runner, runnerIsDirectory;
    int32_t selectedRow;
  } cases[] = {
      {"not built", false, false, 1},           // Disc 2 ISO
      {"built", true, false, 0},                // Start Game
      {"runner is a directory", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const std::string runner = root / "build/recomp-program/recomp_program_runner";
    if (c.runnerIsDirectory) test::makeDirs(runner);
    else if (c.runner) test::writeFile(runner, "", true);
    test::InProcessLauncher app(root.path);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    EXPECT_EQ(app.state().gameBuilt, c.runner);
    EXPECT_EQ(app.state().page, 0);
    EXPECT_EQ(app.state().selectedRow, c.selectedRow);
    EXPECT_TRUE(app.state().rowsFocused);
    EXPECT_EQ(app.state().rootDir, root.path);
    EXPECT_EQ(app.loop().exitStatus, kKeepRunning);
  }
}

TEST(StartUp, StateComesFromTheSettingsAndTheDisplay) {
  test::TempDir root;
  test::writeFile(root / "private/launcher.json", "{\"height\": 0, \"game_source\": \"/discs/Disc2.iso\"}");
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  EXPECT_EQ(app.state().discPath, "/discs/Disc2.iso");
  // The offscreen display has 768 lines: both the row and its default follow it.
  EXPECT_EQ(app.state().values[RowResolution], heightIndex(768));
  EXPECT_EQ(app.state().defaults[RowResolution], heightIndex(768));
  EXPECT_FALSE(app.state().gamepadPrompts);
  EXPECT_FALSE(app.loop().fullscreen);
  EXPECT_TRUE(SDL_GetWindowFlags(app.state().window) & SDL_WINDOW_RESIZABLE);
  int w = 0, h = 0;
  SDL_GetWindowSize(app.state().window, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  EXPECT_STREQ(SDL_GetWindowTitle(app.state().window), "Varkona Zelthar");
}

// Steam's Big Picture mode sets SteamTenfoot, here to an empty text.
TEST(StartUp, SteamModeOpensFullscreenWithGamepadPrompts) {
  for (const char* variable : {"SteamTenfoot", "SteamDeck"}) {
    SCOPED_TRACE(variable);
    test::TempDir root;
    test::ScopedEnv steam(variable, "");
    test::InProcessLauncher app(root.path);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    EXPECT_TRUE(app.state().gamepadPrompts);
    EXPECT_TRUE(app.loop().fullscreen);
    EXPECT_TRUE(SDL_GetWindowFlags(app.state().window) & SDL_WINDOW_FULLSCREEN);
  }
}

// The two candidates differ in size, so the texture tells which one loaded.
TEST(StartUp, BackgroundPrefersThePrivatePicture) {
  struct Case {
    const char* name;
    enum { Missing, Good, Broken } privatePicture;
    bool toolsPicture;
    float expectedWidth;         // 0: no background
  } cases[] = {
      {"none", Case::Missing, false, 0},
      {"tools only", Case::Missing, true, 32},
      {"both", Case::Good, true, 16},
      {"private unreadable", Case::Broken, true, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const std::string privatePath = root / "private/launcher-background.png";
    if (c.privatePicture == Case::Good) test::writeBlackPng(privatePath, 16, 10);
    if (c.privatePicture == Case::Broken) test::writeFile(privatePath, "not a png");
    if (c.toolsPicture) test::writeBlackPng(root / "tools/launcher-background.png", 32, 20);
    test::InProcessLauncher app(root.path);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    if (c.expectedWidth == 0) {
      EXPECT_EQ(app.state().background, nullptr);
      continue;
    }
    ASSERT_NE(app.state().background, nullptr);
    float w = 0, h = 0;
    SDL_GetTextureSize(app.state().background, &w, &h);
    EXPECT_EQ(w, c.expectedWidth);
  }
}

// The automatic check runs only for a release (VERSION present) with Check at
// Startup on, and a check still running at exit is killed and reaped.
TEST(StartUp, AutomaticUpdateCheck) {
  struct Case {
    const char* name;
    bool version;
    const char* settings;
    bool started;
  } cases[] = {
      {"release, check on", true, "{}", true},
      {"release, check off", true, "{\"checkUpdates\": false}", false},
      {"source checkout", false, "{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    if (c.version) test::writeFile(root / "VERSION", "1.3.0\n");
    test::writeFile(root / "private/launcher.json", c.settings);
    test::writeFile(root / "tools/update.py", "import time\ntime.sleep(60)\n");
    test::InProcessLauncher app(root.path);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    EXPECT_EQ(app.state().updateProcess != nullptr, c.started);
    if (c.started) {
      EXPECT_TRUE(app.state().updateAutomatic);
      EXPECT_FALSE(app.state().updateInstalling);
    }
    EXPECT_EQ(app.state().status, "");
    EXPECT_EQ(app.shutDown(), 1);
    EXPECT_EQ(app.state().updateProcess, nullptr);
    EXPECT_TRUE(test::children().empty());
  }
}

// The test process's current folder, for as long as the object lives.
struct InFolder {
  explicit InFolder(const std::string& path) {
    char* here = getcwd(nullptr, 0);
    if (here) previous = here;
    free(here);
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(chdir(previous.c_str()), 0); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  std::string previous;
};

// A root that looks like an option ("-x") is handed on as paths that cannot
// be read as one: the build script's path to setsid, the update script's path
// to python3 from PATH, and the installation's own interpreter, here a shell
// script whose path the kernel hands to /bin/sh.
TEST(StartUp, RootThatLooksLikeAnOption) {
  struct Case {
    const char* name;
    bool ownInterpreter;
    const char* version;  // what the start-up check finds
  } cases[] = {
      {"python3 from PATH", false, "1.4.0"},
      {"the installation's interpreter", true, "1.5.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    InFolder inDir(dir.path);
    const std::string root = dir / "-x";
    test::writeFile(root + "/VERSION", "1.3.0\n");
    test::writeFile(root + "/tools/update.py", "import sys\nprint('1.4.0' if sys.argv[1] == 'check' else '')\n");
    if (c.ownInterpreter)
      test::writeFile(root + "/private/venv/bin/python3",
                      "#!/bin/sh\ntest -f \"$1\" && test \"$2\" = check && echo 1.5.0\n", true);
    test::writeFile(root + "/build_game.sh", "#!/bin/sh\nprintf '%s' \"$1\" > built\n", true);

    test::InProcessLauncher app("-x");
    ASSERT_EQ(app.startStatus, kKeepRunning);
    LauncherState& state = app.state();
    ASSERT_NE(state.updateProcess, nullptr) << "the start-up check";
    ASSERT_TRUE(test::waitUntil([&] { return app.frame() && !state.updateProcess; }, 60));
    EXPECT_EQ(state.availableVersion, c.version);

    state.discPath = dir / "Disc 2.iso";
    startBuild(state, SDL_GetTicks());
    ASSERT_NE(state.buildProcess, nullptr) << state.status;
    ASSERT_TRUE(test::waitUntil([&] { return app.frame() && !state.buildProcess; }, 60));
    EXPECT_EQ(test::readFile(dir / "built"), dir / "Disc 2.iso") << test::readFile(root + "/private/build.log");

    EXPECT_EQ(app.shutDown(), 1);
    EXPECT_TRUE(test::fileExists(root + "/private/launcher.json"));
  }
}

}  // namespace
