// Fitting text to the 8 x 8 debug font: widths, UTF-8-safe cuts (the cut
// itself is settings/utf8.h's) and the two-line wrap of the footer. Lengths
// are bytes. Pure functions, no SDL.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/utf8.h"

float textWidth(std::string_view text, float scale);

// At most two lines; the last ends in "..." when the text does not fit.
struct WrappedText {
  int count = 0;
  std::array<std::string, 2> lines;
  bool cut = false;  // the text did not fit and the last line ends in "..."
};
// Fills `out`, reusing its strings' storage (no allocation once warm).
void wrapText(std::string_view text, float width, WrappedText& out);
std::vector<std::string> wrapText(std::string_view text, float width);
