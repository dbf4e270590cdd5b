// The hand-over to the game: the play request and the Play button in every
// situation a player can be in (an install or a build running, the game
// built, a disc chosen or not), F5 while a check runs, and the community link.
#include <gtest/gtest.h>

#include <string>

#include "app/play.h"
#include "tests/support.h"

namespace {

enum class Situation { InstallRunning, BuildRunning, Built, BuiltWhileChecking, DiscChosen, NoDisc };
enum class Request { Play, MainAction };

struct Case {
  const char* name;
  Situation situation;
  Request request;
  int32_t wantExit;
  int32_t wantPage, wantRow;  // -1: as it was (page 3, row 4)
  bool wantRowsFocused;
  const char* wantStatus;     // nullptr: starts with the dialog failure
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlayTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlayTest, AsTheSituationAllows) {
  const Case& c = GetParam();
  test::TempDir root;
  test::makeDirs(root / "private");
  test::writeFile(root / "build_game.sh", "#!/bin/sh\nexec sleep 60\n", true);
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  switch (c.situation) {
    case Situation::InstallRunning:
      state.updateProcess = test::startSleeper();
      state.updateInstalling = true;
      break;
    case Situation::BuildRunning: state.buildProcess = test::startSleeper(); break;
    case Situation::Built: state.gameBuilt = true; break;
    case Situation::BuiltWhileChecking:
      state.gameBuilt = true;
      state.updateProcess = test::startSleeper();
      break;
    case Situation::DiscChosen: state.discPath = root / "Disc2.iso"; break;
    case Situation::NoDisc: break;
  }
  state.page = 3;
  state.selectedRow = 4;
  state.rowsFocused = false;
  state.scroll = 12;
  state.status = "an older message";

  uint64_t now = SDL_GetTicks();
  int32_t exit = c.request == Request::Play ? playRequest(state) : performAction(state, mainAction(state, now), now);
  EXPECT_EQ(exit, c.wantExit);
  if (exit == 0) return;
  app.frame();  // a dialog's answer arrives as an event
  app.frame();
  EXPECT_EQ(state.page, c.wantPage < 0 ? 3 : c.wantPage);
  EXPECT_EQ(state.selectedRow, c.wantRow < 0 ? 4 : c.wantRow);
  EXPECT_EQ(state.rowsFocused, c.wantRowsFocused);
  if (c.wantPage >= 0) {
    EXPECT_EQ(state.scroll, 0);
  }
  if (c.wantStatus) {
    EXPECT_EQ(state.status, c.wantStatus);
  } else {
    EXPECT_EQ(state.status.rfind("Cannot open a file dialog: ", 0), 0u) << state.status;
  }
  if (c.situation == Situation::DiscChosen) {
    EXPECT_EQ(state.buildProcess != nullptr, c.request == Request::MainAction);
  }
}

const char* const kWaitUpdate = "Wait for the update to finish";
const char* const kWaitBuild = "Wait for the build to finish";
const char* const kBuildFirst = "Build the game first";

INSTANTIATE_TEST_SUITE_P(
    Situations, PlayTest,
    testing::Values(
        Case{"PlayDuringInstall", Situation::InstallRunning, Request::Play, kKeepRunning, 4, 0, true, kWaitUpdate},
        Case{"MainDuringInstall", Situation::InstallRunning, Request::MainAction, kKeepRunning, 4, 0, true, kWaitUpdate},
        Case{"PlayDuringBuild", Situation::BuildRunning, Request::Play, kKeepRunning, 0, 2, true, kWaitBuild},
        Case{"MainDuringBuild", Situation::BuildRunning, Request::MainAction, kKeepRunning, -1, -1, false, kWaitBuild},
        Case{"PlayBuilt", Situation::Built, Request::Play, 0, -1, -1, false, ""},
        Case{"MainBuilt", Situation::Built, Request::MainAction, 0, -1, -1, false, ""},
        Case{"PlayBuiltWhileChecking", Situation::BuiltWhileChecking, Request::Play, 0, -1, -1, false, ""},
        Case{"PlayWithDisc", Situation::DiscChosen, Request::Play, kKeepRunning, 0, 2, true, kBuildFirst},
        Case{"MainWithDiscBuilds", Situation::DiscChosen, Request::MainAction, kKeepRunning, 0, 2, true, ""},
        Case{"PlayWithoutDisc", Situation::NoDisc, Request::Play, kKeepRunning, 0, 1, true, kBuildFirst},
        Case{"MainWithoutDiscOpensTheDialog", Situation::NoDisc, Request::MainAction, kKeepRunning, 0, 1, true,
             nullptr}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The frame loop takes a build's end to the Game page: Start Game once it
// succeeded, Build Game again once it failed, wherever the selection was.
TEST(Play, TheEndOfABuildSelectsWhatComesNext) {
  struct End {
    const char* script;
    int32_t selected;
  } ends[] = {
      {"mkdir -p \"$root/build/recomp-program\"; touch \"$root/build/recomp-program/recomp_program_runner\"\n", 0},
      {"exit 1\n", 2},
  };
  for (const End& c : ends) {
    SCOPED_TRACE(c.script);
    test::ScriptRoot root;
    root.buildScript(test::kWaitForGate + c.script);
    test::InProcessLauncher app(root.path);
    ASSERT_EQ(app.startStatus, kKeepRunning);
    LauncherState& state = app.state();
    state.discPath = root / "Disc2.iso";
    showRow(state, RowBuildGame);
    app.key(SDLK_RETURN);
    ASSERT_TRUE(app.frame());
    ASSERT_NE(state.buildProcess, nullptr) << state.status;
    state.selectedRow = 1;
    state.rowsFocused = false;
    root.openGate();
    ASSERT_TRUE(test::waitUntil([&] { return app.frame() && !state.buildProcess; }, 60));
    EXPECT_EQ(state.page, 0);
    EXPECT_EQ(state.selectedRow, c.selected);
    EXPECT_TRUE(state.rowsFocused);
  }
}

// F5 with the game built ends the launcher with 0 even while the automatic
// check runs; shutdown kills and reaps the check.
TEST(Play, F5DuringAnUpdateCheckStartsTheGame) {
  test::TempDir root;
  test::makeDirs(root / "private");
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  app.state().gameBuilt = true;
  app.state().updateProcess = test::startSleeper();
  ASSERT_NE(app.state().updateProcess, nullptr);
  app.key(SDLK_F5);
  EXPECT_FALSE(app.frame());
  EXPECT_EQ(app.shutDown(), 0);
  EXPECT_EQ(app.state().updateProcess, nullptr);
  EXPECT_TRUE(test::children().empty());
  EXPECT_NE(test::readFile(root / "private/launcher.json").find("\"height\""), std::string::npos);
}

// The link goes to the desktop's URL opener (here a stand-in on PATH); the
// click changes nothing but what every click does.
TEST(Play, CommunityLinkOpensTheInvitation) {
  test::TempDir root;
  test::makeDirs(root / "private");
  test::StandInUrlOpener opener;
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  state.communityRect = {10, 370, 80, 20};
  state.playRect = {10, 370, 80, 20};  // the link is tested first
  state.status = "an older message";
  state.gamepadPrompts = true;
  LauncherState before = state;
  app.click(20, 760);
  ASSERT_TRUE(app.frame());

  EXPECT_EQ(opener.opened(30), LAUNCHER_COMMUNITY_URL);
  EXPECT_EQ(state.status, "");
  EXPECT_FALSE(state.gamepadPrompts);
  EXPECT_EQ(state.page, before.page);
  EXPECT_EQ(state.selectedRow, before.selectedRow);
  EXPECT_EQ(state.rowsFocused, before.rowsFocused);
  EXPECT_EQ(state.discPath, before.discPath);
  EXPECT_EQ(state.buildProcess, nullptr);
  EXPECT_EQ(app.loop().exitStatus, kKeepRunning);
}

}  // namespace
