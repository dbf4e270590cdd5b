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

// Fills `out`, reusing its strings' storage (no allocation once warm).
void wrapText(std::string_view text, float width, WrappedText& out);
std::vector<std::string> wrapText(std::string_view text, float width);
