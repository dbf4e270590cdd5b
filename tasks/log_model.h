// The build log as the log view shows it. A reader hands over what it read
// (the bytes appended since its last read, a fresh start when the log was
// truncated or replaced, how many bytes of a large log's start it skipped);
// this splits them into lines, reads each the way a terminal shows it, and
// keeps the last lines only, within a fixed budget, counting what it let go.
// Reading the file is the reader's; drawing the lines is ui/log_view's.
// No SDL, no file system.
//
// How a line shows, in this order:
//   1. carriage returns at its end go (a CR LF line end), and of the rest
//      only what follows the last carriage return shows: a progress bar
//      redrawn in place shows as its last rewrite;
//   2. escape sequences that set colours or move the cursor (ESC "[" ...)
//      are left out, as a terminal does not print them;
//   3. what is not UTF-8 shows as a stand-in, one for each broken sequence;
//   4. a tab reaches the next column that is a multiple of 8; every other
//      control character (NUL among them) shows as a stand-in.
// The stand-in is U+FFFD, which the debug font draws as a chequered cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/log.h"

inline constexpr uint32_t kLogColumns = 58;  // cells of a row on screen
inline constexpr uint32_t kLogTabStop = 8;
// What the model holds at most: the blocks of the last lines' text and
// their index.
inline constexpr size_t kLogKeptBytes = 8 * 1024 * 1024;
inline constexpr size_t kLogBlockBytes = 64 * 1024;
// Of one line at most; the rest of a longer one is counted, not kept. A
// line always fits in a block.
inline constexpr size_t kLogLineKeptBytes = 16 * 1024;
static_assert(kLogLineKeptBytes <= kLogBlockBytes);
inline constexpr std::string_view kLogStandIn = "\xEF\xBF\xBD";  // U+FFFD

// The log starts over (it was truncated or replaced): everything goes.
void resetLog(LogModel& model);
// The reader skipped this many bytes of the log before what it hands over
// next; the line they end in is dropped up to its line feed.
void skipLogBytes(LogModel& model, uint64_t bytes);
void appendLog(LogModel& model, std::string_view bytes);

// Bytes of the log before the first line kept: skipped or let go.
uint64_t logDroppedBytes(const LogModel& model);
// What the model holds now: its blocks and its index, at most kLogKeptBytes.
size_t logHeldBytes(const LogModel& model);
// Line `number` (firstLine <= number < firstLine + lines.size()).
const LogLine& logLine(const LogModel& model, uint64_t number);
std::string_view logLineBytes(const LogModel& model, const LogLine& line);
// The number of the line that holds row `row` (clamped to the kept lines);
// the model must hold a line.
uint64_t logLineAtRow(const LogModel& model, uint64_t row);
uint64_t logFirstRow(const LogModel& model);
// The first line at or after `from` that looks like an error, or none (false).
bool findLogError(const LogModel& model, uint64_t from, uint64_t& found);

// `raw` is a line's bytes without its line feed.
void showLogLine(std::string_view raw, LogShown& out);
// The bytes of `shown` that stand in row `row` of its cells wrapped at
// kLogColumns (empty beyond its last row).
std::string_view logRowText(std::string_view shown, uint32_t row);
// The text as UTF-8 that any program takes: each broken sequence (read as
// a line is read) and each NUL byte becomes the stand-in; all else stays.
void asPlainUtf8(std::string_view text, std::string& out);

// Whether a shown line looks like an error: it holds one of the words
// "error", "fail", "fatal" or "traceback", in any letter case, that does not
// continue a word (the byte before it is no letter, or the word begins with
// a capital, as in FileNotFoundError).
bool logLooksLikeError(std::string_view shown);
