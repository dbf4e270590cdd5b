// Handing over to the game: the play request (F5, Ctrl+Return, gamepad Start,
// the Start Game row), the main action button that leads from choosing a disc
// through building to playing, the view after a build, and the community
// link. What the page model asks of the shell (ui/pages.h's ShellAction) is
// carried out here.
#pragma once

#include <cstdint>

#include "state/state.h"
#include "tasks/build.h"
#include "ui/pages.h"

extern const char* const kCommunityUrl;

// Returns the exit status: 0 when the game may start, else kKeepRunning.
int32_t playRequest(LauncherState& state);
// The Updates page with "Wait for the update to finish": nothing may end the
// launcher while an install runs. Returns kKeepRunning.
int32_t showUpdateWait(LauncherState& state);
ShellAction mainAction(LauncherState& state, uint64_t now);
// Does what the page model or the main action asked; the exit status.
int32_t performAction(LauncherState& state, ShellAction action, uint64_t now);
// On the Game page, selects what comes after a build that has ended.
void selectAfterBuild(LauncherState& state, BuildEnd end);
void openCommunityLink();
