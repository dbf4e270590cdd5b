// Handing over to the game. The launcher never starts the game itself: a
// play request that may proceed returns exit status 0, the loop ends, the
// settings are written and whoever started the launcher starts the game.
// The main action button leads a new player from choosing a disc to building.
#include "app/play.h"

#include "tasks/build.h"
#include "tasks/update.h"

const char* const kCommunityUrl = LAUNCHER_COMMUNITY_URL;

int32_t showUpdateWait(LauncherState& state) {
  showRow(state, RowReleaseCheck);
  state.status = kWaitForUpdateText;
  return kKeepRunning;
}

int32_t playRequest(LauncherState& state) {
  if (installRunning(state)) return showUpdateWait(state);
  if (state.buildProcess) {
    showRow(state, RowBuildGame);  // it offers Cancel while building
    state.status = kWaitForBuildText;
    return kKeepRunning;
  }
  if (state.gameBuilt) return 0;
  showRow(state, state.discPath.empty() ? RowDisc : RowBuildGame);
  state.status = "Build the game first";
  return kKeepRunning;
}

int32_t mainAction(LauncherState& state, uint64_t now) {
  if (installRunning(state)) return showUpdateWait(state);
  if (state.buildProcess) {
    state.status = kWaitForBuildText;
    return kKeepRunning;
  }
  if (state.gameBuilt) return 0;
  if (state.discPath.empty()) {
    showRow(state, RowDisc);
    chooseDisc(state, now);
  } else {
    showRow(state, RowBuildGame);
    startBuild(state, now);
  }
  return kKeepRunning;
}

// Whether a browser opened is the desktop's business; nothing is shown.
void openCommunityLink() { SDL_OpenURL(kCommunityUrl); }
