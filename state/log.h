// The build log's lines as the record holds them for the log view: their
// kept bytes, where each stands in the log and on screen, and what was let
// go. Data only, so the record can hold it; splitting, reading and
// measuring the lines is tasks/log_model.h's.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct LogLine {
  uint32_t block = 0;     // the number of the LogModel block that holds its kept bytes
  uint32_t at = 0;        // where they begin in it
  uint64_t offset = 0;    // where it began in the log, counting from the first byte handed over
  uint64_t firstRow = 0;  // its first row on screen, counting from the first line's
  uint32_t length = 0;    // bytes kept, without the line feed
  uint32_t cut = 0;       // bytes of it beyond the most a line keeps, not kept (at most 4 GiB counted)
  uint16_t rows = 1;      // its cells wrapped at the view's columns, and a row saying it was cut
  bool error = false;     // it looks like an error (tasks/log_model.h says what that is)
};

// A line as it shows: UTF-8 text, one cell per character, stand-ins and the
// spaces of its tabs included.
struct LogShown {
  std::string text;
  uint32_t cells = 0;
};

struct LogModel {
  // The kept bytes of each line as it shows (before its last rewrite nothing
  // is kept), whole lines in blocks of one size, so that what is held is
  // what was allocated: blocks[0] is block number `firstBlock`.
  std::deque<std::vector<char>> blocks;
  uint32_t firstBlock = 0;
  std::deque<LogLine> lines;   // the last one is still being written while `open`
  bool open = false;           // the last line has had no line feed yet
  bool skipping = false;       // the start of a line the reader skipped is dropped up to its line feed
  bool lastWasReturn = false;  // the last byte of the open line was a carriage return
  uint64_t received = 0;       // bytes of the log before what comes next, skipped ones included
  uint64_t firstLine = 0;      // the number of lines[0], counting from the first line kept
  uint64_t endRow = 0;         // one past the last row
  uint64_t errors = 0;         // kept lines that look like errors
  uint64_t changes = 0;        // counts changes, for whoever shows the lines
  LogShown shown;              // reused while measuring lines
};
