// Text fitting for the 8 x 8 debug font: a text's width and the footer's
// two-line wrap with its ellipsis, which never splits a UTF-8 character.
// Everything is counted in bytes; the launcher's own texts are almost all
// ASCII, where bytes and characters agree.
#include "ui/text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kGlyphSize = 8;      // the debug font's cell, in logical units
constexpr size_t kNarrowLine = 5;    // bytes a line holds at any width up to 47
constexpr std::string_view kEllipsis = "...";

// Bytes per line for a width. Past the text's own length the exact figure no
// longer changes the result, which keeps huge or infinite widths harmless.
size_t lineLength(float width, size_t textSize) {
  if (!(width > 40)) return kNarrowLine;
  const double bytes = std::floor(static_cast<double>(width) / kGlyphSize);
  if (bytes >= static_cast<double>(textSize)) return std::max(textSize, kNarrowLine);
  return static_cast<size_t>(bytes);
}

}  // namespace

float textWidth(std::string_view text, float scale) {
  return kGlyphSize * scale * static_cast<float>(text.size());
}

void wrapText(std::string_view text, float width, WrappedText& out) {
  const size_t m = lineLength(width, text.size());
  out.count = 0;
  size_t pos = 0;
  while (out.count < 2) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) {
      pos = text.size();
      break;
    }
    std::string& line = out.lines[static_cast<size_t>(out.count++)];
    if (text.size() - start <= m) {
      line.assign(text.substr(start));
      pos = text.size();
      break;
    }
    // Break at the last blank that keeps the line within m bytes, else hard.
    const size_t blank = text.substr(0, start + m + 1).find_last_of(' ');
    if (blank != std::string_view::npos && blank > start) {
      line.assign(text.substr(start, blank - start));
      pos = blank;
    } else {
      line.assign(text.substr(start, m));
      pos = start + m;
    }
  }

  const bool leftOver = text.find_first_not_of(' ', pos) != std::string_view::npos;
  out.cut = leftOver && out.count > 0;
  if (out.cut) {
    std::string& last = out.lines[static_cast<size_t>(out.count - 1)];
    if (last.size() > m - kEllipsis.size()) last.resize(truncateUtf8(last, m - kEllipsis.size()).size());
    while (!last.empty() && last.back() == ' ') last.pop_back();
    last += kEllipsis;
  }
}

void appendShortened(std::string_view name, size_t keep, std::string& out) {
  const size_t headBytes = (keep - kEllipsis.size() + 1) / 2;
  std::string_view head = truncateUtf8(name, headBytes);
  size_t tailStart = name.size() - (keep - kEllipsis.size() - headBytes);
  while (tailStart < name.size() && (static_cast<unsigned char>(name[tailStart]) & 0xC0) == 0x80) ++tailStart;
  std::string_view tail = name.substr(tailStart);
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  out.append(head).append(kEllipsis).append(tail);
}

std::string shortened(std::string_view name, size_t keep) {
  std::string out;
  appendShortened(name, keep, out);
  return out;
}

std::vector<std::string> wrapText(std::string_view text, float width) {
  WrappedText wrapped;
  wrapText(text, width, wrapped);
  return {wrapped.lines.begin(), wrapped.lines.begin() + wrapped.count};
}
