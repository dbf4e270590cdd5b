// The log model: lines split as the reader hands bytes over, each kept as it
// shows (from its last rewrite on, at most kLogLineKeptBytes of it) in the
// last of the blocks, measured once in rows of kLogColumns cells when its
// line feed comes (the line still being written, every time it grows), and
// the oldest let go, with the blocks they leave empty, before the blocks and
// the index together would pass kLogKeptBytes. A line that grows past its
// block's end moves to a new block.
#include "tasks/log_model.h"

#include <algorithm>

#include "settings/utf8.h"

namespace {

constexpr uint64_t kLineCost = sizeof(LogLine);   // of the index, counted in the budget
constexpr uint32_t kMostCounted = 0xFFFFFFFF;

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;

bool isReturn(char c) { return c == '\r'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the escape sequence ESC "[" parameters intermediates final
// at `at`, or 0 when there is none there.
size_t escapeLength(std::string_view s, size_t at) {
  if (at + 1 >= s.size() || static_cast<unsigned char>(s[at]) != kEscape || s[at + 1] != '[') return 0;
  size_t i = at + 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;  // parameters
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;  // intermediates
  if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) return i + 1 - at;
  return 0;
}

// A UTF-8 sequence at `at`: its length when it is well formed, else the
// negated length of its longest broken start (at least one byte), which
// shows as one stand-in.
long sequenceAt(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  int need = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the first
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return -1;
  }
  size_t i = at + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= s.size()) return -static_cast<long>(i - at);
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < low || b > high) return -static_cast<long>(i - at);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<long>(need + 1);
}

void addStandIn(LogShown& out) {
  out.text.append(kLogStandIn);
  ++out.cells;
}

// Steps 3 and 4 of showing a line, on text without escape sequences.
void decodeShown(std::string_view s, LogShown& out) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t') {
      const uint32_t spaces = kLogTabStop - out.cells % kLogTabStop;
      out.text.append(spaces, ' ');
      out.cells += spaces;
      ++i;
    } else if (c < 0x20 || c == kDelete) {
      addStandIn(out);
      ++i;
    } else if (c < 0x80) {
      out.text.push_back(static_cast<char>(c));
      ++out.cells;
      ++i;
    } else {
      const long length = sequenceAt(s, i);
      // C2 80 to C2 9F are the C1 control characters.
      const bool control = length == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
      if (length < 0 || control) {
        addStandIn(out);
      } else {
        out.text.append(s.substr(i, static_cast<size_t>(length)));
        ++out.cells;
      }
      i += static_cast<size_t>(length < 0 ? -length : length);
    }
  }
}

uint16_t rowsOf(uint32_t cells, bool cut) {
  const uint64_t rows = std::max<uint64_t>(1, (static_cast<uint64_t>(cells) + kLogColumns - 1) / kLogColumns);
  return static_cast<uint16_t>(std::min<uint64_t>(rows + (cut ? 1 : 0), 0xFFFF));
}

std::vector<char>& blockOf(LogModel& m, const LogLine& line) { return m.blocks[line.block - m.firstBlock]; }

bool overBudget(const LogModel& m, size_t moreBlocks) {
  return (m.blocks.size() + moreBlocks) * kLogBlockBytes + kLineCost * m.lines.size() > kLogKeptBytes;
}

// The oldest line goes, and the blocks it leaves empty.
void dropFirstLine(LogModel& m) {
  if (m.lines.front().error) --m.errors;
  m.lines.pop_front();
  ++m.firstLine;
  const uint32_t keep = m.lines.empty() ? m.firstBlock + static_cast<uint32_t>(m.blocks.size()) - 1 : m.lines.front().block;
  while (m.firstBlock != keep && m.blocks.size() > 1) {
    m.blocks.pop_front();
    ++m.firstBlock;
  }
}

std::vector<char> newBlock() {
  std::vector<char> block;
  block.reserve(kLogBlockBytes);  // exactly: what is held is what the budget counts
  block.resize(kLogBlockBytes);
  return block;
}

// Room for `bytes` more of the open line after what it has: in its block
// when they fit, else in a new block it moves to, for which the oldest lines
// make room.
void makeRoom(LogModel& m, LogLine& line, size_t bytes) {
  if (line.at + line.length + bytes <= kLogBlockBytes) return;
  while (m.lines.size() > 1 && overBudget(m, 1)) dropFirstLine(m);
  std::vector<char> block = newBlock();
  const std::vector<char>& old = blockOf(m, line);
  std::copy(old.begin() + line.at, old.begin() + line.at + line.length, block.begin());
  m.blocks.push_back(std::move(block));
  line.block = m.firstBlock + static_cast<uint32_t>(m.blocks.size()) - 1;
  line.at = 0;
}

// Its rows and whether it looks like an error, from its kept bytes.
void measure(LogModel& m, LogLine& line) {
  showLogLine(logLineBytes(m, line), m.shown);
  if (line.error) --m.errors;
  line.error = logLooksLikeError(m.shown.text);
  if (line.error) ++m.errors;
  line.rows = rowsOf(m.shown.cells, line.cut > 0);
  m.endRow = line.firstRow + line.rows;
}

LogLine& openLine(LogModel& m) {
  if (!m.open) {
    LogLine line;
    if (m.blocks.empty()) m.blocks.push_back(newBlock());
    // Right after the last line, in the last block.
    line.block = m.firstBlock + static_cast<uint32_t>(m.blocks.size()) - 1;
    if (!m.lines.empty()) line.at = m.lines.back().at + m.lines.back().length;
    line.offset = m.received;
    line.firstRow = m.endRow;
    m.lines.push_back(line);
    m.open = true;
    m.lastWasReturn = false;
  }
  return m.lines.back();
}

// The open line starts afresh: a rewrite makes what came before it unseen.
void restart(LogModel&, LogLine& line) {
  line.length = 0;
  line.cut = 0;
}

// Bytes of the open line up to its line feed, or all of it so far. Only
// what follows its last carriage return (not counting those at its end)
// shows, so nothing before such a return is kept: a progress bar redrawn a
// million times in place costs its last drawing.
void addToLine(LogModel& m, LogLine& line, std::string_view piece) {
  if (piece.empty()) return;
  const bool endsInReturn = isReturn(piece.back());
  if (m.lastWasReturn && !isReturn(piece.front())) restart(m, line);
  for (size_t i = piece.size() - 1; i > 0; --i) {
    if (isReturn(piece[i - 1]) && !isReturn(piece[i])) {
      restart(m, line);
      piece.remove_prefix(i);
      break;
    }
  }
  m.lastWasReturn = endsInReturn;
  if (line.cut == 0) {
    const std::string_view kept = truncateUtf8(piece, kLogLineKeptBytes - line.length);
    if (!kept.empty()) {
      makeRoom(m, line, kept.size());
      std::copy(kept.begin(), kept.end(), blockOf(m, line).begin() + line.at + line.length);
      line.length += static_cast<uint32_t>(kept.size());
    }
    piece.remove_prefix(kept.size());
  }
  if (!piece.empty()) line.cut = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{line.cut} + piece.size(), kMostCounted));
}

void keepWithinBudget(LogModel& m) {
  while (m.lines.size() > 1 && overBudget(m, 0)) dropFirstLine(m);
}

}  // namespace

void resetLog(LogModel& model) {
  const uint64_t changes = model.changes;
  LogShown shown = std::move(model.shown);
  model = LogModel{};
  model.shown = std::move(shown);
  model.changes = changes + 1;
}

void skipLogBytes(LogModel& model, uint64_t bytes) {
  if (bytes == 0) return;
  // A line cut short here ends here; what comes next continues a line
  // whose start is unknown, and goes up to its line feed.
  model.open = false;
  model.received += bytes;
  model.skipping = true;
  ++model.changes;
}

void appendLog(LogModel& model, std::string_view bytes) {
  if (bytes.empty()) return;
  ++model.changes;
  if (model.skipping) {
    const size_t feed = bytes.find('\n');
    const size_t dropped = feed == std::string_view::npos ? bytes.size() : feed + 1;
    model.received += dropped;
    bytes.remove_prefix(dropped);
    if (feed == std::string_view::npos) return;
    model.skipping = false;
  }
  while (!bytes.empty()) {
    const size_t feed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, feed);
    LogLine& line = openLine(model);
    addToLine(model, line, piece);
    model.received += piece.size();
    if (feed == std::string_view::npos) break;
    model.received += 1;
    measure(model, line);
    model.open = false;
    bytes.remove_prefix(feed + 1);
    keepWithinBudget(model);
  }
  if (model.open) measure(model, model.lines.back());
  keepWithinBudget(model);
}

uint64_t logDroppedBytes(const LogModel& model) {
  return model.lines.empty() ? model.received : model.lines.front().offset;
}

const LogLine& logLine(const LogModel& model, uint64_t number) {
  return model.lines[static_cast<size_t>(number - model.firstLine)];
}

std::string_view logLineBytes(const LogModel& model, const LogLine& line) {
  if (line.length == 0) return {};
  return std::string_view(model.blocks[line.block - model.firstBlock].data() + line.at, line.length);
}

size_t logHeldBytes(const LogModel& model) {
  return model.blocks.size() * kLogBlockBytes + kLineCost * model.lines.size();
}

uint64_t logFirstRow(const LogModel& model) { return model.lines.empty() ? model.endRow : model.lines.front().firstRow; }

uint64_t logLineAtRow(const LogModel& model, uint64_t row) {
  const auto after = std::upper_bound(model.lines.begin(), model.lines.end(), row,
                                      [](uint64_t r, const LogLine& line) { return r < line.firstRow; });
  const size_t index = after == model.lines.begin() ? 0 : static_cast<size_t>(after - model.lines.begin()) - 1;
  return model.firstLine + index;
}

bool findLogError(const LogModel& model, uint64_t from, uint64_t& found) {
  if (model.errors == 0) return false;
  for (uint64_t n = std::max(from, model.firstLine); n < model.firstLine + model.lines.size(); ++n) {
    if (logLine(model, n).error) {
      found = n;
      return true;
    }
  }
  return false;
}

void showLogLine(std::string_view raw, LogShown& out) {
  out.text.clear();
  out.cells = 0;
  size_t end = raw.size();
  while (end > 0 && isReturn(raw[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !isReturn(raw[begin - 1])) --begin;
  const std::string_view shown = raw.substr(begin, end - begin);
  if (shown.find(static_cast<char>(kEscape)) == std::string_view::npos) {
    decodeShown(shown, out);
    return;
  }
  std::string plain;  // rare: a line with escape sequences
  for (size_t i = 0; i < shown.size();) {
    const size_t length = escapeLength(shown, i);
    if (length == 0) plain.push_back(shown[i++]);
    i += length;
  }
  decodeShown(plain, out);
}

void asPlainUtf8(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const long length = sequenceAt(text, i);
      if (length < 0) {
        out.append(kLogStandIn);
      } else {
        out.append(text.substr(i, static_cast<size_t>(length)));
      }
      i += static_cast<size_t>(length < 0 ? -length : length);
      continue;
    }
    if (c == 0) {
      out.append(kLogStandIn);
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
}

std::string_view logRowText(std::string_view shown, uint32_t row) {
  const uint64_t first = uint64_t{row} * kLogColumns, last = first + kLogColumns;
  size_t begin = shown.size(), end = shown.size();
  uint64_t cell = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if ((static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (cell == first) begin = i;
    if (cell == last) {
      end = i;
      break;
    }
    ++cell;
  }
  return begin >= end ? std::string_view() : shown.substr(begin, end - begin);
}

bool logLooksLikeError(std::string_view shown) {
  static constexpr std::string_view kWords[] = {"error", "fail", "fatal", "traceback"};
  for (size_t i = 0; i < shown.size(); ++i) {
    const char first = asciiLower(shown[i]);
    if (first != 'e' && first != 'f' && first != 't') continue;
    const bool startsWord = i == 0 || !isAsciiLetter(shown[i - 1]) || (shown[i] >= 'A' && shown[i] <= 'Z');
    if (!startsWord) continue;
    for (std::string_view word : kWords) {
      if (shown.size() - i < word.size()) continue;
      size_t k = 0;
      while (k < word.size() && asciiLower(shown[i + k]) == word[k]) ++k;
      if (k == word.size()) return true;
    }
  }
  return false;
}
