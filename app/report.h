// The report the build log view saves or copies, the frame's side: what the
// launcher knows of this machine and this run, taken when the player asks;
// the report made beside the window (tasks/report.h says what it holds and
// where it goes), polled once a frame and never waited for; the copy put on
// the clipboard; and the log's folder opened in the file manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "state/state.h"
#include "tasks/report.h"

inline constexpr uint64_t kReportPatienceMs = 2000;  // then the view says what does not answer

ReportFacts reportFacts(const LauncherState& state, std::time_t now, uint64_t ticks);
// The text as the clipboard takes it: UTF-8 without NUL bytes, each broken
// sequence and each NUL as U+FFFD.
std::string clipboardText(std::string_view text);

// The player asked; one report at a time.
void startReport(LauncherState& state, ReportUse use, uint64_t now);
// Once a frame: a report that is done says so (and a copy goes to the
// clipboard); one that takes too long says what does not answer.
void pollReport(LauncherState& state, uint64_t now);
// At shutdown: a report still being made is let go, never waited for; it
// ends with the launcher once the folder it is held in lets it.
void stopReport(LauncherState& state);
// The folder that holds the log, opened in the desktop's file manager.
void openLogFolder(LauncherState& state);
// "file:///home/deck/My%20Games/private", from an absolute path.
std::string fileUrl(std::string_view path);
