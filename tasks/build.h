// Building the game from the chosen disc: the platform's build script, the
// elapsed time and last log line while it runs, and its outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/state.h"

inline constexpr uint64_t kLogPollMs = 500;
// A progress refresh reads this much of the log's end, whatever its size.
inline constexpr size_t kLogTailBytes = 4096;

void startBuild(LauncherState& state, uint64_t now);
void pollBuild(LauncherState& state, uint64_t now);
std::string lastBuildLogLine(const std::string& root);
// The Game page's disc and build summary.
void appendDiscSummary(const LauncherState& state, std::string& out);
std::string discSummary(const LauncherState& state);
