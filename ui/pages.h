// The five pages and their rows, the focus between page list and row list,
// navigation, activation, the row band and scrolling rule, and Reset Defaults.
// It changes state only; the drawing reads the same tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "app/state.h"

struct PageDef {
  const char* name;
  const char* description;
  bool isSettingsPage;
  std::span<const int32_t> rows;
};

extern const std::array<PageDef, kPageCount> kPages;
inline constexpr int32_t kMaxPageRows = 9;
inline constexpr uint64_t kResetConfirmMs = 4000;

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

void switchPage(LauncherState& state, int32_t d);
void move(LauncherState& state, int32_t dx, int32_t dy, uint64_t now);
int32_t activate(LauncherState& state, uint64_t now);
int32_t activateRow(LauncherState& state, int32_t rowId, uint64_t now);
void keepSelectionInView(LauncherState& state);
void resetDefaults(LauncherState& state, uint64_t now);
