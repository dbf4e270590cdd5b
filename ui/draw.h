// Drawing the whole screen once per frame from LauncherState, and recording
// the hit rectangles that the next frame's mouse handling tests. The frame is
// recorded as a draw list; an unchanged one is copied from the kept frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/state.h"

// Paints the frame straight onto the renderer's current target, without
// presenting it (tests and tools read it back).
void paintFrame(LauncherState& state, uint64_t now);
// Puts the frame on the screen without presenting it: a frame that differs
// from the last one (or follows a window event) is painted straight onto the
// screen; the first one that repeats it fills the kept frame (painted into it
// on the software renderer, read back from the screen painted straight on
// the others), and later ones are only copied. Straight every frame when no
// kept frame can be made.
void composeFrame(LauncherState& state, uint64_t now);
// Composes and presents.
void drawFrame(LauncherState& state, uint64_t now);

// The kept frame's texture, made when the picture first holds still and
// released at shutdown.
void releaseKeptFrame(LauncherState& state);

// True when a status text stands whole in the footer's two lines beside any
// of the key hints.
bool statusFits(std::string_view text);
