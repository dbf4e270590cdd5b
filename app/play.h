// Handing over to the game: the play request (F5, Ctrl+Return, gamepad Start,
// the Start Game row), the main action button that leads from choosing a disc
// through building to playing, and the community link. The play request is
// declared in ui/pages.h, among what the page model needs from the shell.
#pragma once

#include <cstdint>

#include "app/state.h"
#include "ui/pages.h"

extern const char* const kCommunityUrl;

// The Updates page with "Wait for the update to finish": nothing may end the
// launcher while an install runs. Returns kKeepRunning.
int32_t showUpdateWait(LauncherState& state);
int32_t mainAction(LauncherState& state, uint64_t now);
void openCommunityLink();
