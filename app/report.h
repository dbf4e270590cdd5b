// A report the player can hand on to the port's support: the launcher's and
// the installation's versions, the system, SDL, Steam mode, the disc, the
// last build, the settings file and the build log's last 300 lines. Saved
// into the player's Downloads folder (found as the disc search finds it; the
// home folder when there is none), or put on the clipboard, and the log's
// folder opened in the file manager. The files it reads and the one it
// writes may lie on a file system that stops answering, so a thread of its
// own gathers and writes it; the frame polls it and never waits, and one
// still stuck at quit is left to end with the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "state/state.h"

inline constexpr size_t kReportLogLines = 300;
inline constexpr size_t kReportLogBytes = 4 * 1024 * 1024;  // of the log's end read for its last lines
inline constexpr uint64_t kReportPatienceMs = 2000;         // then the view says what does not answer

enum class ReportUse : uint8_t { Save, Copy };

// What the frame's thread knows when the player asks, in plain text.
struct ReportFacts {
  std::string made;           // "2026-05-01 12:00:00 +0200"
  std::string stamp;          // "20260501-120000", for the file's name
  std::string root;           // the installation folder, absolute
  std::string osReleasePath;
  std::string sdl;            // "3.2.10, video driver x11, renderer opengl"
  bool steamMode = false;
  std::string disc;           // the Game page's summary
  std::string build;          // how the last build went
  std::string home, configHome;  // where Downloads is looked up
};
ReportFacts reportFacts(const LauncherState& state, std::time_t now, uint64_t ticks);

// The report's text: the facts and what it reads from the files (its
// VERSION, the os-release, the settings file, the log's last lines).
std::string reportText(const ReportFacts& facts);
// The last `lines` lines of a text as `tail -n` gives them; `whole` when
// the text is all of the file (else its first, partial line never counts).
std::string_view lastLines(std::string_view text, size_t lines, bool whole);
// The folder a report is saved in: Downloads, else the home folder; empty
// without a home.
std::string reportFolder(const ReportFacts& facts);
// Writes the text as varkona-zelthar-report-STAMP.txt in the folder, under
// a new name (-2, -3 ... when the name is taken), never through a link and
// never over a file; the full path, or an empty one with `error` set.
std::string saveReportFile(const std::string& folder, const std::string& stamp, std::string_view text,
                           std::string& error);
// The text as the clipboard takes it: UTF-8 without NUL bytes, each broken
// sequence and each NUL as U+FFFD.
std::string clipboardText(std::string_view text);

// The player asked; one report at a time.
void startReport(LauncherState& state, ReportUse use, uint64_t now);
// Once a frame: a report that is done says so (and a copy goes to the
// clipboard); one that takes too long says what does not answer.
void pollReport(LauncherState& state, uint64_t now);
// The folder that holds the log, opened in the desktop's file manager.
void openLogFolder(LauncherState& state);
// "file:///home/deck/My%20Games/private", from an absolute path.
std::string fileUrl(std::string_view path);
