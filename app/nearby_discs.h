// Disc images found nearby, for a player with only a gamepad: where to look
// (Downloads, Desktop, Documents, home, beside the installation, removable
// media), which files count, their order, and the status line naming the one
// taken. The search only reads the file system; it runs on a worker thread
// that the frame loop polls. What a request to choose the disc does with it
// (and with the file dialog) is app/input.cpp's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"

// The name must end in .iso or .xiso (any case) and have something before
// the extension; a bare ".iso" file is not a disc image. Chosen, dropped and
// found files all pass this test.
bool discImageName(std::string_view path);

// Where to look. Each folder is listed with its immediate sub-folders; the
// sub-folders of each media parent (the mounted volumes) are such folders.
struct SearchPlaces {
  std::vector<std::string> folders;
  std::vector<std::string> mediaParents;
  std::string home;  // its images are "from home"
};
// The player's user folders (asked of SDL), the installation root and the
// folder that holds it, and the state's removable-media parents.
SearchPlaces nearbyPlaces(const LauncherState& state);
// /run/media/$USER, /run/media and /media/$USER.
std::vector<std::string> removableMediaParents();

struct NearbyImage {
  std::string path;
  std::string from;        // the folder that holds it, as the player sees it named
  bool xboxDisc = false;   // carries the Xbox game partition's volume descriptor
  int64_t modified = 0;    // nanoseconds since the epoch
};

// What one search reads at most, so that no folder can keep it going.
struct SearchLimits {
  size_t entriesPerFolder = 100000;
  size_t entries = 400000;  // in all
  size_t images = 256;      // examined, each with two 20-byte reads
};

// The images the places reach, each once, Xbox discs first and newest first
// within each group. Stops early, with what it has, once `cancel` is set.
std::vector<NearbyImage> findNearbyImages(const SearchPlaces& places, const SearchLimits& limits = {},
                                          const std::atomic<bool>* cancel = nullptr);

// Whether an open regular file of `size` bytes holds "MICROSOFT*XBOX*MEDIA" at
// 0x10000 of a game partition that starts at 0 or at 0x18300000.
bool hasXboxSignature(int fd, int64_t size);

// The first image of the list not yet taken in this round, or -1.
int32_t nextNearbyImage(const std::vector<NearbyImage>& images, const std::vector<std::string>& taken);

// "Disc2.iso from Downloads (1 of 3). Choose again: next", a long name
// shortened in its middle so that the whole text stands in the footer.
std::string nearbyStatus(std::string_view name, std::string_view from, int32_t position, int32_t count);

// The worker thread, one search at a time. `forFailedDialog` marks a search
// that stands in for a file dialog that could not open.
struct NearbySearchResult {
  std::vector<NearbyImage> images;
  bool forFailedDialog = false;
};
bool startNearbySearch(LauncherState& state, bool forFailedDialog);
// Whether a search is running and has found all it will.
bool nearbySearchDone(const LauncherState& state);
// False while no search has ended since the last call; true with its result.
bool pollNearbySearch(LauncherState& state, NearbySearchResult& result);
// At shutdown: asks a running search to stop and waits for its thread.
void stopNearbySearch(LauncherState& state);
