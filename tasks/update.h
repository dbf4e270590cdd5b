// Release updates through the installation's update script: a check while no
// newer version is known, an install once one is, the silent start-up check,
// and the Updates page's summary.
#pragma once

#include <string>
#include <string_view>

#include "state/state.h"

void startUpdate(LauncherState& state, bool automatic);
// An update install runs (a mere check does not count): nothing may end the
// launcher or start a build meanwhile.
bool installRunning(const LauncherState& state);
void pollUpdate(LauncherState& state);
// The script's result line: trailing spaces, CR and LF removed, then what
// follows the last LF.
std::string_view updateResultLine(std::string_view output);
// Trims output read so far to what its result line can still come from, so
// that a script printing megabytes costs little memory. Lines longer than
// 64 KiB keep their first 64 KiB.
void keepResultTail(std::string& output);
void appendUpdatesSummary(const LauncherState& state, std::string& out);
std::string updatesSummary(const LauncherState& state);
