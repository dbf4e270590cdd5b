// The search for disc images nearby as a background task, the frame loop's
// side of it: the request, the search program's children that answer it,
// and its deadline. The search itself is tasks/disc_search.h's, run by
// launcher-disc-search, a small program installed beside the launcher;
// what a request to choose the disc does with the answer (and with the file
// dialog) is app/input.cpp's.
//
// A request first has one child look up the places (the user folders from
// user-dirs.dirs, the installation made absolute), then one child for each
// place, all at once, each kept out of the others' places: a place that does
// not answer holds up only its own child. The answer comes when every child
// has ended or, at the latest, two seconds after the request, with the images
// of every folder that answered. A child that is still reading then is
// killed and left behind, and its folder is left out for the rest of the
// session; the footer names the first such. A look-up held in a folder for
// longer than its share is let go sooner, and another looks up the places
// without that folder.
//
// Why processes and not threads: a read from a dead share or a hung card can
// wait in the kernel for as long as the file system likes, and no signal
// ends it. A thread stuck there would keep the whole launcher from ending,
// so Quit and Play would wait for the file system; a child stuck there is
// left behind, and the launcher ends at once.
//
// A search the player has moved on from (another page, a disc chosen, a
// build or an install begun) is let go unread: a child it leaves stuck in a
// folder keeps every later request out of that folder for as long as it
// lives, so no place ever holds more than one. None is waited for, not even
// at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"
#include "tasks/disc_search.h"

// The search program's file name, beside the launcher's executable.
inline constexpr const char* kDiscSearchProgram = "launcher-disc-search";

inline constexpr uint64_t kSearchDeadlineMs = 2000;  // after the request, the images found so far
inline constexpr uint64_t kSearchShownMs = 250;      // from then on the footer says it looks
inline constexpr uint64_t kLookUpShareMs = 500;      // a look-up held in one folder longer is let go
inline constexpr uint64_t kSearchGraceMs = 12;       // three quarters of a refresh: most searches answer within it

// The search program beside the running executable ("" when SDL cannot say
// where that is, which no search can then start from).
std::string discSearchProgramBeside();

// The names a search starts from, read from the environment and the state.
PlaceNames placeNames(const LauncherState& state);
// /run/media/$USER, /run/media and /media/$USER.
std::vector<std::string> removableMediaParents();

struct NearbySearchResult {
  std::vector<NearbyImage> images;  // in order, each file once
  std::string stuck;  // the folder that had not answered by the deadline, as the footer names it
  bool forFailedDialog = false;
};
// One search at a time; false when one runs or none could be started, then
// with `failure` (when asked for) saying why: "Cannot look for disc images: ",
// the program's name and the reason. `forFailedDialog` marks a search that
// stands in for a dialog that could not open.
bool startNearbySearch(LauncherState& state, bool forFailedDialog, uint64_t now, std::string* failure = nullptr);
// Whether a search is running and has found all it will.
bool nearbySearchDone(LauncherState& state);
// Whether a search has run long enough for the footer to say so.
bool nearbySearchShown(const LauncherState& state, uint64_t now);
// Whether a search was asked for less than kSearchGraceMs ago and has not
// answered yet: the frame of the request waits that long for its answer.
bool nearbySearchFresh(LauncherState& state, uint64_t now);
// True once with the answer to the request. A search the player has moved on
// from is let go instead. Also reaps the children left behind.
bool pollNearbySearch(LauncherState& state, uint64_t now, NearbySearchResult& result);
// Forgets the running search: its children are killed and reaped once they end.
void abandonNearbySearch(LauncherState& state);
// At shutdown: the running search is let go and every child left behind is
// killed again; none is waited for.
void stopNearbySearch(LauncherState& state);
