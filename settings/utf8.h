// A cut of a text to a number of bytes that never splits a UTF-8 character,
// shared by every layer: the tasks cut their messages with it and the screen
// its lines. Plain text, no SDL; fitting text to the screen is ui/text.h's.
#pragma once

#include <cstddef>
#include <string_view>

// The first n bytes, cut back to a UTF-8 character boundary; no ellipsis.
inline std::string_view truncateUtf8(std::string_view text, size_t n) {
  if (n >= text.size()) return text;
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a continuation byte
  return text.substr(0, cut);
}
