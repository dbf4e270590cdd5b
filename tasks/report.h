// A report the player can hand on to the port's support, its plain part:
// the text (the launcher's and the installation's versions, the system, SDL,
// Steam mode, the disc, the last build, the settings file and the build
// log's last 300 lines), the folder it is saved in (Downloads as the disc
// search finds it, else the home folder) and the writing of its file. What
// the launcher knows comes in as ReportFacts; the rest is read from files
// that may lie on a file system that stops answering, so none of this runs
// in the launcher: it is launcher-helper's "report" (tasks/helper_main.cpp),
// which app/report.h starts and reads (tasks/helper.h) and never waits for;
// the tests run it in-process. No SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kReportLogLines = 300;
inline constexpr size_t kReportLogBytes = 4 * 1024 * 1024;  // of the log's end read for its last lines
// What comes before the log's last lines, which end the text.
inline constexpr const char* kReportLogHeading = "Build log (private/build.log), its last 300 lines:\n";

enum class ReportUse : uint8_t { Save, Copy };

// What the launcher knows when the player asks, in plain text.
struct ReportFacts {
  std::string launcherVersion;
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

// The report's text: the facts and what it reads from the files.
std::string reportText(const ReportFacts& facts);
// The last `lines` lines of a text as `tail -n` gives them; `whole` when
// the text is all of the file (else its first, partial line never counts).
std::string_view lastLines(std::string_view text, size_t lines, bool whole);

// Downloads as the desktop names it (user-dirs.dirs), "" when it names none;
// the folder a report goes in, given that name: it when it is a folder, else
// the home (without the slashes at its end), "" without a home; and both at once.
std::string namedDownloads(const ReportFacts& facts);
std::string folderFor(const std::string& named, const ReportFacts& facts);
std::string reportHome(const ReportFacts& facts);
std::string reportFolder(const ReportFacts& facts);
// Writes the text as varkona-zelthar-report-STAMP.txt in the folder, under
// a new name (-2, -3 ... when the name is taken), never through a link and
// never over a file, and leaves nothing there when it cannot; the full path,
// or an empty one with `error` set.
std::string saveReportFile(const std::string& folder, const std::string& stamp, std::string_view text,
                           std::string& error);

// The report's records (tasks/helper.h): a kind, then counted fields.
inline constexpr char kReportStage = 'S';  // what it starts on, and where: "reading" (the
                                           // installation), "looking up" (the home), "writing"
inline constexpr char kReportText = 'T';   // the next piece of the text, for a copy
inline constexpr char kReportDone = 'D';   // "saved" and the path, "refused" and the reason,
                                           // or "copied"; then the folder it was to be saved in
inline constexpr char kReportEnded = 'E';  // it has said all it will
inline constexpr size_t kReportPieceBytes = 16 * 1024;  // of the text in one record

// The whole job, its records written to `fd` as it goes: what the helper
// does between its start and its end.
void makeReport(ReportUse use, const ReportFacts& facts, int fd);
// The helper's arguments after the launcher's process id ("report", save or
// copy, the facts), and back from what follows "report": false when they are
// not of that form.
std::vector<std::string> reportArguments(ReportUse use, const ReportFacts& facts);
bool readReportArguments(int count, char** args, ReportUse& use, ReportFacts& facts);
