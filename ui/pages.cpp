// The page model behind the screen: how keys and the d-pad move the focus
// and change values, what the action rows do, the scrolling rule that
// keeps the selected row visible, and Reset Defaults with its timed
// confirmation. Which rows each page shows is ui/page_table.cpp's; nothing
// here draws (ui/draw.cpp and ui/rowlist.cpp read the same tables).
#include "ui/pages.h"

#include <algorithm>
#include <string>

#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "tasks/update.h"
#include "ui/disc_status.h"

namespace {

constexpr float kGameRowHeight     = 30;
constexpr float kSettingsRowHeight = 24;
constexpr float kRowGap            = 2;   // between one row's bottom and the next row's top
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

}  // namespace

void stepValue(LauncherState& state, int32_t rowId, int32_t d) {
  int32_t& value = state.values[static_cast<size_t>(rowId)];
  value = wrapIndex(value + d, rowDef(rowId).optionCount);
}

RowLayout rowLayout(const LauncherState& state) {
  const ShownRows rows = shownRows(state, state.page);
  RowLayout layout;
  layout.rowHeight = state.page == PageGame ? kGameRowHeight : kSettingsRowHeight;
  layout.count = static_cast<int32_t>(std::min(rows.size(), layout.tops.size()));
  float y = 0;
  for (int32_t k = 0; k < layout.count; ++k) {
    if (rowDef(rows[static_cast<size_t>(k)]).groupHeading) {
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
  return state.buildProcess != nullptr || installRunning(state);
}

float rowBandTop(const LauncherState& state) {
  return state.page == PageGame ? kGameBandTop : kSettingsBandTop;
}

float rowBandBottom(const LauncherState& state) {
  return taskBusy(state) ? kBusyBandBottom : kIdleBandBottom;
}

int32_t selectedRowId(const LauncherState& state) {
  const ShownRows rows = shownRows(state, state.page);
  const size_t k = static_cast<size_t>(std::clamp<int32_t>(
      state.selectedRow, 0, static_cast<int32_t>(rows.size()) - 1));
  return rows[k];
}

void switchPage(LauncherState& state, int32_t d) {
  state.page = wrapIndex(state.page + d, kPageCount);
  state.selectedRow = 0;
  state.scroll = 0;
  state.hoveredRow = -1;
  state.hoveredOption = -1;
  state.resetArmedPage = -1;
}

void showRow(LauncherState& state, int32_t rowId) {
  state.page = rowPage(rowId);
  state.selectedRow = rowPosition(state, rowId);
  state.rowsFocused = true;
  state.scroll = 0;
}

ShellAction move(LauncherState& state, int32_t dx, int32_t dy, uint64_t now) {
  if (!state.rowsFocused) {
    if (dy != 0) {
      switchPage(state, dy);
    } else if (dx > 0) {
      return activate(state, now);
    }
    return ShellAction::None;
  }
  if (dx != 0) {
    const int32_t rowId = selectedRowId(state);
    if (!isActionRow(rowId)) {
      stepValue(state, rowId, dx);  // a value row is never left sideways
    } else if (dx < 0) {
      state.rowsFocused = false;
    }
    return ShellAction::None;
  }
  if (dy != 0) {
    const int32_t n = static_cast<int32_t>(shownRows(state, state.page).size());
    state.selectedRow = wrapIndex(state.selectedRow + dy, n);
    keepSelectionInView(state);
  }
  return ShellAction::None;
}

ShellAction activate(LauncherState& state, uint64_t now) {
  if (!state.rowsFocused) {
    state.rowsFocused = true;
    state.selectedRow = 0;
    keepSelectionInView(state);
    return ShellAction::None;
  }
  return activateRow(state, selectedRowId(state), now);
}

ShellAction activateRow(LauncherState& state, int32_t rowId, uint64_t now) {
  switch (rowId) {
    case RowReleaseCheck:
      startUpdate(state, false);
      return ShellAction::None;
    case RowDisc:
      // An update check alone does not block choosing a disc; an install does.
      if (!taskBusy(state)) return ShellAction::ChooseDisc;
      state.status = "Wait for the current task to finish";
      return ShellAction::None;
    case RowBuildGame:
      if (state.buildProcess) {
        cancelBuild(state, now);
      } else {
        requestBuild(state, now);
      }
      return ShellAction::None;
    case RowStartGame:
      return ShellAction::Play;
    case RowAddToSteam:
      return ShellAction::AddToSteam;
    default:
      stepValue(state, rowId, 1);
      return ShellAction::None;
  }
}

void keepSelectionInView(LauncherState& state) {
  const ShownRows rows = shownRows(state, state.page);
  const int32_t n = static_cast<int32_t>(rows.size());
  if (n == 0) {
    state.selectedRow = 0;
    state.scroll = 0;
    state.maxScroll = 0;
    return;
  }
  state.selectedRow = std::clamp(state.selectedRow, 0, n - 1);
  const RowLayout layout = rowLayout(state);
  const float view = rowBandBottom(state) - rowBandTop(state);
  state.maxScroll = std::max(layout.contentHeight - view, 0.0f);

  const float top = layout.tops[static_cast<size_t>(state.selectedRow)];
  const bool heading = rowDef(rows[static_cast<size_t>(state.selectedRow)]).groupHeading;
  const float wanted = heading ? std::max(top - kHeadingRoom, 0.0f) : top;
  float s = state.scroll;
  if (state.scroll > wanted) {
    s = wanted;
  } else if (top + layout.rowHeight > state.scroll + view) {
    s = top + layout.rowHeight - view;  // the row's bottom edge meets the band's bottom
  }
  state.scroll = std::clamp(s, 0.0f, state.maxScroll);
}

namespace {

// Why a build from the disc should be confirmed first; empty when it need not.
std::string buildWarning(const LauncherState& state) {
  const DiscVerdict* verdict = discVerdict(state);
  std::string space;
  uint64_t available = 0;
  if (state.buildSpaceNeeded > 0 && freeSpaceAtRoot(state, available) && available < state.buildSpaceNeeded)
    space = spaceText(state.buildSpaceNeeded, available);
  if (space.empty() && !(verdict && verdictAsksConfirmation(*verdict))) return {};
  return buildAnywayText(verdict, space);
}

}  // namespace

void requestBuild(LauncherState& state, uint64_t now) {
  // A build that runs, an install, or no disc: startBuild says so.
  if (!state.buildProcess && !installRunning(state) && !state.discPath.empty()) {
    const bool confirmed = state.buildAnywayDisc == state.discPath && now < state.buildAnywayDeadline;
    if (!confirmed) {
      if (std::string warning = buildWarning(state); !warning.empty()) {
        state.buildAnywayDisc = state.discPath;
        state.buildAnywayDeadline = now + kBuildAnywayMs;
        state.status = std::move(warning);
        return;
      }
    }
  }
  state.buildAnywayDisc.clear();
  state.buildAnywayDeadline = 0;
  startBuild(state, now);
}

void resetDefaults(LauncherState& state, uint64_t now) {
  const PageDef& def = pageDef(state.page);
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
