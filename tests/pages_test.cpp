// Navigation on the page and row model: values and rows that wrap, the focus
// moving between the page list and the row list, the action rows' refusals,
// Reset Defaults with its confirmation window, and the scrolling rule.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"
#include "tests/support.h"
#include "ui/pages.h"

namespace {

using test::kFakeProcess;

// A state as start-up leaves it on a 1080-line display, with every value at
// its default.
LauncherState freshState() {
  LauncherState state;
  Settings settings;
  settings.height = 1080;
  fillRowValues(settings, 1080, state.values, state.defaults);
  return state;
}

// The position of a page's last row.
int32_t lastRow(int32_t page) { return static_cast<int32_t>(shownRows(LauncherState{}, page).size()) - 1; }

// Selects a row by its id on the given page, with the row list focused.
void selectRow(LauncherState& state, int32_t page, int32_t rowId) {
  state.page = page;
  state.rowsFocused = true;
  const auto& rows = kPages[static_cast<size_t>(page)].rows;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] == rowId) state.selectedRow = static_cast<int32_t>(k);
  }
  ASSERT_EQ(selectedRowId(state), rowId);
}

}  // namespace

// That every row stands on exactly one page the build checks itself.
TEST(Pages, UpdatesIsTheLastPageAndGameHoldsNoSettings) {
  EXPECT_STREQ(kPages[4].name, "Updates");
  EXPECT_FALSE(kPages[0].isSettingsPage);
}

TEST(Pages, RowLayoutOfVideoAndGame) {
  LauncherState state;
  state.page = PageVideo;
  const RowLayout video = rowLayout(state);
  const float videoTops[] = {16, 42, 68, 94, 144, 170, 196, 222, 248};
  ASSERT_EQ(video.count, 9);
  EXPECT_EQ(video.rowHeight, 24);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(video.tops[k], videoTops[k]) << "row " << k;
  EXPECT_EQ(video.contentHeight, 274);

  state.page = PageGame;
  const RowLayout game = rowLayout(state);
  ASSERT_EQ(game.count, 3);
  EXPECT_EQ(game.rowHeight, 30);
  EXPECT_EQ(game.tops[0], 0);
  EXPECT_EQ(game.tops[1], 32);
  EXPECT_EQ(game.tops[2], 64);
  EXPECT_EQ(game.contentHeight, 96);
}

// A row shown on a condition: while it does not hold, the page is the one
// without it, moved through, laid out and asked of as if it were not there.
TEST(Pages, TheGamePageHasAddToSteamOnlyWhileSteamIsFound) {
  struct Case {
    SteamRow steam;
    size_t rows;
    int32_t afterStartGameUp;  // the row Up from Start Game wraps to
    float contentHeight;
  } cases[] = {
      {SteamRow::Hidden, 3, RowBuildGame, 96},
      {SteamRow::Add, 4, RowAddToSteam, 128},
      {SteamRow::InSteam, 4, RowAddToSteam, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.steam));
    LauncherState state = freshState();
    state.steamRow = c.steam;
    EXPECT_EQ(shownRows(state, PageGame).size(), c.rows);
    EXPECT_EQ(rowLayout(state).contentHeight, c.contentHeight);
    selectRow(state, PageGame, RowStartGame);
    move(state, 0, -1, 0);
    EXPECT_EQ(selectedRowId(state), c.afterStartGameUp);
    if (c.steam != SteamRow::Hidden) {
      EXPECT_EQ(rowPosition(state, RowAddToSteam), 3);
      EXPECT_EQ(activate(state, 0), ShellAction::AddToSteam);
    }
  }
}

TEST(Pages, SidewaysWrapsValuesAtBothEnds) {
  struct Case {
    int32_t page, rowId, from, dx, to;
  } cases[] = {
      {1, RowAspectRatio, 4, +1, 0},   // 32:9 -> 4:3
      {1, RowAspectRatio, 0, -1, 4},   // 4:3 -> 32:9
      {1, RowResolution, 2, +1, 3},
      {2, RowHitVoices, 0, -1, 3},     // Off -> Loud
      {4, RowCheckAtStartup, 1, +1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.rowId) + " from " + std::to_string(c.from));
    LauncherState state = freshState();
    selectRow(state, c.page, c.rowId);
    state.values[c.rowId] = c.from;
    move(state, c.dx, 0, 0);
    EXPECT_EQ(state.values[c.rowId], c.to);
    EXPECT_TRUE(state.rowsFocused);  // a value row is never left sideways
  }
}

TEST(Pages, UpDownWrapsRows) {
  struct Case {
    int32_t page, from, dy, to;
  } cases[] = {
      {PageGameplay, lastRow(PageGameplay), +1, 0},  // Keyboard Player -> Intro Movies
      {PageGameplay, 0, -1, lastRow(PageGameplay)},  // Intro Movies -> Keyboard Player
      {PageGame, lastRow(PageGame), +1, 0},
      {PageVideo, 3, +1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " row " + std::to_string(c.from));
    LauncherState state = freshState();
    state.page = c.page;
    state.selectedRow = c.from;
    move(state, 0, c.dy, 0);
    EXPECT_EQ(state.selectedRow, c.to);
    EXPECT_TRUE(state.rowsFocused);
  }
}

TEST(Pages, FocusMovesBetweenPageListAndRows) {
  LauncherState state = freshState();
  selectRow(state, 0, RowStartGame);
  move(state, +1, 0, 0);  // nothing to the right of an action row
  EXPECT_TRUE(state.rowsFocused);
  move(state, -1, 0, 0);
  EXPECT_FALSE(state.rowsFocused);
  EXPECT_EQ(state.page, 0);

  // Up from Game on the page list shows Updates, focus stays on the list.
  state.hoveredRow = 1;
  state.hoveredOption = 1;
  state.resetArmedPage = 1;
  state.scroll = 5;
  move(state, 0, -1, 0);
  EXPECT_EQ(state.page, 4);
  EXPECT_EQ(state.selectedRow, 0);
  EXPECT_EQ(state.scroll, 0);
  EXPECT_EQ(state.hoveredRow, -1);
  EXPECT_EQ(state.hoveredOption, -1);
  EXPECT_EQ(state.resetArmedPage, -1);
  EXPECT_FALSE(state.rowsFocused);
  move(state, 0, +1, 0);
  EXPECT_EQ(state.page, 0);
  move(state, 0, -1, 0);

  move(state, -1, 0, 0);  // nothing to the left of the page list
  EXPECT_FALSE(state.rowsFocused);
  EXPECT_EQ(state.page, 4);

  move(state, +1, 0, 0);  // enters the row list at its first row
  EXPECT_TRUE(state.rowsFocused);
  EXPECT_EQ(selectedRowId(state), RowReleaseCheck);

  state.rowsFocused = false;
  state.selectedRow = 1;
  EXPECT_EQ(activate(state, 0), ShellAction::None);
  EXPECT_TRUE(state.rowsFocused);
  EXPECT_EQ(state.selectedRow, 0);
}

TEST(Pages, PageSwitchWrapsBothWays) {
  LauncherState state = freshState();
  switchPage(state, -1);
  EXPECT_EQ(state.page, 4);
  switchPage(state, +1);
  EXPECT_EQ(state.page, 0);
  switchPage(state, 7);
  EXPECT_EQ(state.page, 2);
}

TEST(Pages, ActivateStepsValuesForward) {
  struct Case {
    int32_t page, rowId, from, to;
  } cases[] = {
      {4, RowCheckAtStartup, 1, 0},
      {2, RowHitVoices, 3, 0},     // Loud -> Off
      {1, RowResolution, 4, 0},    // 2160p -> 480p
      {1, RowDisplayMode, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.rowId));
    LauncherState state = freshState();
    selectRow(state, c.page, c.rowId);
    state.values[c.rowId] = c.from;
    EXPECT_EQ(activate(state, 0), ShellAction::None);
    EXPECT_EQ(state.values[c.rowId], c.to);
  }
}

TEST(Pages, DiscRowRefusesWhileATaskRuns) {
  for (bool build : {true, false}) {
    SCOPED_TRACE(build ? "build" : "install");
    LauncherState state = freshState();
    if (build) {
      state.buildProcess = kFakeProcess;
    } else {
      state.updateProcess = kFakeProcess;
      state.updateInstalling = true;
    }
    EXPECT_EQ(activateRow(state, RowDisc, 0), ShellAction::None);
    EXPECT_EQ(state.status, "Wait for the current task to finish");
    state.buildProcess = nullptr;
    state.updateProcess = nullptr;
  }
}

TEST(Pages, BuildRowCancelsARunningBuild) {
  // A real child stands in for the build, so stopping it is a real stop.
  const char* argv[] = {"sleep", "60", nullptr};
  SDL_Process* child = SDL_CreateProcess(argv, false);
  ASSERT_NE(child, nullptr) << SDL_GetError();
  LauncherState state = freshState();
  state.buildProcess = child;
  selectRow(state, 0, RowBuildGame);
  EXPECT_EQ(activate(state, 0), ShellAction::None);
  EXPECT_EQ(state.status, "Build cancelled");
  EXPECT_EQ(state.buildProcess, nullptr);
  if (state.buildProcess) {  // the stop did not take the handle: reap it here
    SDL_KillProcess(child, true);
    SDL_WaitProcess(child, true, nullptr);
    SDL_DestroyProcess(child);
  }
}

TEST(Pages, ResetDefaultsConfirmsWithinTheWindow) {
  const uint64_t t0 = 100000;
  struct Case {
    uint64_t second;
    bool restored;
  } cases[] = {{t0 + 3999, true}, {t0 + 4000, false}, {t0 + 9000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("second press after " + std::to_string(c.second - t0) + " ms");
    LauncherState state = freshState();
    selectRow(state, 1, RowResolution);
    for (int32_t id : kPages[1].rows) state.values[id] = state.defaults[id] == 0 ? 1 : 0;
    const RowArray changed = state.values;

    resetDefaults(state, t0);
    EXPECT_EQ(state.status, "Click Confirm Reset? again to restore defaults on Video");
    EXPECT_EQ(state.resetArmedPage, 1);
    EXPECT_EQ(state.values, changed);

    resetDefaults(state, c.second);
    if (c.restored) {
      EXPECT_EQ(state.status, "Defaults restored on Video");
      EXPECT_EQ(state.resetArmedPage, -1);
      EXPECT_EQ(state.values, state.defaults);
    } else {
      EXPECT_EQ(state.status, "Click Confirm Reset? again to restore defaults on Video");
      EXPECT_EQ(state.resetArmedPage, 1);
      EXPECT_EQ(state.resetDeadline, c.second + kResetConfirmMs);
      EXPECT_EQ(state.values, changed);
    }
  }
}

TEST(Pages, ResetDefaultsTouchesOnlyTheShownSettingsPage) {
  LauncherState state = freshState();
  for (int32_t& v : state.values) v = 1;
  state.values[RowHitVoices] = 3;
  const RowArray changed = state.values;

  state.page = 0;  // the Game page has nothing to reset and says nothing
  resetDefaults(state, 10);
  resetDefaults(state, 20);
  EXPECT_EQ(state.status, "");
  EXPECT_EQ(state.resetArmedPage, -1);

  state.page = 1;
  resetDefaults(state, 10);  // armed for Video ...
  switchPage(state, 1);      // ... a page switch disarms
  resetDefaults(state, 20);
  EXPECT_EQ(state.status, "Click Confirm Reset? again to restore defaults on Audio");
  EXPECT_EQ(state.values, changed);
  resetDefaults(state, 30);
  EXPECT_EQ(state.status, "Defaults restored on Audio");
  EXPECT_EQ(state.values[RowOutput], 0);
  EXPECT_EQ(state.values[RowHitVoices], 2);
  RowArray expected = changed;
  expected[RowOutput] = 0;
  expected[RowHitVoices] = 2;
  EXPECT_EQ(state.values, expected);

  state.page = 4;
  state.values = changed;
  resetDefaults(state, 40);
  resetDefaults(state, 50);
  expected = changed;
  expected[RowCheckAtStartup] = 1;
  EXPECT_EQ(state.values, expected);  // Release Check is an action row and stays
}

TEST(Pages, KeepSelectionInViewScrollsTheVideoPageWhileBusy) {
  LauncherState state = freshState();
  state.page = 1;
  keepSelectionInView(state);
  EXPECT_EQ(state.maxScroll, 0);  // idle, every page fits its band
  EXPECT_EQ(state.scroll, 0);

  state.buildProcess = kFakeProcess;
  selectRow(state, 1, RowLighting);
  keepSelectionInView(state);
  EXPECT_EQ(state.maxScroll, 16);
  EXPECT_EQ(state.scroll, 14);  // 248 + 24 - 258

  selectRow(state, 1, RowResolution);
  keepSelectionInView(state);
  EXPECT_EQ(state.scroll, 0);

  // Moving down with the keys scrolls the same way.
  selectRow(state, 1, RowAmbientOcclusion);
  move(state, 0, +1, 0);
  EXPECT_EQ(state.scroll, 14);
  move(state, 0, +1, 0);  // wraps to Resolution
  EXPECT_EQ(state.selectedRow, 0);
  EXPECT_EQ(state.scroll, 0);

  // A wheel scroll past the limit is pulled back.
  selectRow(state, 1, RowMsaa);  // top 144 with its heading
  state.scroll = 40;
  keepSelectionInView(state);
  EXPECT_EQ(state.scroll, 16);
  state.buildProcess = nullptr;
}

TEST(Pages, KeepSelectionInViewClampsTheSelection) {
  struct Case {
    int32_t page, from, to;
  } cases[] = {
      {PageVideo, -3, 0},
      {PageVideo, lastRow(PageVideo) + 1, lastRow(PageVideo)},
      {PageAudio, 40, lastRow(PageAudio)},
      {PageGame, lastRow(PageGame) + 1, lastRow(PageGame)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " row " + std::to_string(c.from));
    LauncherState state = freshState();
    state.page = c.page;
    state.selectedRow = c.from;
    keepSelectionInView(state);
    EXPECT_EQ(state.selectedRow, c.to);
  }
}
