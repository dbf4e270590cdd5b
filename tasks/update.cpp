// STUB: replaced by the release update implementation.
#include "tasks/update.h"

void startUpdate(LauncherState&, bool) {}
void pollUpdate(LauncherState&) {}
std::string_view updateResultLine(std::string_view output) { return output; }
void appendUpdatesSummary(const LauncherState&, std::string&) {}
std::string updatesSummary(const LauncherState& state) { std::string s; appendUpdatesSummary(state, s); return s; }
