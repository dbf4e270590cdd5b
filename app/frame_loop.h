// The frame loop: the launcher's only thread of control between start-up and
// shutdown. What each input does is app/input.h's, the drawing ui/draw.h's.
#pragma once

#include <cstdint>

#include "app/input.h"
#include "state/state.h"

// Asks the renderer for vsync, or to present unpaced (tests, the bench): a
// loop that asked for vsync waits itself where presents do not wait for the
// display.
void setVSync(LauncherState& state, LoopState& loop, bool on);
// A flag set by a signal handler, and an event pushed from another thread,
// are looked at at least this often while the loop sleeps (a gamepad's
// input wakes it: app/pad_devices.h).
inline constexpr uint64_t kSignalLookMs = 50;

// One pass of the loop; false once an exit status has been decided. It draws
// and presents only a frame that changed (loop.presented), and never waits
// but for a drawn frame's pacing.
bool runFrame(LauncherState& state, LoopState& loop);
// After a pass: sleeps until an event is queued, the next deadline the state
// holds has come, or a quit signal has been noted; at the latest until the tick
// `until` (tests, the bench).
void waitForChange(LauncherState& state, LoopState& loop, uint64_t until = UINT64_MAX);
// Passes, each followed by its wait, until an exit status has been decided;
// it is left in loop.exitStatus.
void runFrameLoop(LauncherState& state, LoopState& loop);
