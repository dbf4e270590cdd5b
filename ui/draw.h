// Drawing the whole screen once per frame from LauncherState, and recording
// the hit rectangles that the next frame's mouse handling tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/state.h"

// Paints the frame without presenting it (tests and tools read it back).
void paintFrame(LauncherState& state, uint64_t now);
// Paints and presents.
void drawFrame(LauncherState& state, uint64_t now);
// True when a status text stands whole in the footer's two lines beside any
// of the key hints.
bool statusFits(std::string_view text);
