// Handing over to the game: the play request (F5, Ctrl+Return, gamepad Start,
// the Start Game row), the main action button that leads from choosing a disc
// through building to playing, and the community link.
#pragma once

#include <cstdint>

#include "app/state.h"

extern const char* const kCommunityUrl;

int32_t playRequest(LauncherState& state);
int32_t mainAction(LauncherState& state, uint64_t now);
void openCommunityLink();
