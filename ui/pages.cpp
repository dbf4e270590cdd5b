// STUB: replaced by the pages and navigation implementation.
#include "ui/pages.h"

const std::array<PageDef, kPageCount> kPages{};
RowLayout rowLayout(int32_t) { return {}; }
bool taskBusy(const LauncherState& state) { return state.buildProcess || state.updateInstalling; }
float rowBandTop(const LauncherState& state) { return state.page == 0 ? 180.0f : 72.0f; }
float rowBandBottom(const LauncherState& state) { return taskBusy(state) ? 330.0f : 356.0f; }
int32_t selectedRowId(const LauncherState&) { return 0; }
void switchPage(LauncherState&, int32_t) {}
void move(LauncherState&, int32_t, int32_t, uint64_t) {}
int32_t activate(LauncherState&, uint64_t) { return kKeepRunning; }
int32_t activateRow(LauncherState&, int32_t, uint64_t) { return kKeepRunning; }
void keepSelectionInView(LauncherState&) {}
void resetDefaults(LauncherState&, uint64_t) {}
