// The build log view: its place in the log's rows, its scrolling, the
// jumps to lines that look like errors and its buttons, and its drawing
// over the content column (the header, the sidebar and the footer stay).
// Its rows are the model's rows; the view's top is one of them, kept on the
// rows the model still holds. It leaves the rectangles of its panel, its
// scroll track and its buttons, which the next frame's mouse handling tests.
#include "ui/log_view.h"

#include <algorithm>
#include <cstdio>

#include "tasks/log_feed.h"
#include "ui/draw_internal.h"
#include "ui/text.h"

namespace {

// The panel covers the content column from below the header to above the
// footer; the page under it stays as it was.
constexpr SDL_FRect kPanel{144, 32, 488, 326};
// The vertical layout is a tight budget inside the panel, which ends at 358: title at 38, rule at
// 50, rows 54 to 304, three message lines from 307 to 335, buttons 338 to 354. Raising kLogRows or
// kRowPitch pushes the rows into the message.
constexpr float kTitleY = 38;
constexpr SDL_FRect kTitleRule{kColumnLeft, 50, kColumnRight - kColumnLeft, kRule};
constexpr float kRowsTop = 54, kRowPitch = 10;
constexpr float kRowsHeight = kRowPitch * kLogRows;             // 250
constexpr float kTrackX = 620, kTrackW = 3, kMinThumbH = 12;
// 148 and 470, so the band ends at 618, two units short of the scroll track.
constexpr float kMarkLeft = kColumnLeft - 4, kMarkWidth = kTrackX - 2 - kMarkLeft;  // under a marked row
constexpr float kMessageY = 307;                                // up to three lines below the rows
constexpr int kMessageLines = 3;
constexpr float kButtonY = 338, kButtonH = 16, kButtonPad = 12, kButtonGap = 4;

// Indexed by button number, so the order here must match the values named beside the labels.
constexpr const char* kButtonLabels[kLogButtonCount] = {
    "First error",  // LogFirstError
    "Next error",   // LogNextError
    "Save report",  // LogSaveReport
    "Copy",         // LogCopy
    "Folder",       // LogOpenFolder
    "Close",        // LogClose
};

constexpr const char* kEmptyText = "The build log is empty";
constexpr const char* kReadingText = "Reading the build log...";
constexpr const char* kNoErrorText = "No line looks like an error";
constexpr const char* kRoundText = "No line further down looks like an error: back to the first";

LogView& viewOf(LauncherState& state) { return state.logView; }

// std::clamp needs its lower bound no greater than its upper one; logEndTop never returns less
// than logFirstRow, so that holds even for an empty model.
uint64_t clampTop(const LogModel& model, uint64_t top) {
  return std::clamp(top, logFirstRow(model), logEndTop(model));
}

// Where the view stands once it has moved there itself.
void moveTo(LauncherState& state, uint64_t top) {
  LogView& view = viewOf(state);
  view.top = clampTop(view.model, top);
  // Following is derived from where the view landed, so scrolling up stops it and reaching the end
  // resumes it. A log that fits in the view has only one possible top and therefore keeps
  // following.
  view.following = view.top == logEndTop(view.model);
}

// The line must be one the model still holds, since its row is looked up there; jumpToLogError
// passes only lines that findLogError returned.
void jumpTo(LauncherState& state, uint64_t line) {
  LogView& view = viewOf(state);
  const uint64_t row = logLine(view.model, line).firstRow;
  // The test keeps the unsigned subtraction from wrapping: row 500 gives top 498, row 1 gives 0
  // before clamping. Near the end of the log the clamp leaves the line lower in the view.
  view.top = clampTop(view.model, row > kLogErrorContext ? row - kLogErrorContext : 0);
  // Off even when the clamp put the top at the log's end, unlike moveTo; otherwise new output
  // would carry the marked line out of view.
  view.following = false;
  view.marked = true;
  view.markedLine = line;
}

// Decimal with thousands separated by commas.
void appendCount(std::string& out, uint64_t n) {
  const std::string digits = std::to_string(n);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 84012 that is at i = 2,
    // giving 84,012. The i > 0 test stops 123 from becoming ,123.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
}

// The message in up to three rows of the view's width, broken after a
// blank where one is near, else in the middle of a word (a path).
void drawMessage(LauncherState& state) {
  std::string_view rest = state.logView.message;
  float y = kMessageY;
  for (int line = 0; line < kMessageLines && !rest.empty(); ++line, y += kRowPitch) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string_view row = logRowText(rest, 0);
    if (row.size() < rest.size()) {
      // A blank counts only in the second half of the row: in a row of 40 bytes, one at index 20
      // or earlier is ignored, as breaking there would waste too much of the three lines. The
      // blank itself stays in rest and is skipped at the start of the next line.
      const size_t blank = row.rfind(' ');
      if (blank != std::string_view::npos && blank > row.size() / 2) row = row.substr(0, blank);
    }
    text(state, kColumnLeft, y, 1, LogMessage, row);
    rest.remove_prefix(row.size());
  }
}

void drawButtons(LauncherState& state) {
  LogView& view = viewOf(state);
  float x = kColumnLeft;
  for (int32_t b = 0; b < kLogButtonCount; ++b) {
    // Cleared before the shown test, so a hidden button doesn't keep a rectangle from an earlier
    // frame. The buttons after it close up, because x advances only for drawn ones.
    view.buttonRects[static_cast<size_t>(b)] = {};
    if (!logButtonShown(state, b)) continue;
    const char* label = kButtonLabels[b];
    const SDL_FRect r{x, kButtonY, textWidth(label, 1) + kButtonPad, kButtonH};
    view.buttonRects[static_cast<size_t>(b)] = r;
    Role labelRole = LogButtonLabel;
    // Focus is tested before hover, so a button that is both looks focused.
    if (b == view.focus) {
      fill(state, r, LogButtonFocusFill);
      labelRole = LogButtonFocusLabel;
    } else if (b == view.hovered) {
      fill(state, r, LogButtonHoverFill);
      outline(state, r, LogButtonHoverEdge);
    } else {
      fill(state, r, LogButtonFill);
      outline(state, r, LogButtonEdge);
    }
    text(state, r.x + kButtonPad / 2, centred(r.y, r.h, kTextCell), 1, labelRole, label);
    x += r.w + kButtonGap;
  }
}

void drawScrollBar(LauncherState& state) {
  LogView& view = viewOf(state);
  const LogModel& model = view.model;
  const uint64_t first = logFirstRow(model), endTop = logEndTop(model);
  // Reset before the early return, so no track or thumb from a longer log stays behind for the
  // mouse.
  view.trackRect = view.thumbRect = {};
  if (endTop == first) return;  // everything fits
  view.trackRect = {kTrackX, kRowsTop, kTrackW, kRowsHeight};
  fill(state, view.trackRect, LogScrollTrack);
  const double rows = static_cast<double>(model.endRow - first);
  // The thumb's share of the track is the view's share of the rows: 100 rows give 62.5 units,
  // while 1000 would give 6.25 and are raised to 12.
  const float thumb = std::max(kMinThumbH, static_cast<float>(kRowsHeight * kLogRows / rows));
  // From 0 at the first kept row to 1 at the end. The return above rules out a zero divisor, and
  // the unsigned view.top - first relies on keepLogInView having run earlier in drawLogView.
  const float at = static_cast<float>(static_cast<double>(view.top - first) / static_cast<double>(endTop - first));
  view.thumbRect = {kTrackX, kRowsTop + at * (kRowsHeight - thumb), kTrackW, thumb};
  fill(state, view.thumbRect, LogScrollThumb);
}

void drawRows(LauncherState& state) {
  LogView& view = viewOf(state);
  const LogModel& model = view.model;
  if (model.lines.empty()) {
    // Until its follower's first read the log is not known to be empty:
    // on a share that is slow to answer that can take a while.
    if (view.message.empty())
      text(state, kColumnLeft, kRowsTop, 1, LogNotice, view.feedStarted ? kEmptyText : kReadingText);
    return;
  }
  int32_t shownRows = 0;
  // Starts at the line holding the top row, which may begin above the view.
  for (uint64_t n = logLineAtRow(model, view.top); shownRows < kLogRows && n < model.firstLine + model.lines.size(); ++n) {
    const LogLine& line = logLine(model, n);
    // view.shown is one buffer refilled for each line, and the rows below are cut from it.
    showLogLine(logLineBytes(model, line), view.shown);
    // A cut line's last row is the notice instead of text: with 4 rows, rows 0 to 2 are text and
    // row 3 says how much was left out.
    const uint32_t textRows = line.cut > 0 ? line.rows - 1u : line.rows;
    const bool marked = view.marked && view.markedLine == n;
    // Skips the rows of the first line that lie above the view: top 105 in a line starting at row
    // 100 begins at r = 5. Later lines begin at 0.
    for (uint32_t r = view.top > line.firstRow ? static_cast<uint32_t>(view.top - line.firstRow) : 0;
         r < line.rows && shownRows < kLogRows; ++r, ++shownRows) {
      const float y = kRowsTop + kRowPitch * static_cast<float>(shownRows);
      // Filled before the text so that it lies beneath it; starting one unit higher centres the
      // 8-unit glyphs in the 10-unit band. Every visible row of the marked line gets one.
      if (marked) fill(state, {kMarkLeft, y - 1, kMarkWidth, kRowPitch}, LogMarkedRow);
      if (r < textRows) {
        text(state, kColumnLeft, y, 1, line.error ? LogErrorText : LogText, logRowText(view.shown.text, r));
      } else {
        state.scratch.assign("... and ");
        state.scratch.append(byteCount(line.cut));
        state.scratch.append(" more of this line, not shown");
        text(state, kColumnLeft, y, 1, LogNotice, state.scratch);
      }
    }
  }
}

}  // namespace

uint64_t logEndTop(const LogModel& model) {
  const uint64_t first = logFirstRow(model);
  // endRow is one past the last row: rows 0 to 999 give a top of 975. With 25 rows or fewer the
  // top is the first row, and comparing by addition avoids an unsigned wrap.
  return model.endRow > first + kLogRows ? model.endRow - kLogRows : first;
}

void openLogView(LauncherState& state, uint64_t now) {
  LogView& view = viewOf(state);
  view.open = true;
  view.following = true;
  view.marked = false;
  view.focus = LogFirstError;
  view.hovered = -1;
  // Must be empty, because drawRows shows its empty or reading notice only while there is no
  // message.
  view.message.clear();
  view.pageStatus = state.status;
  // Started before the top is worked out, since logEndTop reads the model.
  startLogFeed(state, now);
  view.top = logEndTop(view.model);
}

void closeLogView(LauncherState& state) {
  LogView& view = viewOf(state);
  view.open = false;
  view.hovered = -1;
  // Drawing no longer refreshes these once the view is closed, so they are emptied here.
  view.buttonRects = {};
  view.panelRect = view.trackRect = view.thumbRect = {};
  stopLogFeed(state);
}

void pollLogView(LauncherState& state, uint64_t now) {
  if (!viewOf(state).open) return;
  pollLogFeed(state, now);
  keepLogInView(state);
}

void scrollLog(LauncherState& state, int64_t rows) {
  const uint64_t top = viewOf(state).top;
  const uint64_t up = rows < 0 ? static_cast<uint64_t>(-rows) : 0;
  // Going up stops at 0 instead of wrapping: top 10 moved by -24 gives 0, which moveTo then raises
  // to the first row still kept.
  moveTo(state, rows < 0 ? (top > up ? top - up : 0) : top + static_cast<uint64_t>(rows));
}

// A page keeps one row of the last in view.
void pageLog(LauncherState& state, int32_t pages) { scrollLog(state, int64_t{pages} * (kLogRows - 1)); }

void scrollLogToStart(LauncherState& state) { moveTo(state, 0); }

// Any value past the end is clamped to the last top, which also turns following on.
void scrollLogToEnd(LauncherState& state) { moveTo(state, UINT64_MAX); }

void jumpToLogError(LauncherState& state, bool first) {
  LogView& view = viewOf(state);
  const LogModel& model = view.model;
  uint64_t from = model.firstLine;
  if (!first && !model.lines.empty()) {
    // The search resumes after the marked line if it is still kept. Otherwise it starts
    // kLogErrorContext rows below the top, where a jump would have placed its line.
    from = view.marked && view.markedLine >= model.firstLine ? view.markedLine + 1
                                                              : logLineAtRow(model, view.top + kLogErrorContext);
  }
  uint64_t found = 0;
  if (findLogError(model, from, found)) {
    jumpTo(state, found);
  } else if (findLogError(model, model.firstLine, found)) {
    jumpTo(state, found);  // past the last, round to the first
    view.message = kRoundText;
  } else {
    view.message = kNoErrorText;
  }
}

bool logButtonShown(const LauncherState& state, int32_t button) {
  // This range check also guards pressLogButton, which asks here before acting.
  if (button < 0 || button >= kLogButtonCount) return false;
  return button != LogOpenFolder || !state.steamMode;
}

void moveLogFocus(LauncherState& state, int32_t d) {
  LogView& view = viewOf(state);
  // A step of 0 would never leave a hidden button, and the loop below would not end.
  if (d == 0) return;
  int32_t b = view.focus;
  do {
    // The remainder of a negative number is negative in C++, hence the added count: from button 0,
    // d = -1 gives -1, then 5, the last of six.
    b = ((b + d) % kLogButtonCount + kLogButtonCount) % kLogButtonCount;
  } while (!logButtonShown(state, b));
  view.focus = b;
}

LogAction pressLogButton(LauncherState& state, int32_t button) {
  // A hidden button does nothing however the press arrives.
  if (!logButtonShown(state, button)) return LogAction::None;
  switch (button) {
    case LogFirstError: jumpToLogError(state, true); break;
    case LogNextError:  jumpToLogError(state, false); break;
    case LogSaveReport: return LogAction::SaveReport;
    case LogCopy:       return LogAction::Copy;
    case LogOpenFolder: return LogAction::OpenFolder;
    case LogClose:      closeLogView(state); break;
    default:            break;
  }
  return LogAction::None;
}

int32_t logButtonAt(const LauncherState& state, float px, float py) {
  // Tests the rectangles left by the last drawButtons, so the answer matches what is on screen.
  for (int32_t b = 0; b < kLogButtonCount; ++b)
    if (rectContains(state.logView.buttonRects[static_cast<size_t>(b)], px, py)) return b;
  return -1;
}

void keepLogInView(LauncherState& state) {
  LogView& view = viewOf(state);
  // A view that isn't following moves only when its top falls outside the kept rows, for instance
  // after older lines were dropped; following itself is left unchanged.
  view.top = view.following ? logEndTop(view.model) : clampTop(view.model, view.top);
}

void appendLogSummary(const LauncherState& state, std::string& out) {
  const LogModel& model = state.logView.model;
  // Counts the lines the model holds now; an empty log reads "0 lines; none looks like an error".
  appendCount(out, model.lines.size());
  out.append(model.lines.size() == 1 ? " line" : " lines");
  if (model.errors == 0) {
    out.append("; none looks like an error");
    return;
  }
  out.append("; ");
  appendCount(out, model.errors);
  out.append(model.errors == 1 ? " looks like an error" : " look like errors");
}

std::string byteCount(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  // The limit is 999.95 because one decimal would round that to 1000.0: 999,949 bytes give "999.9
  // KB" and 999,950 give "1.0 MB". At TB the value just keeps growing.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

void drawLogView(LauncherState& state) {
  LogView& view = viewOf(state);
  // Comes first because the rows and the scroll bar both rely on a top within the kept rows.
  keepLogInView(state);
  view.panelRect = kPanel;
  // Commands paint in the order they are appended, so the panel must come before everything placed
  // on it.
  fill(state, kPanel, LogPanel);
  outline(state, kPanel, LogPanelEdge);
  text(state, kColumnLeft, kTitleY, 1, LogTitle, "Build log");
  if (const uint64_t dropped = logDroppedBytes(view.model); dropped > 0) {
    state.scratch.assign(byteCount(dropped));
    state.scratch.append(" of older lines not shown");
    text(state, kColumnRight - textWidth(state.scratch, 1), kTitleY, 1, LogNotice, state.scratch);
  }
  fill(state, kTitleRule, LogTitleRule);
  drawRows(state);
  drawScrollBar(state);
  drawMessage(state);
  drawButtons(state);
}
