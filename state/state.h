// LauncherState: the whole application state, one plain record owned by the
// entry function for the life of the process. Every other file receives it by
// reference and works on its fields; nothing else keeps state between frames.
// The relative paths the launcher uses under its installation root, and the
// status texts that more than one place shows, are here too. It sits below
// every folder that reads it and holds data only: the types it keeps for the
// screen are state/screen.h's, and what fills them is ui/'s; those for the
// children its tasks leave behind are state/left_behind.h's.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "state/helper_child.h"
#include "state/left_behind.h"
#include "state/log.h"
#include "state/screen.h"

// Every file the launcher touches is the root followed by one of these.
inline constexpr const char* kSettingsFile    = "/private/launcher.json";
inline constexpr const char* kPrivateDir      = "/private";
inline constexpr const char* kBuildLogFile    = "/private/build.log";
inline constexpr const char* kRunnerFile      = "/build/recomp-program/recomp_program_runner";
inline constexpr const char* kVersionFile     = "/VERSION";
inline constexpr const char* kIconFile        = "/private/launcher-icon.png";
inline constexpr const char* kBackgroundFile  = "/private/launcher-background.png";
inline constexpr const char* kBackgroundFile2 = "/tools/launcher-background.png";
inline constexpr const char* kGlyphDir        = "/assets/glyphs/playstation/";
inline constexpr const char* kBuildScript     = "/build_game.sh";
inline constexpr const char* kSteamBuildScript = "/build_steamdeck.sh";
inline constexpr const char* kUpdateScript    = "/tools/update.py";
inline constexpr const char* kVenvPython      = "/private/venv/bin/python3";
inline constexpr const char* kKnownDiscsFile  = "/known_discs.txt";
inline constexpr const char* kCheckedDiscsFile = "/private/disc_checks.txt";
// The version the game in build/ was built from; and the version the last
// update installed, with the VERSION line it found then (tasks/versions.h).
inline constexpr const char* kBuiltVersionFile     = "/private/built-version";
inline constexpr const char* kInstalledVersionFile = "/private/installed-version";
// The one absolute path; kept in the state so tests can point it at a fixture.
inline constexpr const char* kOsReleaseFile   = "/etc/os-release";

// Status-line texts shown from more than one place.
inline constexpr const char* kWaitForBuildText   = "Wait for the build to finish";
inline constexpr const char* kWaitForUpdateText  = "Wait for the update to finish";

struct NearbySearch;  // a running search for disc images, tasks/nearby_search.h
struct DiscCheck;     // the check of the chosen disc, tasks/disc_check.h
struct ReportJob;     // a report being made, app/report.cpp

// The build log as a child process follows it (tasks/build_log.h): what the
// latest poll handed over, and what is kept across polls.
struct BuildLog {
  Helper follower;            // while one runs
  std::vector<std::string> watched;  // paths it says at each look whether they exist

  // Handed over by the latest poll, valid until the next
  std::string fresh;          // bytes appended to the log, in order
  bool restarted = false;     // the log began anew before `fresh` (first read, truncated, replaced)

  // Kept across polls
  uint64_t skipped = 0;       // bytes of the log's start the latest start left unread
  uint64_t offset = 0;        // how far into the log what was handed over reaches
  std::string tail;           // the last kLogTailBytes of it since that start
  uint64_t lookNs = 0;        // CLOCK_MONOTONIC start of the latest look received, 0 before
  std::vector<bool> present;  // what that look found of each watched path
  std::vector<bool> regular;  // ... and whether it was a regular file
};

// The buttons of the build log view, left to right.
enum LogButton : int32_t {
  LogFirstError,
  LogNextError,
  LogSaveReport,
  LogCopy,
  LogOpenFolder,  // on a desktop only: Steam's Game Mode has no file manager
  LogClose,
  kLogButtonCount,
};

// The build log view: open over the page it was opened from, which stays as
// it was. Rows are counted as LogModel counts them.
struct LogView {
  bool open = false;
  LogModel model;
  uint64_t top = 0;         // the row at the view's top
  bool following = true;    // the view's end stays on the log's end as it grows
  bool marked = false;      // the last jump to an error went to `markedLine`
  uint64_t markedLine = 0;
  int32_t focus = LogFirstError;  // the button that A, Return and Space press
  int32_t hovered = -1;           // the button under the mouse
  std::string message;      // what a button did, or what became of the log
  std::string pageStatus;   // the page's status line when the view opened, kept for it
  // Hit rectangles left by the drawing, zero for what is not drawn.
  std::array<SDL_FRect, kLogButtonCount> buttonRects{};
  SDL_FRect panelRect{};
  SDL_FRect trackRect{};
  SDL_FRect thumbRect{};
  LogShown shown;           // reused while drawing

  // What feeds it (tasks/log_feed.h): a follower of its own while it is open
  BuildLog feed;
  bool feedBehind = false;  // the last poll took its whole share: more is waiting
  bool feedStarted = false; // the log has begun once since the view opened
  uint64_t feedLookNs = 0;  // the follower's look last taken in
  uint8_t feedProblem = 0;  // what the last look found wrong, said once
};

// How the last build of this run went, for the report.
struct BuildRecord {
  bool any = false;         // a build was started (or tried) in this run
  bool ended = false;       // it has ended: `outcome` holds how
  uint8_t outcome = 0;      // a BuildEnd (tasks/build.h)
  int32_t exitCode = 0;
  uint64_t elapsedMs = 0;   // from its start to its end
};

// The Add to Steam row: hidden until the launcher's Steam command has found
// a Steam installation with an account, then its button (app/add_to_steam.h).
enum class SteamRow : uint8_t { Hidden, Add, Update, InSteam };
// What the Steam command running for the row does.
enum class SteamTask : uint8_t { None, Status, Add, AddClosingSteam };

inline constexpr int32_t kKeepRunning = -1;  // pending exit status while the loop runs

struct LauncherState {
  // SDL objects
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* background = nullptr;
  std::array<SDL_Texture*, 4> glyphs{};  // cross, circle, L1, R1
  SDL_Cursor* defaultCursor = nullptr;
  SDL_Cursor* pointerCursor = nullptr;
  bool pointerShown = false;

  // Row values: `defaults` directly after `values`
  RowArray values{};
  RowArray defaults{};

  // Page, selection and focus
  int32_t page = PageGame;
  int32_t selectedRow = 0;
  float scroll = 0;
  float maxScroll = 0;
  int32_t hoveredPage = -1;
  int32_t hoveredRow = -1;
  int32_t hoveredOption = -1;
  bool cancelHover = false;
  bool playHover = false;
  bool resetHover = false;
  bool communityHover = false;
  bool rowsFocused = true;

  // What the installation holds
  bool gameBuilt = false;
  bool versionPresent = false;
  std::string rootVersion;   // the release the root is at; empty for a source checkout
  std::string builtVersion;  // the one the game was built from; empty when not known
  const char* buildScript = kBuildScript;  // the platform's, under the root
  bool buildScriptMissing = false;         // then the root is only the launcher's part
  bool gamepadPrompts = false;
  SDL_Window* window = nullptr;

  // Reset Defaults confirmation
  int32_t resetArmedPage = -1;
  uint64_t resetDeadline = 0;

  std::string discPath;
  std::string status;  // the status line; empty when no message is shown

  // Choosing the disc: one file dialog and one search at a time
  bool steamMode = false;   // SteamTenfoot or SteamDeck: played with a pad, no desktop
  bool dialogOpen = false;  // until its answer (a path, a cancel, an error) is handled
  bool dialogBackendFound = false;  // a dialog has answered: SDL asks zenity nothing more
  SDL_Process* dialogProbe = nullptr;  // `zenity --version`, asked before SDL asks it
  uint64_t dialogProbeDeadline = 0;
  std::shared_ptr<NearbySearch> nearbySearch;
  std::vector<std::string> nearbyTaken;    // images already taken in this round
  std::vector<std::string> nearbySkipped;  // folders that did not answer, for the session
  std::vector<LeftBehind> nearbyLeftBehind;  // its children killed and not yet reaped
  std::string discSearchProgram;           // the search's program; start-up finds it beside the launcher

  // The disc check, and Build Game's confirmation of a disc it found wanting
  std::shared_ptr<DiscCheck> discCheck;  // of discPath, running or ended; null when none
  std::vector<LeftBehind> discChecksLeftBehind;  // checks let go and not yet reaped
  std::string discCheckProgram;          // start-up finds it beside the launcher
  uint64_t buildSpaceNeeded = 0;         // what the installation's list says a build needs free
  uint64_t buildAnywayDeadline = 0;      // a press on Build before this builds anyway ...
  std::string buildAnywayDisc;           // ... from this disc

  // Build task
  std::string buildProgress;
  SDL_Process* buildProcess = nullptr;
  int32_t buildGroup = 0;
  BuildLog buildLog;
  Helper buildGuard;        // stops the build's group if the launcher is killed outright
  int buildLock = -1;       // the log, locked while this launcher builds on the root, until
                            // the guard holds the lock
  uint64_t buildEndedNs = 0;    // CLOCK_MONOTONIC when its end was seen, 0 while it runs
  uint64_t buildEndedTick = 0;
  std::vector<LeftBehind> leftBehind;  // its children (and the helpers') that did not end when
                                       // stopped, stuck in a file system, reaped once they do
  std::string helperProgram;  // launcher-helper; start-up finds it beside the launcher
  bool quitArmed = false;
  uint64_t buildStarted = 0;
  uint64_t buildSecondShown = 0;  // the elapsed seconds the progress line shows
  uint64_t nextLogPoll = 0;
  uint64_t quitDeadline = 0;

  std::string rootDir = ".";

  // Add to Steam
  std::string steamHelper;  // the launcher executable that runs the Steam commands; empty: no row
  bool steamAsked = false;  // the first pass has asked whether the row is shown
  SDL_Process* steamProcess = nullptr;
  SteamTask steamTask = SteamTask::None;
  std::string steamOutput;  // what the running command has printed, capped
  SteamRow steamRow = SteamRow::Hidden;
  std::string steamAccounts;  // the persona names it writes for
  uint64_t steamCloseDeadline = 0;  // until then a press closes Steam to add the game; 0: not armed
  // The build log and its view
  bool logExists = false;     // private/build.log was there when last looked for
  std::string buildStatus;    // the last status text the build set
  BuildRecord lastBuild;
  LogView logView;
  std::shared_ptr<ReportJob> report;  // the report or copy being made; one at a time
  SDL_FRect logStripRect{};   // the progress strip of a build, outside its Cancel button
  SDL_FRect logStatusRect{};  // the footer's lines while they show the build's status

  // Update task
  std::string availableVersion;
  std::string updateMessage;
  SDL_Process* updateProcess = nullptr;
  bool updateInstalling = false;
  bool updateAutomatic = false;
  std::string updateOutput;  // what the running update script has printed so far
  bool updateOutputEnded = false;  // a NUL byte ended its text; the rest is drained and dropped
  bool updateOutputFlowing = false;  // the last drain found output: more may be on its way

  // Hit rectangles left by the drawing, in logical 640 x 400 units
  std::array<SDL_FRect, kPageCount> pageRects{};
  SDL_FRect cancelRect{};
  SDL_FRect playRect{};
  SDL_FRect resetRect{};
  SDL_FRect communityRect{};
  std::vector<SDL_FRect> rowRects;
  std::vector<std::vector<SDL_FRect>> optionRects;

  std::string osReleasePath = kOsReleaseFile;
  // Folders whose sub-folders are mounted volumes; start-up sets the real ones.
  std::vector<std::string> mediaParents;
  // Reused by the drawing so that a steady frame allocates nothing.
  std::string scratch;
  WrappedText descriptionLines;  // the footer's lines of the last frame

  // The frame as a draw list, and the picture on the screen: a pass whose
  // list, screen size and scale are those of the last one presented draws
  // nothing and presents nothing, unless the window may have lost it.
  DrawList frame;                 // recorded by this pass's drawing
  DrawList shownList;             // the last frame presented
  ScreenView shownView;           // and the screen it was painted for
  bool repaintAsked = true;       // a window event since then: present it again
};

inline std::string rootPath(const LauncherState& state, const char* relative) {
  return state.rootDir + relative;
}

// A point is inside when x <= px < x + w and y <= py < y + h; empty never hits.
inline bool rectContains(const SDL_FRect& r, float px, float py) {
  return r.w > 0 && r.h > 0 && r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}

// True when the path exists as any kind of entry.
inline bool pathExists(const std::string& path) {
  return SDL_GetPathInfo(path.c_str(), nullptr);
}
