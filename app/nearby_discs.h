// Disc images found nearby, for a player with only a gamepad: where to look
// (Downloads, Desktop, Documents, home, beside the installation, removable
// media), which files count, their order, and the status line naming the one
// taken. The search only reads the file system, in a child process that
// reports as it goes and that the frame loop polls and never waits for: at
// its deadline the images of the folders that answered are taken, and a
// child still stuck in a folder is killed and left to end when it can. What
// a request to choose the disc does with it (and with the file dialog) is
// app/input.cpp's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

// The name must end in .iso or .xiso (any case) and have something before
// the extension; a bare ".iso" file is not a disc image. Chosen, dropped and
// found files all pass this test.
bool discImageName(std::string_view path);

// What a search starts from, read on the frame's thread from the environment
// and the state without touching the disk. The user folders themselves are
// looked up by the search: a home on a hung mount may hold up nothing else.
struct PlaceNames {
  std::string home;        // $HOME
  std::string configHome;  // $XDG_CONFIG_HOME, where user-dirs.dirs is; empty: ~/.config
  std::string root;        // the installation root as given
  std::vector<std::string> mediaParents;
  std::vector<std::string> skipped;  // folders that did not answer earlier
};
PlaceNames placeNames(const LauncherState& state);

// The folder the desktop names for a type of user folder ("DOWNLOAD") in
// user-dirs.dirs, read as the search reads it (as SDL and xdg-user-dirs
// read it); empty when it names none. It reads a file, off the frame's
// thread only.
std::string userFolder(const PlaceNames& names, std::string_view type);

// Where to look. Each folder is listed with its immediate sub-folders; the
// sub-folders of each media parent (the mounted volumes) are such folders.
struct SearchPlaces {
  std::vector<std::string> folders;
  std::vector<std::string> mediaParents;
  std::string home;                  // its images are "from home"
  std::vector<std::string> skipped;  // never opened, nor anything under them
};
// /run/media/$USER, /run/media and /media/$USER.
std::vector<std::string> removableMediaParents();

struct NearbyImage {
  std::string path;
  std::string from;        // the folder that holds it, as the player sees it named
  bool xboxDisc = false;   // carries the Xbox game partition's volume descriptor
  int64_t modified = 0;    // nanoseconds since the epoch
};

// The player's user folders (Downloads, Desktop and Documents as
// user-dirs.dirs names them, and the home), the installation root made
// absolute and the folder that holds it, and the media parents.
// With `reportFd`, each folder it reads is reported there as it starts.
SearchPlaces lookUpPlaces(const PlaceNames& names, int reportFd = -1);

// What one search reads at most, so that no folder can keep it going.
struct SearchLimits {
  size_t entriesPerFolder = 100000;
  size_t entries = 400000;  // in all
  size_t images = 256;      // examined, each with two 20-byte reads
};

// The images the places reach, each once, Xbox discs first and newest first
// within each group. With `reportFd`, the folder it starts reading and then
// the images of each folder read to its end are reported there as it goes.
std::vector<NearbyImage> findNearbyImages(const SearchPlaces& places, const SearchLimits& limits = {},
                                          int reportFd = -1);

// Whether an open regular file of `size` bytes holds "MICROSOFT*XBOX*MEDIA" at
// 0x10000 of a game partition that starts at 0 or at 0x18300000.
bool hasXboxSignature(int fd, int64_t size);

// The first image of the list not yet taken in this round, or -1.
int32_t nextNearbyImage(const std::vector<NearbyImage>& images, const std::vector<std::string>& taken);

// "Disc2.iso from Downloads (1 of 3). Choose again: next", a long name
// shortened in its middle so that the whole text stands in the footer. With
// the place that did not answer: "Downloads did not answer. Disc2.iso (1 of 3)".
std::string nearbyStatus(std::string_view name, std::string_view from, int32_t position, int32_t count,
                         std::string_view stuck = {});
// "Downloads did not answer", when nothing was found elsewhere.
std::string stuckStatus(std::string_view stuck);

inline constexpr uint64_t kSearchDeadlineMs = 2000;  // after the request, the images found so far
inline constexpr uint64_t kSearchShownMs = 250;      // from then on the footer says it looks
inline constexpr uint64_t kSearchExitWaitMs = 100;   // at most, at shutdown

struct NearbySearchResult {
  std::vector<NearbyImage> images;
  std::string stuck;  // the folder that had not answered by the deadline, as the footer names it
  bool forFailedDialog = false;
};
// One search at a time; false when one runs or no child could be started.
// `forFailedDialog` marks a search that stands in for a dialog that could not open.
bool startNearbySearch(LauncherState& state, bool forFailedDialog, uint64_t now);
// Whether a search is running and has found all it will.
bool nearbySearchDone(LauncherState& state);
// Whether a search has run long enough for the footer to say so.
bool nearbySearchShown(const LauncherState& state, uint64_t now);
// True once with the answer to the request: everything found when the
// search ends, or at its deadline what the folders that answered hold, the
// folder still being read then skipped for the rest of the session. A
// search the player has moved on from (another page, a build or an install
// begun) is left behind unread. Also reaps the searches left behind.
bool pollNearbySearch(LauncherState& state, uint64_t now, NearbySearchResult& result);
// Forgets the running search: its child is killed and reaped once it ends.
void abandonNearbySearch(LauncherState& state);
// At shutdown: the running search is stopped, and every search left behind
// is waited for 100 ms at most; one stuck in a file system is never waited for.
void stopNearbySearch(LauncherState& state);
