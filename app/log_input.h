// The build log view's inputs: keys, gamepad buttons and directions, the
// mouse, and the presses that open it. app/input.cpp hands each input over
// while the view is open, and the presses that open it (L, the gamepad's
// north button, a click on a build's strip or status) while a log exists.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

#include "app/input.h"
#include "state/state.h"

// A press in the view: as any press (the device it came from, an expired
// Reset confirmation), except that the page's status line stays for the
// player's return and the view's own message gives way instead.
void logPrologue(LauncherState& state, bool fromGamepad, uint64_t now);
// Whether a press opened the view: only while there is a log to show.
bool openLog(LauncherState& state, bool fromGamepad, uint64_t now);
void logKey(LauncherState& state, LoopState& loop, SDL_Keycode key, SDL_Keymod mod, uint64_t now);
void logGamepadButton(LauncherState& state, SDL_GamepadButton button, uint64_t now);
// A gamepad direction: up and down scroll a row, left and right choose a button.
void logStep(LauncherState& state, int32_t dx, int32_t dy);
void logHover(LauncherState& state, float px, float py);
// A button presses, the scroll track pages towards the point, and a click
// outside the panel closes the view.
void logClick(LauncherState& state, float px, float py, uint64_t now);
