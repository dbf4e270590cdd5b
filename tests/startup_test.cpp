// Start-up and shutdown: the real executable stopped by SIGTERM writes the
// settings file (or refuses to, for a file it cannot parse), a failed SDL
// start writes nothing, and start-up in-process picks the first row, the
// background, Steam mode and the automatic update check from the root.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "app/launcher.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// Runs the real launcher on `root` and ends it the way a desktop session
// does, with SIGTERM, once SDL is up to turn it into a quit request.
test::RunResult runUntilTerminated(const std::string& root) {
  test::Spawned child = test::spawnProgram({LAUNCHER_EXE, root});
  EXPECT_GT(child.pid, 0);
  EXPECT_TRUE(test::waitForSignalHandler(child.pid, SIGTERM, 60)) << "SDL never started";
  kill(child.pid, SIGTERM);
  test::RunResult result;
  result.status = test::waitProgram(child, 60);
  result.err = test::readFile(child.errPath);
  unlink(child.outPath.c_str());
  unlink(child.errPath.c_str());
  return result;
}

TEST(StartUpExecutable, FileThatDoesNotParseIsLeftAlone) {
  test::TempDir root;
  const std::string original = "\xEF\xBB\xBF{\n  \"fps\": 30\n}\n";
  test::writeFile(root / "private/launcher.json", original);
  test::RunResult run = runUntilTerminated(root.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "launcher: cannot write " + root.path + "/private/launcher.json\n");
  EXPECT_EQ(test::readFile(root / "private/launcher.json"), original);
  EXPECT_FALSE(test::fileExists(root / "private/launcher.json.tmp"));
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

// Steam's Big Picture mode sets SteamTenfoot, here to an empty text.
TEST(StartUp, SteamModeOpensFullscreenWithGamepadPrompts) {
  for (const char* variable : {"SteamTenfoot", "SteamDeck"}) {
    SCOPED_TRACE(variable);
    test::TempDir root;
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), variable, "", true);
    test::InProcessLauncher app(root.path);
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), variable);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    EXPECT_TRUE(app.state().gamepadPrompts);
    EXPECT_TRUE(app.loop().fullscreen);
    EXPECT_TRUE(SDL_GetWindowFlags(app.state().window) & SDL_WINDOW_FULLSCREEN);
  }
}

}  // namespace
