// Prompts that follow the controller in use (footer hint, Play label) and the
// PlayStation-style glyph textures the installation ships.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <string>

#include "state/state.h"

enum class InputStyle { Keyboard, XboxPad, PlayStationPad };

// Stand-ins in a hint for the PlayStation face buttons, which the debug font
// has no glyph for: the drawing puts each one's shape in its cell.
inline constexpr char kGlyphCross = '\x01';
inline constexpr char kGlyphCircle = '\x02';
inline constexpr char kGlyphSquare = '\x03';
inline constexpr char kGlyphTriangle = '\x04';

InputStyle inputStyle(const LauncherState& state);
// The hint the footer shows: the pages' own, the same naming the log view's
// button while a build log exists, or the log view's while it is open.
const char* footerHint(const LauncherState& state);
const char* footerHint(const LauncherState& state, InputStyle style);
// The pages' hint, whose length the footer's lines are laid out by.
const char* footerHintFor(InputStyle style);
const char* playLabel(const LauncherState& state);
SDL_Texture* loadGlyph(SDL_Renderer* renderer, const std::string& root, const char* name);

inline constexpr std::array<const char*, 4> kGlyphNames = {
    "playstation_button_color_cross", "playstation_button_color_circle",
    "playstation_trigger_l1", "playstation_trigger_r1"};
