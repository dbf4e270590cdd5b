// Drawing the whole screen from LauncherState, and recording the hit
// rectangles that the next frame's mouse handling tests. Each pass records
// the frame as a draw list; only one that changed is painted and presented.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string_view>

#include "state/state.h"

// Paints the frame onto the renderer's current target, without presenting
// it (tests and tools read it back).
void paintFrame(LauncherState& state, uint64_t now);
// Records the frame and, when it differs from the one last presented (its
// list, the screen's size, presentation or scale) or a window event asked
// for it again, paints and presents it: true then. An unchanged frame is
// neither painted nor presented; the screen keeps showing it.
bool drawFrame(LauncherState& state, uint64_t now);

// The whole window as last painted, letterbox included, for the tools and
// tests that read it back; null when SDL cannot read it.
SDL_Surface* readWholeWindow(SDL_Renderer* renderer);

// True when a status text stands whole in the footer's two lines beside any
// of the key hints.
bool statusFits(std::string_view text);
