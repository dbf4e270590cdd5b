// UTF-8 helpers shared by every layer and by the launcher's own small
// programs: a cut of a text to a number of bytes that never splits a
// character (the tasks cut their messages with it and the screen its lines),
// and the test for plain text. No SDL; fitting text to the screen is
// ui/text.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The first n bytes, cut back to a UTF-8 character boundary; no ellipsis.
inline std::string_view truncateUtf8(std::string_view text, size_t n) {
  if (n >= text.size()) return text;
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a continuation byte
  return text.substr(0, cut);
}

// Well-formed UTF-8 without control characters (below 0x20, and 0x7F): a
// text a strict JSON reader takes raw once quoted, and a name the footer can
// show. Settings values and the names of found disc images pass this test.
inline bool plainText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t point = 0, least = 0;
    if (c >= 0xC2 && c <= 0xDF) extra = 1, point = c & 0x1Fu, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, point = c & 0x0Fu, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, point = c & 0x07u, least = 0x10000;
    else return false;
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}
