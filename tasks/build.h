// Building the game from the chosen disc: the platform's build script, the
// elapsed time and last log line while it runs, and its outcome, which the
// status line reports. Where the selection goes after a build is the
// shell's (app/play.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "state/state.h"
#include "tasks/build_log.h"

inline constexpr uint64_t kLogPollMs = 500;
// Of a failed build's message, before the hint that names the log.
inline constexpr size_t kFailureShownBytes = 48;

// How a build ended, or why none began.
enum class BuildEnd : uint8_t {
  Succeeded,
  Failed,         // detail: the log's last line
  Cancelled,
  CouldNotStart,  // detail: the reason
};
struct BuildOutcome {
  BuildEnd end = BuildEnd::Succeeded;
  std::string detail;
};
// The status line's text for an outcome.
std::string buildOutcomeText(const BuildOutcome& outcome);

// Which build script the platform runs (build_steamdeck.sh on SteamOS) and
// whether the root has it.
void findBuildScript(LauncherState& state);
// What a root without its build script says: it cannot build anything.
void appendLauncherOnlyText(const LauncherState& state, std::string& out);

void startBuild(LauncherState& state, uint64_t now);
// Renews a running build's progress line; once the build has ended, reports
// it on the status line and returns how it ended.
std::optional<BuildOutcome> pollBuild(LauncherState& state, uint64_t now);
// Stops a running build and reports it.
void cancelBuild(LauncherState& state, uint64_t now);
// What watches a build ends with it: its log's follower, its guard, its lock.
void endBuildWatch(LauncherState& state);
// The log's last line read from the file here, as a build without a
// follower shows it.
std::string lastBuildLogLine(const std::string& root);
// The Game page's disc and build summary.
void appendDiscSummary(const LauncherState& state, std::string& out);
// Of a game built from another release than the root's: which ones.
void appendRebuildSummary(const LauncherState& state, std::string& out);
std::string discSummary(const LauncherState& state);
