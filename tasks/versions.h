// Which release the root is at and which one the game in build/ was built
// from, so that a game built before an update asks to be built again until
// it is. Both facts are kept in private/ beside the player's other files: the
// release a successful build was made from, and the release the last update
// installed with the VERSION line it found then (an update script may keep
// its release elsewhere, as the demo's keeps it in private/; a VERSION
// changed since by other means, a new archive or package, counts again).
#pragma once

#include <string_view>

#include "state/state.h"

// At start-up: the root's release, and the one the game was built from. A
// game built before the record existed counts as built from the root's.
void readVersions(LauncherState& state);
// A successful build was made from the root's release.
void recordBuiltVersion(LauncherState& state);
// Before an update changes the root's release: the built game's is kept.
void keepBuiltVersion(const LauncherState& state);
// An update installed `version`.
void recordInstalledVersion(LauncherState& state, std::string_view version);

// The game is built, but from another release than the root's.
bool rebuildNeeded(const LauncherState& state);
// The game is built from the root's release: Play is what comes next.
bool readyToPlay(const LauncherState& state);
