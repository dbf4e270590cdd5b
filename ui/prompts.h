// Prompts that follow the controller in use (footer hint, Play label) and the
// PlayStation-style glyph textures the installation ships.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <string>

#include "state/state.h"

enum class InputStyle { Keyboard, XboxPad, PlayStationPad };

InputStyle inputStyle(const LauncherState& state);
const char* footerHint(const LauncherState& state);
const char* footerHintFor(InputStyle style);
const char* playLabel(const LauncherState& state);
SDL_Texture* loadGlyph(SDL_Renderer* renderer, const std::string& root, const char* name);

inline constexpr std::array<const char*, 4> kGlyphNames = {
    "playstation_button_color_cross", "playstation_button_color_circle",
    "playstation_trigger_l1", "playstation_trigger_r1"};
