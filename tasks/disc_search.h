// Disc images found nearby, for a player with only a gamepad: where to look
// (Downloads, Desktop, Documents, home, beside the installation, removable
// media), which files count, the Xbox signature, their order, and the
// records the search program reports them in. Plain C library, no SDL: this
// is the code of the search program (tasks/disc_search_main.cpp), which the
// launcher runs away from its frame loop (tasks/nearby_search.h), and the
// tests run it in-process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The name must end in .iso or .xiso (any case) and have something before
// the extension; a bare ".iso" file is not a disc image. Chosen, dropped and
// found files all pass this test.
bool discImageName(std::string_view path);

// What a search starts from, read by the launcher from the environment and
// its state without touching the disk. The user folders themselves are
// looked up by the search: a home on a hung mount may hold up nothing else.
struct PlaceNames {
  std::string home;        // $HOME
  std::string configHome;  // $XDG_CONFIG_HOME, where user-dirs.dirs is; empty: ~/.config
  std::string root;        // the installation root as given
  std::vector<std::string> mediaParents;
  std::vector<std::string> skipped;  // folders that did not answer earlier
};

// The folder the desktop names for a type of user folder ("DOWNLOAD") in
// user-dirs.dirs, read as the search reads it (as SDL and xdg-user-dirs
// read it); empty when it names none. It reads a file: never on the frame's
// thread.
std::string userFolder(const PlaceNames& names, std::string_view type);

// Where to look. Each folder is listed with its immediate sub-folders; the
// sub-folders of each media parent (the mounted volumes) are such folders.
struct SearchPlaces {
  std::vector<std::string> folders;
  std::vector<std::string> mediaParents;
  std::string home;                  // its images are "from home"
  std::vector<std::string> skipped;  // never opened, nor anything under them
};

struct NearbyImage {
  std::string path;
  std::string from;        // the folder that holds it, as the player sees it named
  bool xboxDisc = false;   // carries the Xbox game partition's volume descriptor
  int64_t modified = 0;    // nanoseconds since the epoch
  uint64_t device = 0;     // the file's identity, which two paths to it share
  uint64_t inode = 0;
};

// The player's user folders (Downloads, Desktop and Documents as
// user-dirs.dirs names them, and the home), the installation root made
// absolute and the folder that holds it, and the media parents.
// With `reportFd`, each folder it reads is reported there as it starts.
SearchPlaces lookUpPlaces(const PlaceNames& names, int reportFd = -1);

// What one search reads at most, so that no folder can keep it going; each
// child of the launcher's search is one such search, of one place.
struct SearchLimits {
  size_t entriesPerFolder = 100000;
  size_t entries = 400000;  // in all
  size_t images = 256;      // examined, each with two 20-byte reads
};

// The images the places reach, each once, in order (orderImages). With
// `reportFd`, the folder it starts reading and then the images of each
// folder read to its end are reported there as it goes.
std::vector<NearbyImage> findNearbyImages(const SearchPlaces& places, const SearchLimits& limits = {},
                                          int reportFd = -1);

// Xbox discs first, newest first within each group.
void orderImages(std::vector<NearbyImage>& images);

// A folder's path without the slashes at its end ("/" stays).
std::string withoutTrailingSlash(std::string path);
// A folder as the footer names it: its last component, or "home".
std::string placeName(const std::string& folder, const std::string& home);

// The first image of the list not yet taken in this round, or -1.
int32_t nextNearbyImage(const std::vector<NearbyImage>& images, const std::vector<std::string>& taken);

// The search program's records (tasks/helper.h): a kind, then counted fields.
inline constexpr char kReportReading = 'R';   // the folder it starts reading; "" between folders
inline constexpr char kReportAnswered = 'A';  // an image of a folder read to its end:
                                              // Xbox ("1" or "0"), modified, device, inode, path, from
inline constexpr char kReportPlace = 'P';     // a folder the look-up found to search, in order
inline constexpr char kReportEnd = 'E';       // it has found all it will

void reportReading(int fd, const std::string& folder);
// An image's record, and the image the fields after its kind give (false
// when they are not of that form).
std::string answeredRecord(const NearbyImage& image);
bool readAnswered(std::string_view fields, NearbyImage& image);
