// The search for disc images nearby, the frame loop's side: a request's
// children of the search program (a look-up, then one for each place), what
// they report read each frame without waiting, the look-up's share and the
// request's deadline, and the children let go, stuck ones left behind.
#include "tasks/nearby_search.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "tasks/helper.h"
#include "tasks/process.h"
#include "tasks/update.h"

namespace {

constexpr const char* kSearchFailedPrefix = "Cannot look for disc images: ";
constexpr size_t kMostPlaces = 16;  // a look-up's places; it names six at most
// A look-up reads two folders (the user folders' file, the installation), so
// a third started in one request finds none of them held.
constexpr int32_t kMostLookUps = 3;

bool listed(const std::vector<std::string>& folders, const std::string& path) {
  return std::find(folders.begin(), folders.end(), path) != folders.end();
}

void addOnce(std::vector<std::string>& folders, const std::string& path) {
  if (!path.empty() && !listed(folders, path)) folders.push_back(path);
}

const char* userName() {
  if (const char* user = SDL_getenv("USER"); user && *user) return user;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_name ? entry->pw_name : nullptr;
}

}  // namespace

// One child of a search and what it has reported so far.
struct NearbySearchChild {
  Helper helper;
  std::string place;                  // the folder or media parent it reads; empty for a look-up
  std::string reading;                // the folder it said it is in; empty between folders
  std::vector<NearbyImage> answered;  // in the order found
  std::vector<std::string> places;    // a look-up's, in order
  bool finished = false;              // it said it has ended, its pipe closed, or it never started
};

// One request's search, the frame loop's own record.
struct NearbySearch {
  PlaceNames names;
  std::string home;  // as the children name it
  NearbySearchChild lookUp;
  uint64_t lookUpStarted = 0;
  int32_t lookUps = 0;
  bool placesStarted = false;
  std::vector<NearbySearchChild> children;  // the places in order, then the media parents
  std::vector<std::string> heldLookUps;     // folders a look-up overstayed its share in

  // The request: the result is its answer only while the player has not
  // moved on.
  uint64_t askedAt = 0;
  uint64_t deadline = 0;
  int32_t page = 0;
  uint64_t buildStarted = 0;
  bool forFailedDialog = false;  // stands in for a dialog that could not open
};

namespace {

// Folders no child may enter: those that did not answer by a deadline, and
// those a child left behind is still held in.
std::vector<std::string> keptOut(const LauncherState& state) {
  std::vector<std::string> folders = state.nearbySkipped;
  for (const LeftBehind& child : state.nearbyLeftBehind) addOnce(folders, child.stuckIn);
  return folders;
}

// 0, or the errno of the failed start; a child that never started has
// finished, having found nothing.
int startChild(LauncherState& state, NearbySearchChild& child, const std::vector<std::string>& args) {
  const int error = startHelper(child.helper, state.discSearchProgram, args);
  child.finished = error != 0;
  return error;
}

// A look-up, kept out of the folders an earlier one of the request was held in.
int startLookUp(LauncherState& state, NearbySearch& search, uint64_t now) {
  std::vector<std::string> out = keptOut(state);
  for (const std::string& folder : search.heldLookUps) addOnce(out, folder);
  std::vector<std::string> args = {"look-up", search.names.home, search.names.configHome, search.names.root};
  args.insert(args.end(), out.begin(), out.end());
  search.lookUp = NearbySearchChild{};
  search.lookUpStarted = now;
  ++search.lookUps;
  return startChild(state, search.lookUp, args);
}

// One child for each place the look-up found and each media parent, all at
// once, each kept out of the others' places as well.
void startPlaces(LauncherState& state, NearbySearch& search) {
  search.placesStarted = true;
  struct Part {
    std::string place;
    const char* job;
  };
  std::vector<Part> parts;
  std::vector<std::string> all;
  for (const std::string& place : search.lookUp.places)
    if (!listed(all, place)) parts.push_back({place, "folder"}), all.push_back(place);
  for (const std::string& parent : search.names.mediaParents)
    if (!listed(all, parent)) parts.push_back({parent, "media"}), all.push_back(parent);
  const std::vector<std::string> out = keptOut(state);
  for (const Part& part : parts) {
    if (listed(out, part.place)) continue;
    std::vector<std::string> args = {part.job, part.place, search.home};
    args.insert(args.end(), out.begin(), out.end());
    for (const std::string& other : all)
      if (other != part.place) args.push_back(other);
    NearbySearchChild& child = search.children.emplace_back();
    child.place = part.place;
    startChild(state, child, args);
  }
}

// One record of a child; false refuses it (and so ends the child).
bool takeRecord(NearbySearchChild& child, bool lookUp, std::string_view record) {
  if (record.empty() || child.finished) return false;
  const char kind = record.front();
  record.remove_prefix(1);
  std::string_view folder;
  switch (kind) {
    case kReportReading:
      if (!takeCounted(record, folder) || !record.empty()) return false;
      child.reading.assign(folder);
      return true;
    case kReportPlace:
      if (!lookUp || child.places.size() >= kMostPlaces || !takeCounted(record, folder) || !record.empty() ||
          folder.empty())
        return false;
      child.places.emplace_back(folder);
      return true;
    case kReportAnswered: {
      NearbyImage image;
      if (lookUp || child.answered.size() >= SearchLimits{}.images || !readAnswered(record, image)) return false;
      child.answered.push_back(std::move(image));
      return true;
    }
    case kReportEnd:
      child.finished = child.helper.finished = true;
      return record.empty();
    default:
      return false;
  }
}

// What the child has reported since the last pass; one that has finished is
// let go at once.
void readChild(LauncherState& state, NearbySearchChild& child, bool lookUp) {
  if (child.helper.pid <= 0) return;
  readHelper(child.helper, [&](std::string_view record) { return takeRecord(child, lookUp, record); });
  if (child.helper.ended) child.finished = true;
  if (child.finished) letHelperGo(child.helper, state.nearbyLeftBehind, {});
}

void advance(LauncherState& state, NearbySearch& search) {
  if (!search.placesStarted) {
    readChild(state, search.lookUp, true);
    if (search.lookUp.finished) startPlaces(state, search);
  }
  for (NearbySearchChild& child : search.children) readChild(state, child, false);
}

// A look-up held in one folder past its share is let go, and another looks
// the places up without that folder. Where none can, the media parents are
// searched all the same.
void limitLookUp(LauncherState& state, NearbySearch& search, uint64_t now) {
  NearbySearchChild& lookUp = search.lookUp;
  if (search.placesStarted || lookUp.reading.empty() || now < search.lookUpStarted + kLookUpShareMs) return;
  addOnce(search.heldLookUps, lookUp.reading);
  letHelperGo(lookUp.helper, state.nearbyLeftBehind, lookUp.reading);
  if (search.lookUps < kMostLookUps && startLookUp(state, search, now) == 0) return;
  search.lookUp = NearbySearchChild{};
  startPlaces(state, search);
}

bool allFinished(const NearbySearch& search) {
  return search.placesStarted && std::all_of(search.children.begin(), search.children.end(),
                                             [](const NearbySearchChild& child) { return child.finished; });
}

// The folders that had not answered when the answer was due, in order.
std::vector<std::string> heldFolders(const NearbySearch& search) {
  std::vector<std::string> held = search.heldLookUps;
  if (!search.placesStarted && !search.lookUp.finished) addOnce(held, search.lookUp.reading);
  for (const NearbySearchChild& child : search.children)
    if (!child.finished) addOnce(held, child.reading);
  return held;
}

// Every image the children reported, each file once (as the first place in
// order found it), in order.
std::vector<NearbyImage> answer(NearbySearch& search) {
  std::vector<NearbyImage> images;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (NearbySearchChild& child : search.children)
    for (NearbyImage& image : child.answered)
      if (seen.insert({image.device, image.inode}).second) images.push_back(std::move(image));
  orderImages(images);
  return images;
}

// Whether the player has moved on since the request: its answer would undo
// what they did since.
bool playerMovedOn(const LauncherState& state, const NearbySearch& search) {
  return state.page != search.page || state.buildProcess != nullptr || installRunning(state) ||
         state.buildStarted != search.buildStarted;
}

// Let go with the folder it is in, read from its last reports.
void letChildGo(LauncherState& state, NearbySearchChild& child, bool lookUp) {
  readChild(state, child, lookUp);
  letHelperGo(child.helper, state.nearbyLeftBehind, child.reading);
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string discSearchProgramBeside() { return programBeside(kDiscSearchProgram); }

std::vector<std::string> removableMediaParents() {
  std::vector<std::string> parents;
  const char* user = userName();
  if (user) parents.push_back(std::string("/run/media/") + user);
  parents.emplace_back("/run/media");
  if (user) parents.push_back(std::string("/media/") + user);
  return parents;
}

PlaceNames placeNames(const LauncherState& state) {
  PlaceNames names;
  if (const char* home = SDL_getenv("HOME")) names.home = home;
  if (const char* config = SDL_getenv("XDG_CONFIG_HOME")) names.configHome = config;
  names.root = state.rootDir;
  names.mediaParents = state.mediaParents;
  names.skipped = state.nearbySkipped;
  return names;
}

bool startNearbySearch(LauncherState& state, bool forFailedDialog, uint64_t now, std::string* failure) {
  if (state.nearbySearch) return false;
  auto search = std::make_shared<NearbySearch>();
  search->names = placeNames(state);
  search->home = withoutTrailingSlash(search->names.home);
  if (const int error = startLookUp(state, *search, now); error != 0) {
    if (failure) {
      const std::string program = lastComponent(state.discSearchProgram);
      *failure = kSearchFailedPrefix + (program.empty() ? std::string(kDiscSearchProgram) : program) + ": " +
                 std::strerror(error);
    }
    return false;  // the caller falls back on the dialog
  }
  search->askedAt = now;
  search->deadline = now + kSearchDeadlineMs;
  search->page = state.page;
  search->buildStarted = state.buildStarted;
  search->forFailedDialog = forFailedDialog;
  state.nearbySearch = std::move(search);
  return true;
}

bool nearbySearchDone(LauncherState& state) {
  if (!state.nearbySearch) return false;
  advance(state, *state.nearbySearch);
  return allFinished(*state.nearbySearch);
}

bool nearbySearchShown(const LauncherState& state, uint64_t now) {
  return state.nearbySearch && now >= state.nearbySearch->askedAt + kSearchShownMs;
}

bool nearbySearchFresh(LauncherState& state, uint64_t now) {
  return state.nearbySearch && now < state.nearbySearch->askedAt + kSearchGraceMs && !nearbySearchDone(state);
}

bool pollNearbySearch(LauncherState& state, uint64_t now, NearbySearchResult& result) {
  reapLeftBehind(state.nearbyLeftBehind);
  NearbySearch* search = state.nearbySearch.get();
  if (!search) return false;
  if (playerMovedOn(state, *search)) {
    abandonNearbySearch(state);
    return false;
  }
  advance(state, *search);
  limitLookUp(state, *search, now);
  if (!allFinished(*search) && now < search->deadline) return false;
  // What every folder that answered holds. A folder still being read is
  // left out for the rest of the session; the footer names the first.
  const std::vector<std::string> held = heldFolders(*search);
  for (const std::string& folder : held) addOnce(state.nearbySkipped, folder);
  result.stuck = held.empty() ? std::string() : placeName(held.front(), search->home);
  result.forFailedDialog = search->forFailedDialog;
  result.images = answer(*search);
  abandonNearbySearch(state);
  return true;
}

void abandonNearbySearch(LauncherState& state) {
  if (!state.nearbySearch) return;
  NearbySearch& search = *state.nearbySearch;
  letChildGo(state, search.lookUp, true);
  for (NearbySearchChild& child : search.children) letChildGo(state, child, false);
  state.nearbySearch.reset();
}

void stopNearbySearch(LauncherState& state) {
  abandonNearbySearch(state);
  letLeftBehindGo(state.nearbyLeftBehind);
}
