// Fitting text to the 8 x 8 debug font: widths, UTF-8-safe cuts (the cut
// itself is settings/utf8.h's) and the two-line wrap of the footer into
// state/screen.h's WrappedText. Lengths are bytes. Pure functions: nothing
// here calls SDL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/utf8.h"
#include "state/screen.h"

float textWidth(std::string_view text, float scale);

// A name shortened to `keep` bytes in its middle, appended to `out`: its
// start and its end around "...", no UTF-8 character split and no blank
// beside the dots. Below kShortestShortened bytes a shortened name says
// nothing; `keep` must be at least that.
inline constexpr size_t kShortestShortened = 12;
void appendShortened(std::string_view name, size_t keep, std::string& out);
std::string shortened(std::string_view name, size_t keep);

// Fills `out`, reusing its strings' storage (no allocation once warm).
void wrapText(std::string_view text, float width, WrappedText& out);
std::vector<std::string> wrapText(std::string_view text, float width);
