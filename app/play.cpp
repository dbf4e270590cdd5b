// Handing over to the game. The launcher never starts the game itself: a
// play request that may proceed returns exit status 0, the loop ends, the
// settings are written and whoever started the launcher starts the game.
// The main action button leads a new player from choosing a disc to building.
#include "app/play.h"

#include "app/input.h"
#include "tasks/build.h"

const char* const kCommunityUrl = LAUNCHER_COMMUNITY_URL;

namespace {

constexpr int32_t kUpdatesPage = 4;
// Game page rows, in the page's order.
constexpr int32_t kDiscRowIndex = 1;
constexpr int32_t kBuildRowIndex = 2;

void showGameRow(LauncherState& state, int32_t row) {
  state.page = 0;
  state.selectedRow = row;
  state.rowsFocused = true;
  state.scroll = 0;
}

bool installRunning(const LauncherState& state) { return state.updateProcess && state.updateInstalling; }

}  // namespace

int32_t showUpdateWait(LauncherState& state) {
  state.rowsFocused = true;
  state.page = kUpdatesPage;
  state.selectedRow = 0;
  state.scroll = 0;
  state.status = "Wait for the update to finish";
  return kKeepRunning;
}

int32_t playRequest(LauncherState& state) {
  if (installRunning(state)) return showUpdateWait(state);
  if (state.buildProcess) {
    showGameRow(state, kBuildRowIndex);  // it offers Cancel while building
    state.status = "Wait for the build to finish";
    return kKeepRunning;
  }
  if (state.gameBuilt) return 0;
  showGameRow(state, state.discPath.empty() ? kDiscRowIndex : kBuildRowIndex);
  state.status = "Build the game first";
  return kKeepRunning;
}

int32_t mainAction(LauncherState& state, uint64_t now) {
  if (installRunning(state)) return showUpdateWait(state);
  if (state.buildProcess) {
    state.status = "Wait for the build to finish";
    return kKeepRunning;
  }
  if (state.gameBuilt) return 0;
  if (state.discPath.empty()) {
    showGameRow(state, kDiscRowIndex);
    chooseDisc(state);
  } else {
    showGameRow(state, kBuildRowIndex);
    startBuild(state, now);
  }
  return kKeepRunning;
}

// Whether a browser opened is the desktop's business; nothing is shown.
void openCommunityLink() { SDL_OpenURL(kCommunityUrl); }
