// The search for disc images near the player: a bounded listing of a few
// folders two levels deep, the Xbox signature test, the order, and the worker
// thread that runs it away from the frame loop. Files are opened read-only,
// without blocking and only once they are known to be regular; folders found
// by listing are never entered through a symbolic link.
#include "app/nearby_discs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "ui/draw.h"
#include "ui/text.h"

namespace {

// An XGD1 disc image holds the video partition first; the game partition,
// XDVDFS, starts 0x18300000 bytes in. An image of the game partition alone
// starts with it. Either way its volume descriptor sits 0x10000 bytes into it.
constexpr int64_t kGamePartitionStarts[] = {0, 0x18300000};
constexpr int64_t kVolumeDescriptorOffset = 0x10000;
constexpr char kXboxMagic[] = "MICROSOFT*XBOX*MEDIA";
constexpr size_t kXboxMagicSize = sizeof kXboxMagic - 1;  // 20 bytes, no terminator

constexpr const char* kHomeName = "home";
constexpr std::string_view kEllipsis = "...";
constexpr size_t kShortestName = 12;  // below this a shortened name says nothing

bool hasSuffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         SDL_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// No control characters and well-formed UTF-8: a name the footer can show and
// the settings file can hold as it is.
bool plainText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t point = 0, least = 0;
    if (c >= 0xC2 && c <= 0xDF) extra = 1, point = c & 0x1Fu, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, point = c & 0x0Fu, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, point = c & 0x07u, least = 0x10000;
    else return false;
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string joinPath(const std::string& folder, std::string_view name) {
  return (folder == "/" ? folder : folder + "/") + std::string(name);
}

// Never through a link: a link to a folder is not followed.
int openSubFolder(int parentFd, const std::string& name) {
  return openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

std::string_view lastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId& o) const { return std::tie(device, inode) < std::tie(o.device, o.inode); }
};

// One search's progress: what it has read and found so far.
struct Search {
  Search(const SearchLimits& l, const std::atomic<bool>* c, std::string h)
      : limits(l), cancel(c), home(std::move(h)) {}
  const SearchLimits& limits;
  const std::atomic<bool>* cancel;
  std::string home;
  size_t entries = 0;
  std::vector<NearbyImage> found;
  std::set<FileId> seenImages;
  std::map<FileId, bool> seenFolders;  // listed, and whether with its sub-folders

  bool stopped() const {
    return (cancel && cancel->load(std::memory_order_relaxed)) || entries >= limits.entries;
  }
};

int64_t modifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A candidate by name: a regular, non-empty file (a link to one counts),
// opened only once that is known, so a FIFO or a device is never opened.
void examine(Search& search, int folderFd, const std::string& folder, const char* name) {
  if (search.found.size() >= search.limits.images) return;
  struct stat st;
  if (fstatat(folderFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  if (search.seenImages.count({st.st_dev, st.st_ino})) return;
  const int fd = openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat opened;
  const bool same = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0 &&
                    opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
  const bool xbox = same && hasXboxSignature(fd, static_cast<int64_t>(opened.st_size));
  close(fd);
  if (!same) return;
  search.seenImages.insert({st.st_dev, st.st_ino});
  NearbyImage image;
  image.path = joinPath(folder, name);
  image.from = folder == search.home ? std::string(kHomeName) : std::string(lastComponent(folder));
  if (image.from.empty()) image.from = folder;
  image.xboxDisc = xbox;
  image.modified = modifiedNs(opened);
  search.found.push_back(std::move(image));
}

// Whether an entry is a folder in its own right (never a link to one).
bool isFolder(int folderFd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Hidden entries are left out: nobody keeps a disc image in ~/.cache, and
// those are the folders with the most entries.
bool listable(const char* name) { return name[0] != '.' && plainText(name); }

// Lists an open folder (taking the descriptor): its images, then, when
// asked, each of its sub-folders without theirs.
void searchFolder(Search& search, int fd, const std::string& path, bool withSubFolders) {
  struct stat st;
  if (!plainText(path) || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(fd);
    return;
  }
  const FileId id{st.st_dev, st.st_ino};
  if (auto seen = search.seenFolders.find(id);
      seen != search.seenFolders.end() && (seen->second || !withSubFolders)) {
    close(fd);
    return;
  }
  search.seenFolders[id] = withSubFolders;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> subFolders;
  for (size_t here = 0; here < search.limits.entriesPerFolder && !search.stopped(); ++here) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    ++search.entries;
    if (!listable(entry->d_name)) continue;
    if (isFolder(dirfd(dir), entry)) {
      if (withSubFolders) subFolders.emplace_back(entry->d_name);
    } else if (discImageName(entry->d_name)) {
      examine(search, dirfd(dir), path, entry->d_name);
    }
  }
  for (const std::string& name : subFolders) {
    if (search.stopped()) break;
    const int sub = openSubFolder(dirfd(dir), name);
    if (sub >= 0) searchFolder(search, sub, joinPath(path, name), false);
  }
  closedir(dir);
}

// A place named by the caller may itself be a link (a Downloads folder kept
// on another disk); what is found inside is never followed.
int openPlace(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

void searchMediaParent(Search& search, const std::string& parent) {
  const int fd = openPlace(parent);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> volumes;
  for (size_t here = 0; here < search.limits.entriesPerFolder && !search.stopped(); ++here) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    ++search.entries;
    if (listable(entry->d_name) && isFolder(dirfd(dir), entry)) volumes.emplace_back(entry->d_name);
  }
  for (const std::string& name : volumes) {
    if (search.stopped()) break;
    const int sub = openSubFolder(dirfd(dir), name);
    if (sub >= 0) searchFolder(search, sub, joinPath(parent, name), true);
  }
  closedir(dir);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The root as an absolute path, so that a found image's path means the same
// thing to the build script whatever the current directory.
std::string absoluteRoot(const std::string& root) {
  char* resolved = realpath(root.empty() ? "." : root.c_str(), nullptr);
  if (!resolved) return root;
  std::string path = resolved;
  std::free(resolved);
  return path;
}

const char* userName() {
  if (const char* user = SDL_getenv("USER"); user && *user) return user;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_name ? entry->pw_name : nullptr;
}

}  // namespace

// The search's own record, owned by LauncherState while it runs. The thread
// writes `images` and then sets `done`; the frame loop reads them only after
// seeing `done`, and waits for the thread before releasing the record.
struct NearbySearch {
  SearchPlaces places;
  bool forFailedDialog = false;
  std::vector<NearbyImage> images;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  SDL_Thread* thread = nullptr;
};

namespace {

int SDLCALL runNearbySearch(void* data) {
  auto* search = static_cast<NearbySearch*>(data);
  search->images = findNearbyImages(search->places, SearchLimits{}, &search->cancel);
  search->done.store(true, std::memory_order_release);
  return 0;
}

void releaseSearch(LauncherState& state) {
  NearbySearch* search = state.nearbySearch;
  if (!search) return;
  if (search->thread) SDL_WaitThread(search->thread, nullptr);
  delete search;
  state.nearbySearch = nullptr;
}

}  // namespace

bool discImageName(std::string_view path) {
  const std::string_view name = lastComponent(path);
  return hasSuffix(name, ".iso") || hasSuffix(name, ".xiso");
}

std::vector<std::string> removableMediaParents() {
  std::vector<std::string> parents;
  const char* user = userName();
  if (user) parents.push_back(std::string("/run/media/") + user);
  parents.emplace_back("/run/media");
  if (user) parents.push_back(std::string("/media/") + user);
  return parents;
}

SearchPlaces nearbyPlaces(const LauncherState& state) {
  SearchPlaces places;
  for (SDL_Folder folder : {SDL_FOLDER_DOWNLOADS, SDL_FOLDER_DESKTOP, SDL_FOLDER_DOCUMENTS, SDL_FOLDER_HOME}) {
    if (const char* path = SDL_GetUserFolder(folder); path && *path)
      places.folders.push_back(withoutTrailingSlash(path));
  }
  if (const char* home = SDL_GetUserFolder(SDL_FOLDER_HOME); home && *home)
    places.home = withoutTrailingSlash(home);
  const std::string root = absoluteRoot(state.rootDir);
  places.folders.push_back(root);
  places.folders.push_back(folderOf(root));
  places.mediaParents = state.mediaParents;
  return places;
}

bool hasXboxSignature(int fd, int64_t size) {
  for (int64_t start : kGamePartitionStarts) {
    const int64_t at = start + kVolumeDescriptorOffset;
    if (size < at + static_cast<int64_t>(kXboxMagicSize)) continue;
    char bytes[kXboxMagicSize];
    if (pread(fd, bytes, sizeof bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof bytes) &&
        std::memcmp(bytes, kXboxMagic, kXboxMagicSize) == 0)
      return true;
  }
  return false;
}

std::vector<NearbyImage> findNearbyImages(const SearchPlaces& places, const SearchLimits& limits,
                                          const std::atomic<bool>* cancel) {
  Search search(limits, cancel, places.home);
  for (const std::string& folder : places.folders) {
    if (search.stopped()) break;
    const int fd = openPlace(folder);
    if (fd >= 0) searchFolder(search, fd, folder, true);
  }
  for (const std::string& parent : places.mediaParents) {
    if (search.stopped()) break;
    searchMediaParent(search, parent);
  }
  // Xbox discs first, so that a Linux installer in Downloads never comes
  // before the game; then the newest, which is most likely the one just copied.
  std::stable_sort(search.found.begin(), search.found.end(), [](const NearbyImage& a, const NearbyImage& b) {
    if (a.xboxDisc != b.xboxDisc) return a.xboxDisc;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
  return std::move(search.found);
}

int32_t nextNearbyImage(const std::vector<NearbyImage>& images, const std::vector<std::string>& taken) {
  for (size_t i = 0; i < images.size(); ++i)
    if (std::find(taken.begin(), taken.end(), images[i].path) == taken.end()) return static_cast<int32_t>(i);
  return -1;
}

std::string nearbyStatus(std::string_view name, std::string_view from, int32_t position, int32_t count) {
  const std::string tail = " (" + std::to_string(position) + " of " + std::to_string(count) + "). Choose again: next";
  const std::string place = " from " + std::string(from);
  auto compose = [&](std::string_view shown, bool withPlace) {
    return std::string(shown) + (withPlace ? place : "") + tail;
  };
  // The whole name, else its start and its end around "...", as long as fits.
  for (bool withPlace : {true, false}) {
    std::string text = compose(name, withPlace);
    if (statusFits(text)) return text;
    for (size_t keep = name.size(); keep-- > kShortestName;) {
      const size_t headBytes = (keep - kEllipsis.size() + 1) / 2;
      const std::string_view head = truncateUtf8(name, headBytes);
      size_t tailStart = name.size() - (keep - kEllipsis.size() - headBytes);
      while (tailStart < name.size() && (static_cast<unsigned char>(name[tailStart]) & 0xC0) == 0x80) ++tailStart;
      std::string_view headPart = head, tailPart = name.substr(tailStart);
      while (!headPart.empty() && headPart.back() == ' ') headPart.remove_suffix(1);
      while (!tailPart.empty() && tailPart.front() == ' ') tailPart.remove_prefix(1);
      const std::string shown = std::string(headPart) + std::string(kEllipsis) + std::string(tailPart);
      text = compose(shown, withPlace);
      if (statusFits(text)) return text;
    }
  }
  return compose(name, true);  // the footer cuts it; nothing shorter would say more
}

bool startNearbySearch(LauncherState& state, bool forFailedDialog) {
  if (state.nearbySearch) return false;
  auto* search = new NearbySearch;
  search->places = nearbyPlaces(state);
  search->forFailedDialog = forFailedDialog;
  search->thread = SDL_CreateThread(runNearbySearch, "disc search", search);
  if (!search->thread) {
    delete search;
    return false;
  }
  state.nearbySearch = search;
  return true;
}

bool nearbySearchDone(const LauncherState& state) {
  return state.nearbySearch && state.nearbySearch->done.load(std::memory_order_acquire);
}

bool pollNearbySearch(LauncherState& state, NearbySearchResult& result) {
  NearbySearch* search = state.nearbySearch;
  if (!search || !search->done.load(std::memory_order_acquire)) return false;
  result.images = std::move(search->images);
  result.forFailedDialog = search->forFailedDialog;
  releaseSearch(state);  // the thread has nothing left to do but return
  return true;
}

void stopNearbySearch(LauncherState& state) {
  if (state.nearbySearch) state.nearbySearch->cancel.store(true, std::memory_order_relaxed);
  releaseSearch(state);
}
