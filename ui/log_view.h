// The build log view, opened over the page the player was on: where it
// stands in the log's rows, scrolling by rows and pages, following the end
// while the log grows, the jumps to lines that look like errors, and its
// buttons. It changes state only; ui/log_view.cpp draws it too. What its
// buttons ask of the shell (the report, the clipboard, the file manager)
// comes back as a LogAction, which app/ carries out; the log's bytes come
// from its reader in tasks/.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

inline constexpr int32_t kLogRows = 25;          // rows of the log the view shows
inline constexpr uint64_t kLogErrorContext = 2;  // rows shown above a line jumped to
inline constexpr int64_t kLogWheelRows = 3;      // rows one wheel step moves

enum class LogAction : uint8_t { None, SaveReport, Copy, OpenFolder };

// Opens at the end of the log, following it, and starts reading the log.
void openLogView(LauncherState& state, uint64_t now);
// Closes it; what was read of the log is let go.
void closeLogView(LauncherState& state);
// Once a frame while it is open: what the log gained, taken in.
void pollLogView(LauncherState& state, uint64_t now);

// By rows, down when positive; at the end the view follows the log again.
void scrollLog(LauncherState& state, int64_t rows);
void pageLog(LauncherState& state, int32_t pages);
void scrollLogToStart(LauncherState& state);
void scrollLogToEnd(LauncherState& state);
// To the first line that looks like an error, or to the next one after the
// line the last jump went to (after the view's top before any jump), round
// to the first after the last.
void jumpToLogError(LauncherState& state, bool first);

bool logButtonShown(const LauncherState& state, int32_t button);
// The focus moves to the next shown button in that direction, round the end.
void moveLogFocus(LauncherState& state, int32_t d);
LogAction pressLogButton(LauncherState& state, int32_t button);
// The button whose rectangle holds the point, or -1.
int32_t logButtonAt(const LauncherState& state, float px, float py);

// After the log changed and before drawing: the end followed, the top on
// rows still kept.
void keepLogInView(LauncherState& state);
// The top the view has at the log's end.
uint64_t logEndTop(const LogModel& model);

// "84,012 lines; 3 look like errors": the footer's text while the view is open.
void appendLogSummary(const LauncherState& state, std::string& out);
// "191.6 MB", decimal units, for the player.
std::string byteCount(uint64_t bytes);
