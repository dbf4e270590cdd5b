// The frame loop: the launcher's only thread of control between start-up and
// shutdown. What each input does is app/input.h's, the drawing ui/draw.h's.
#pragma once

#include "app/input.h"
#include "state/state.h"

// Asks the renderer for vsync, or to present unpaced (tests, the bench): a
// loop that asked for vsync waits itself where presents do not wait for the
// display.
void setVSync(LauncherState& state, LoopState& loop, bool on);
// One pass of the loop; false once an exit status has been decided.
bool runFrame(LauncherState& state, LoopState& loop);
// Passes until an exit status has been decided; it is left in loop.exitStatus.
void runFrameLoop(LauncherState& state, LoopState& loop);
