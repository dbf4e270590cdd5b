// The five pages and the model behind the screen: which rows each page shows,
// where they sit in the list, how keys and the d-pad move the focus and change
// values, what the four action rows do, the scrolling rule that keeps the
// selected row visible, and Reset Defaults with its timed confirmation.
// Nothing here draws; ui/draw.cpp and ui/rowlist.cpp read the same tables.
#include "ui/pages.h"

#include <algorithm>
#include <string>

#include "app/input.h"
#include "app/play.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"

namespace {

constexpr int32_t kGameRows[]     = {RowStartGame, RowDisc, RowBuildGame};
constexpr int32_t kVideoRows[]    = {RowResolution, RowDisplayMode, RowAspectRatio,
                                     RowFrameRate,  RowMsaa,        RowSmaa,
                                     RowSharpening, RowAmbientOcclusion, RowLighting};
constexpr int32_t kAudioRows[]    = {RowOutput, RowHitVoices};
constexpr int32_t kGameplayRows[] = {RowIntroMovies, RowUnlocks,     RowCpuCostumes,
                                     RowDedicationCard, RowFreeCamera, RowTextureDump,
                                     RowKeyboardPlayer};
constexpr int32_t kUpdatesRows[]  = {RowReleaseCheck, RowCheckAtStartup};

constexpr float kGameRowHeight     = 30;
constexpr float kSettingsRowHeight = 24;
constexpr float kRowGap            = 2;   // between one row's bottom and the next row's top
constexpr float kHeadingRoom       = 16;  // a group heading sits in this much space above its row
constexpr float kGroupGap          = 8;   // extra space before every heading but the first

constexpr float kGameBandTop     = 180;  // below the Game page's banner
constexpr float kSettingsBandTop = 72;   // below a settings page's head
constexpr float kBusyBandBottom  = 330;  // above the progress strip
constexpr float kIdleBandBottom  = 356;

// Non-negative remainder, for values and rows that wrap at both ends.
int32_t wrapIndex(int32_t value, int32_t n) {
  if (n < 1) return 0;
  return ((value % n) + n) % n;
}

const PageDef& shownPage(const LauncherState& state) {
  return kPages[static_cast<size_t>(wrapIndex(state.page, kPageCount))];
}

void stepValue(LauncherState& state, int32_t rowId, int32_t d) {
  int32_t& value = state.values[static_cast<size_t>(rowId)];
  value = wrapIndex(value + d, rowDef(rowId).optionCount);
}

}  // namespace

// name, description, isSettingsPage, rows
const std::array<PageDef, kPageCount> kPages = {{
    {"Game",     "Starts the game, or builds it from your own Disc 2 ISO",                 false, kGameRows},
    {"Video",    "Display, frame rate, anti-aliasing, post-processing, and aspect ratio",  true,  kVideoRows},
    {"Audio",    "Surround output and imported Morvane hit voice volume",                  true,  kAudioRows},
    {"Gameplay", "Boot behavior, unlocks, costumes, free camera, dumps, and keyboard",     true,  kGameplayRows},
    {"Updates",  "Checks GitHub for a newer release and installs it",                      true,  kUpdatesRows},
}};
static_assert(kPages.size() == 5);

RowLayout rowLayout(int32_t page) {
  const PageDef& def = kPages[static_cast<size_t>(wrapIndex(page, kPageCount))];
  RowLayout layout;
  layout.rowHeight = page == 0 ? kGameRowHeight : kSettingsRowHeight;
  layout.count = static_cast<int32_t>(std::min(def.rows.size(), layout.tops.size()));
  float y = 0;
  for (int32_t k = 0; k < layout.count; ++k) {
    if (rowDef(def.rows[static_cast<size_t>(k)]).groupHeading) {
      if (k > 0) y += kGroupGap;
      y += kHeadingRoom;
    }
    layout.tops[static_cast<size_t>(k)] = y;
    y += layout.rowHeight + kRowGap;
  }
  layout.contentHeight = y;
  return layout;
}

bool taskBusy(const LauncherState& state) {
  return state.buildProcess != nullptr || state.updateInstalling;
}

float rowBandTop(const LauncherState& state) {
  return state.page == 0 ? kGameBandTop : kSettingsBandTop;
}

float rowBandBottom(const LauncherState& state) {
  return taskBusy(state) ? kBusyBandBottom : kIdleBandBottom;
}

int32_t selectedRowId(const LauncherState& state) {
  const PageDef& def = shownPage(state);
  const size_t k = static_cast<size_t>(std::clamp<int32_t>(
      state.selectedRow, 0, static_cast<int32_t>(def.rows.size()) - 1));
  return def.rows[k];
}

void switchPage(LauncherState& state, int32_t d) {
  state.page = wrapIndex(state.page + d, kPageCount);
  state.selectedRow = 0;
  state.scroll = 0;
  state.hoveredRow = -1;
  state.hoveredOption = -1;
  state.resetArmedPage = -1;
}

void move(LauncherState& state, int32_t dx, int32_t dy, uint64_t now) {
  if (!state.rowsFocused) {
    if (dy != 0) {
      switchPage(state, dy);
    } else if (dx > 0) {
      activate(state, now);
    }
    return;
  }
  if (dx != 0) {
    const int32_t rowId = selectedRowId(state);
    if (!isActionRow(rowId)) {
      stepValue(state, rowId, dx);  // a value row is never left sideways
    } else if (dx < 0) {
      state.rowsFocused = false;
    }
    return;
  }
  if (dy != 0) {
    const int32_t n = static_cast<int32_t>(shownPage(state).rows.size());
    state.selectedRow = wrapIndex(state.selectedRow + dy, n);
    keepSelectionInView(state);
  }
}

int32_t activate(LauncherState& state, uint64_t now) {
  if (!state.rowsFocused) {
    state.rowsFocused = true;
    state.selectedRow = 0;
    keepSelectionInView(state);
    return kKeepRunning;
  }
  return activateRow(state, selectedRowId(state), now);
}

int32_t activateRow(LauncherState& state, int32_t rowId, uint64_t now) {
  switch (rowId) {
    case RowReleaseCheck:
      startUpdate(state, false);
      return kKeepRunning;
    case RowDisc:
      // An update check alone does not block choosing a disc; an install does.
      if (taskBusy(state)) {
        state.status = "Wait for the current task to finish";
      } else {
        chooseDisc(state);
      }
      return kKeepRunning;
    case RowBuildGame:
      if (state.buildProcess) {
        stopBuild(state);
        state.status = "Build cancelled";
      } else {
        startBuild(state, now);
      }
      return kKeepRunning;
    case RowStartGame:
      return playRequest(state);
    default:
      stepValue(state, rowId, 1);
      return kKeepRunning;
  }
}

void keepSelectionInView(LauncherState& state) {
  const PageDef& def = shownPage(state);
  const int32_t n = static_cast<int32_t>(def.rows.size());
  if (n == 0) {
    state.selectedRow = 0;
    state.scroll = 0;
    state.maxScroll = 0;
    return;
  }
  state.selectedRow = std::clamp(state.selectedRow, 0, n - 1);
  const RowLayout layout = rowLayout(state.page);
  const float view = rowBandBottom(state) - rowBandTop(state);
  state.maxScroll = std::max(layout.contentHeight - view, 0.0f);

  const float top = layout.tops[static_cast<size_t>(state.selectedRow)];
  const bool heading = rowDef(def.rows[static_cast<size_t>(state.selectedRow)]).groupHeading;
  const float wanted = heading ? std::max(top - kHeadingRoom, 0.0f) : top;
  float s = state.scroll;
  if (state.scroll > wanted) {
    s = wanted;
  } else if (top + layout.rowHeight > state.scroll + view) {
    s = top + layout.rowHeight - view;  // the row's bottom edge meets the band's bottom
  }
  state.scroll = std::clamp(s, 0.0f, state.maxScroll);
}

void resetDefaults(LauncherState& state, uint64_t now) {
  const PageDef& def = shownPage(state);
  if (!def.isSettingsPage) return;
  if (state.resetArmedPage == state.page && now < state.resetDeadline) {
    for (int32_t rowId : def.rows) {
      if (isActionRow(rowId)) continue;
      state.values[static_cast<size_t>(rowId)] = state.defaults[static_cast<size_t>(rowId)];
    }
    state.resetArmedPage = -1;
    state.status = "Defaults restored on ";
  } else {
    state.resetArmedPage = state.page;
    state.resetDeadline = now + kResetConfirmMs;
    state.status = "Click Confirm Reset? again to restore defaults on ";
  }
  state.status += def.name;
}
