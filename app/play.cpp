// Handing over to the game. The launcher never starts the game itself: a
// play request that may proceed returns exit status 0, the loop ends, the
// settings are written and whoever started the launcher starts the game.
// The main action button leads a new player from choosing a disc to building.
#include "app/play.h"

#include "app/input.h"
#include "tasks/update.h"
#include "tasks/versions.h"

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

ShellAction mainAction(LauncherState& state, uint64_t now) {
  if (installRunning(state)) {
    showUpdateWait(state);
    return ShellAction::None;
  }
  if (state.buildProcess) {
    state.status = kWaitForBuildText;
    return ShellAction::None;
  }
  // A game built before an update still plays from F5 and Start Game; the
  // button leads to the rebuild it needs.
  if (readyToPlay(state)) return ShellAction::Play;
  if (state.discPath.empty()) {
    showRow(state, RowDisc);
    return ShellAction::ChooseDisc;
  }
  showRow(state, RowBuildGame);
  requestBuild(state, now);
  return ShellAction::None;
}

int32_t performAction(LauncherState& state, ShellAction action, uint64_t now) {
  switch (action) {
    case ShellAction::Play:       return playRequest(state);
    case ShellAction::ChooseDisc: chooseDisc(state, now); return kKeepRunning;
    case ShellAction::None:       return kKeepRunning;
  }
  return kKeepRunning;
}

// Start Game once the game is built, Build Game again after a failure.
// Another page keeps the player's place, and a cancel leaves the view as it is.
void selectAfterBuild(LauncherState& state, BuildEnd end) {
  if (state.page != PageGame) return;
  if (end == BuildEnd::Succeeded) {
    showRow(state, RowStartGame);
  } else if (end == BuildEnd::Failed) {
    showRow(state, RowBuildGame);
  }
}

// Whether a browser opened is the desktop's business; nothing is shown.
void openCommunityLink() { SDL_OpenURL(kCommunityUrl); }
