// Add to Steam: the launcher executable's Steam commands, which the starter
// script's --add-to-steam and --remove-from-steam run and the Game page's
// row runs in a child process of its own, and that row's flow in the
// window (two presses when Steam must close, the wait for it, the answer).
// The file format, the account and the entry are tasks/steam.h's, the
// pictures ui/steam_art.h's; this file is the one place that puts them
// together, for both callers.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

// Exit statuses of the commands besides 0 (done) and 1 (failed).
inline constexpr int kSteamRunningStatus = 3;  // refused: Steam runs and would undo the change
inline constexpr int kNoSteamStatus = 4;       // no Steam installation, or no account in it
inline constexpr int kSteamStayedStatus = 5;   // asked to close, Steam did not within the wait

inline constexpr uint64_t kSteamCloseWaitMs = 30000;
inline constexpr uint64_t kSteamConfirmMs = 4000;  // for the press that closes Steam

// The Steam commands of the launcher executable, one sentence on standard
// output each:
//   launcher --add-to-steam [--close-steam] [ROOT]
//   launcher --remove-from-steam [ROOT]
//   launcher --steam-status [ROOT]
// The status of a command, or -1 when argv names none of them.
int runSteamCommand(int argc, char** argv);

// Besides Steam mode's two, what Steam sets for whatever it starts.
inline constexpr const char* kSteamVariables[] = {"SteamTenfoot", "SteamDeck", "SteamAppId", "SteamGameId",
                                                  "SteamOverlayGameId", "SteamClientLaunch", "SteamEnv"};

// Whether Steam started the launcher: Steam mode, or one of Steam's own
// variables in the environment.
bool startedBySteam();

// The row's flow in the window, each on the frame's thread and waiting for
// nothing: the press on "Add to Steam", the pass that polls the command
// running for it (and at the first pass asks whether the row is shown),
// and what becomes of a command still running at shutdown.
void addToSteam(LauncherState& state, uint64_t now);
void pollSteam(LauncherState& state, uint64_t now);
void stopSteamCommand(LauncherState& state);
