// The demo installation behaves like a real one in miniature: its build
// scripts, started from another folder, log numbered steps, fail on a bad disc
// image, leave a stand-in runner, and take away at the next build what the
// launcher's Cancel left half made; its update
// script checks and installs inside its own folder; its pictures are what the
// generator draws.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "state/state.h"
#include "tasks/build.h"
#include "tasks/disc_image.h"
#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The launcher starts the script from its own current directory, not the root.
test::RunResult runScript(const std::string& script, const std::string& disc,
                          const std::vector<std::string>& env) {
  return test::runProgram({"/bin/sh", "-c", "cd / && exec \"$0\" \"$1\"", script, disc}, env, 120);
}

// The stand-in discs its README tells a player to make are the ones its list
// knows, so the disc check can be tried: the one to build from, the wrong one.
TEST(DemoDiscs, TheListKnowsTheStandInsItsToolMakes) {
  test::TempDir dir;
  const std::string root = dir / "install";
  test::copyDemoRoot(root);
  struct Case {
    int disc;
    const char* text;
  };
  for (const Case c : {Case{2, "Verified: Demo Disc 2 (stand-in)"}, Case{1, "Wrong disc: Demo Disc 1 (stand-in)"}}) {
    const std::string image = dir / ("Disc" + std::to_string(c.disc) + ".iso");
    test::makeDemoDisc(image, c.disc);
    uint64_t space = 0;
    DiscCheckListener listener;
    listener.buildSpace = [&](uint64_t bytes) { space = bytes; };
    const DiscVerdict verdict = checkDiscImage({image, root + kKnownDiscsFile, dir / "disc_checks.txt"}, listener);
    EXPECT_EQ(verdictText(verdict), c.text);
    EXPECT_GT(space, 0u) << "the list says what a build needs";
  }
  EXPECT_EQ(parseKnownDiscs(test::readFile(root + kKnownDiscsFile)).badLines, 0u);
}

struct BuildCase {
  const char* script;
  std::optional<std::string> disc;  // contents of the image; none: no such file
  int status;
  const char* lastLine;
};

TEST(DemoBuild, ScriptsBehaveLikeARealBuild) {
  const BuildCase cases[] = {
      {"build_game.sh",      "XBOXDVD", 0, "Build complete"},
      {"build_steamdeck.sh", "XBOXDVD", 0, "Build complete"},
      {"build_game.sh",      "",        1, "Build failed: the disc image is empty"},
      {"build_steamdeck.sh", std::nullopt, 1, "Build failed: disc image not found"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.disc ? " with " + std::to_string(c.disc->size()) + " bytes" : " without image"));
    test::TempDir dir;
    const std::string root = dir / "install";
    test::copyDemoRoot(root);
    // A name a shell would love to run: it must stay a name.
    const std::string disc = dir / "Disc 2 $(touch pwned) `touch pwned`.iso";
    if (c.disc) test::writeFile(disc, *c.disc);

    auto start = Clock::now();
    test::RunResult r = runScript(root + "/" + c.script, disc, {"DEMO_BUILD_SECONDS=1"});
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(test::lastLine(r.out), c.lastLine);
    const std::string runner = root + "/build/recomp-program/recomp_program_runner";
    EXPECT_EQ(test::fileExists(runner), c.status == 0);
    if (c.status != 0) continue;

    // Numbered steps in order, and a progress line rewritten in place.
    size_t at = 0;
    for (int step = 1; step <= 9; ++step) {
      at = r.out.find("[" + std::to_string(step) + "/9] ", at);
      ASSERT_NE(at, std::string::npos) << "step " << step << " in\n" << r.out;
    }
    EXPECT_NE(r.out.find("\r   50%"), std::string::npos);
    EXPECT_NE(r.out.find(std::string(c.script) == "build_steamdeck.sh" ? "Steam Deck" : "Linux desktop"), std::string::npos);
    EXPECT_GE(seconds, 0.8) << "DEMO_BUILD_SECONDS paces the whole build";

    test::RunResult game = test::runProgram({"/bin/sh", "-c", "cd / && exec \"$0\" --flag", runner});
    EXPECT_EQ(game.status, 0);
    EXPECT_NE(game.out.find("would start the game"), std::string::npos) << game.out;
    EXPECT_NE(game.out.find("built from: Disc 2 $(touch pwned) `touch pwned`.iso"), std::string::npos) << game.out;
    EXPECT_NE(game.out.find("arguments:  --flag"), std::string::npos) << game.out;
    EXPECT_FALSE(test::fileExists("/pwned"));
    EXPECT_FALSE(test::fileExists(root + "/pwned"));
  }
}

// The launcher's own Cancel (SIGTERM to the build's group, then SIGKILL to
// the script at once) gives the script no time to clean up; the next build
// takes away what the cancelled one left, before it makes anything.
class DemoCancel : public test::TaskTest {};

TEST_F(DemoCancel, NextBuildTakesAwayWhatACancelledOneLeft) {
  test::copyDemoRoot(root.path);
  test::writeFile(root / "disc.iso", "XBOXDVD");
  state.discPath = root / "disc.iso";
  const std::string build = root / "build";
  // The work folders the build has made so far.
  auto workFolders = [&] {
    std::vector<std::string> found;
    if (!std::filesystem::exists(build)) return found;
    for (const auto& e : std::filesystem::directory_iterator(build))
      if (e.path().filename().string().starts_with(".demo-work.")) found.push_back(e.path().filename().string());
    return found;
  };
  {
    test::ScopedEnv slow("DEMO_BUILD_SECONDS", "120");
    startBuild(state, SDL_GetTicks());
  }
  ASSERT_NE(state.buildProcess, nullptr) << state.status;
  const int32_t group = state.buildGroup;
  ASSERT_TRUE(test::waitUntil([&] { return test::readFile(root / "private/build.log").find("[2/9]") != std::string::npos; }, 60))
      << test::readFile(root / "private/build.log");
  cancelBuild(state, SDL_GetTicks());
  EXPECT_EQ(state.status, "Build cancelled");
  EXPECT_TRUE(test::waitUntil([&] { return test::groupMembers(group).empty(); }, 30))
      << "a process of the build is still running";
  EXPECT_FALSE(test::fileExists(build + "/recomp-program/recomp_program_runner"));
  // Whether the script's own trap got to run before the SIGKILL is a race;
  // the work of a build killed outright is there in any case.
  test::writeFile(build + "/.demo-work.999999/recomp_program_runner", "half made");
  const std::vector<std::string> left = workFolders();
  EXPECT_GE(left.size(), 1u);

  {
    test::ScopedEnv quick("DEMO_BUILD_SECONDS", "1");
    startBuild(state, SDL_GetTicks());
  }
  ASSERT_NE(state.buildProcess, nullptr) << state.status;
  std::optional<BuildOutcome> ended = runBuildToEnd();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->end, BuildEnd::Succeeded) << test::readFile(root / "private/build.log");
  EXPECT_TRUE(workFolders().empty()) << workFolders().front() << " is still there";
  EXPECT_TRUE(test::fileExists(build + "/recomp-program/recomp_program_runner"));
}

TEST(DemoUpdate, ChecksAndInstallsInsideItsOwnFolder) {
  struct Step {
    const char* mode;
    int status;
    const char* out;  // the whole standard output: the launcher takes its last line
  };
  const Step steps[] = {
      {"check",   0, "1.4.0\n"},
      {"install", 0, "1.4.0\n"},
      {"check",   0, ""},
      {"install", 0, ""},
      {"upgrade", 2, "usage: update.py check|install\n"},
  };
  test::TempDir dir;
  const std::string root = dir / "install";
  test::copyDemoRoot(root);
  const std::string version = test::readFile(root + "/VERSION");
  test::makeDirs(dir / "elsewhere");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    test::RunResult r = test::runProgram(
        {"/bin/sh", "-c", "cd \"$0\" && exec python3 \"$1\" \"$2\"", dir / "elsewhere", root + "/tools/update.py", s.mode},
        {"DEMO_UPDATE_SECONDS=0.1"});
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_EQ(r.out, s.out);
  }
  EXPECT_EQ(test::readFile(root + "/private/demo-version"), "1.4.0\n");
  EXPECT_EQ(test::readFile(root + "/VERSION"), version) << "VERSION is never rewritten";
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST(DemoFiles, PicturesAreTheGeneratorsOutput) {
  test::TempDir dir;
  test::RunResult r = test::runProgram({"python3", LAUNCHER_SOURCE_DIR "/tools/make_art.py", "--out", dir.path}, {}, 240);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::pair<const char*, const char*> pictures[] = {
      {"launcher-background.png", LAUNCHER_SOURCE_DIR "/demo/tools/launcher-background.png"},
      {"varkona-zelthar.png",     LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.png"},
  };
  for (const auto& [made, committed] : pictures) {
    SCOPED_TRACE(made);
    std::string bytes = test::readFile(dir / made);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(bytes == test::readFile(committed)) << "run tools/make_art.py and commit its output";
  }
}

TEST(DemoFiles, RunsLeaveTheCheckoutClean) {
  if (!test::fileExists(LAUNCHER_SOURCE_DIR "/.git")) GTEST_SKIP() << "not a git checkout";
  // What a build, the launcher and the update script write in demo/ is ignored.
  for (const char* written : {"demo/private/launcher.json", "demo/private/demo-version",
                              "demo/build/recomp-program/recomp_program_runner"}) {
    test::RunResult r = test::runProgram({"git", "-C", LAUNCHER_SOURCE_DIR, "check-ignore", "-q", written});
    EXPECT_EQ(r.status, 0) << written;
  }
}

}  // namespace
