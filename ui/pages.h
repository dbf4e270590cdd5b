// The page model: the focus between page list and row list, navigation,
// activation, the row band and scrolling rule, and Reset Defaults. It changes
// state only; the drawing reads the same tables. The pages themselves are
// the table in ui/page_table.h. What an activation asks of the application
// shell comes back as a ShellAction, which app/ carries out.
#pragma once

#include <array>
#include <cstdint>

#include "state/state.h"
#include "ui/page_table.h"

inline constexpr uint64_t kResetConfirmMs = 4000;
inline constexpr uint64_t kBuildAnywayMs = 4000;
inline constexpr float kHeadingRoom = 16;  // a group heading sits in this much space above its row

// Row tops in list coordinates (before scrolling) and the content height.
struct RowLayout {
  float rowHeight = 0;
  int32_t count = 0;
  std::array<float, kMaxPageRows> tops{};
  float contentHeight = 0;
};
RowLayout rowLayout(int32_t page);

bool taskBusy(const LauncherState& state);  // a build or an update install runs
float rowBandTop(const LauncherState& state);
float rowBandBottom(const LauncherState& state);
// RowId of the selected row of the shown page (selectedRow must be in range).
int32_t selectedRowId(const LauncherState& state);

// Moves a value row's option by `d`, wrapping past either end.
void stepValue(LauncherState& state, int32_t rowId, int32_t d);
void switchPage(LauncherState& state, int32_t d);

// What an activation leaves to the application shell: the Start Game row is
// the play request (which may end the launcher), and the Disc 2 ISO row a
// request to choose the disc (the file dialog, or in Steam mode the next
// image found nearby), whose answer the frame loop takes later.
enum class ShellAction : uint8_t { None, Play, ChooseDisc };

// Shows the page of `rowId` from its top with that row selected and the
// row list focused.
void showRow(LauncherState& state, int32_t rowId);
// Right on the page list activates, so a move can ask something of the shell too.
ShellAction move(LauncherState& state, int32_t dx, int32_t dy, uint64_t now);
ShellAction activate(LauncherState& state, uint64_t now);
ShellAction activateRow(LauncherState& state, int32_t rowId, uint64_t now);
void keepSelectionInView(LauncherState& state);
// Build Game, and the main action before the game is built: a disc the
// check found wanting (not an Xbox disc, damaged, the wrong disc), or a
// drive with less free than the installation's list says a build needs,
// builds only on a second press for the same disc within kBuildAnywayMs;
// the first says why. Anything else builds at once.
void requestBuild(LauncherState& state, uint64_t now);
void resetDefaults(LauncherState& state, uint64_t now);
