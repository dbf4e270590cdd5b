// Handing over to the game: the play request (F5, Ctrl+Return, gamepad Start,
// the Start Game row), the main action button that leads from choosing a disc
// through building to playing, and the community link.
#pragma once

#include <cstdint>

#include "app/state.h"

extern const char* const kCommunityUrl;

int32_t playRequest(LauncherState& state);
// The Updates page with "Wait for the update to finish": nothing may end the
// launcher while an install runs. Returns kKeepRunning.
int32_t showUpdateWait(LauncherState& state);
int32_t mainAction(LauncherState& state, uint64_t now);
void openCommunityLink();
