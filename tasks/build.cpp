// STUB: replaced by the game build implementation.
#include "tasks/build.h"

void startBuild(LauncherState&, uint64_t) {}
void pollBuild(LauncherState&, uint64_t) {}
std::string lastBuildLogLine(const std::string&) { return {}; }
void appendDiscSummary(const LauncherState&, std::string&) {}
std::string discSummary(const LauncherState& state) { std::string s; appendDiscSummary(state, s); return s; }
