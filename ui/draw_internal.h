// What the three drawing files share: the palette of fifteen named colours,
// the small fill, outline, text, picture and clip helpers every element is
// drawn with (they append to the frame's draw list), and the two large pieces
// that paintFrame calls at their places (the row list and the Game page
// banner). Only ui/*.cpp includes it.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "app/state.h"

enum Colour : uint8_t {
  Night,
  SidebarShade,
  BarShade,
  BannerShade,
  Light,
  Mid,
  Dim,
  Accent,
  AccentHi,
  Ink,
  BannerLetters,
  ReadyGreen,
  Danger,
  DangerHi,
  CommunityBlue,
  kColourCount,
};

struct Rgb {
  uint8_t r, g, b;
};

inline constexpr std::array<Rgb, kColourCount> kPalette = {{
    {16, 13, 12},     // Night: clear colour, content panel
    {18, 15, 14},     // SidebarShade
    {14, 12, 11},     // BarShade: header and footer bars
    {14, 11, 10},     // BannerShade: the banner's gradient strips
    {243, 236, 228},  // Light: emphasised text; rules and light fills at low alpha
    {206, 196, 187},  // Mid: ordinary text
    {158, 147, 137},  // Dim: secondary text
    {229, 181, 123},  // Accent: shown page, focused row, chosen options, status line
    {240, 198, 145},  // AccentHi: accent fills under the mouse or in the focused row
    {26, 19, 13},     // Ink: text on accent fills, letter shadows, an "on" knob
    {214, 216, 217},  // BannerLetters
    {107, 203, 139},  // ReadyGreen: header dot of a built game
    {201, 77, 69},    // Danger: Cancel buttons
    {222, 95, 86},    // DangerHi: Cancel buttons under the mouse
    {88, 101, 242},   // CommunityBlue: community button under the mouse
}};

inline constexpr float kTextCell = 8;  // the debug font's glyph cell, in units at scale 1
// Edges of the content column: the page head with its rule and Reset Defaults
// button, the banner, the rows (short of a scroll bar), the progress strip and
// the footer's lines and key hint all stand between them.
inline constexpr float kColumnLeft = 152;
inline constexpr float kColumnRight = 624;

// Each appends to the frame's draw list (state.frame).
void fill(LauncherState& state, const SDL_FRect& rect, Colour colour, uint8_t alpha = 255);
void outline(LauncherState& state, const SDL_FRect& rect, Colour colour, uint8_t alpha = 255);
// Text with its top-left corner on (x, y), each glyph 8 * scale units square.
void text(LauncherState& state, float x, float y, float scale, Colour colour, std::string_view str);
// `source` of the picture (all of it when null) into `dest` (the whole screen when null).
void picture(LauncherState& state, SDL_Texture* texture, const SDL_FRect* source, const SDL_FRect* dest);
// Integer clip rectangle in logical units; a height under 1 becomes 1.
void clipTo(LauncherState& state, float x, float y, float w, float h);
void unclip(LauncherState& state);

void drawRowList(LauncherState& state);
void drawGameBanner(LauncherState& state);
