// STUB: replaced by the game launch implementation.
#include "app/play.h"

const char* const kCommunityUrl = LAUNCHER_COMMUNITY_URL;
int32_t playRequest(LauncherState&) { return kKeepRunning; }
int32_t mainAction(LauncherState&, uint64_t) { return kKeepRunning; }
void openCommunityLink() {}
