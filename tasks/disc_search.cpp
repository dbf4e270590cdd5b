// The search for disc images near the player: the user folders looked up
// from user-dirs.dirs, a bounded listing of a few folders two levels deep,
// the order, and the records it reports as it goes (the Xbox signature test
// is tasks/disc_image.h's, the one rule the disc check uses too).
// Files are opened read-only, without blocking and only once they are known
// to be regular; folders found by listing are never entered through a
// symbolic link. Only the C library: this runs in the search program.
#include "tasks/disc_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "settings/utf8.h"
#include "tasks/disc_image.h"
#include "tasks/helper.h"

namespace {

constexpr const char* kHomeName = "home";
constexpr size_t kUserDirsBytes = 64 * 1024;  // the file is a few hundred bytes

bool hasSuffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

std::string joinPath(const std::string& folder, std::string_view name) {
  return (folder == "/" ? folder : folder + "/") + std::string(name);
}

// Never through a link: a link to a folder is not followed.
int openSubFolder(int parentFd, const std::string& name) {
  return openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// A place named by the caller may itself be a link (a Downloads folder kept
// on another disk); what is found inside is never followed.
int openPlace(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

std::string_view lastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool listed(const std::vector<std::string>& folders, const std::string& path) {
  return std::find(folders.begin(), folders.end(), path) != folders.end();
}

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId& o) const { return std::tie(device, inode) < std::tie(o.device, o.inode); }
};

// One search's progress: what it has read and found so far, and how much of
// that it has reported.
struct Search {
  Search(const SearchPlaces& p, const SearchLimits& l, int fd) : places(p), limits(l), reportFd(fd) {}
  const SearchPlaces& places;
  const SearchLimits& limits;
  int reportFd;
  size_t entries = 0;
  size_t reported = 0;  // found[0, reported) has been reported
  std::vector<NearbyImage> found;
  std::set<FileId> seenImages;
  std::map<FileId, bool> seenFolders;  // listed, and whether with its sub-folders

  bool stopped() const { return entries >= limits.entries; }
  bool skips(const std::string& path) const { return listed(places.skipped, path); }
  void startReading(const std::string& path) { reportReading(reportFd, path); }
  // The folder answered: what it held may be taken even if a later one never does.
  void finishReading() {
    if (reportFd < 0) return;
    for (; reported < found.size(); ++reported) {
      writeRecord(reportFd, answeredRecord(found[reported]));
    }
    reportReading(reportFd, "");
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
  image.from = placeName(folder, search.places.home);
  image.xboxDisc = xbox;
  image.modified = modifiedNs(opened);
  image.device = static_cast<uint64_t>(opened.st_dev);
  image.inode = static_cast<uint64_t>(opened.st_ino);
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

// Lists an open folder (taking the descriptor) and examines its images; the
// names of its sub-folders go to `subFolders` when asked for. The folder
// stays open for them; null when there is nothing more to do in it.
DIR* listFolder(Search& search, int fd, const std::string& path, std::vector<std::string>* subFolders) {
  struct stat st;
  if (!plainText(path) || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const FileId id{st.st_dev, st.st_ino};
  const bool withSubFolders = subFolders != nullptr;
  if (auto seen = search.seenFolders.find(id);
      seen != search.seenFolders.end() && (seen->second || !withSubFolders)) {
    close(fd);
    return nullptr;
  }
  search.seenFolders[id] = withSubFolders;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return nullptr;
  }
  for (size_t here = 0; here < search.limits.entriesPerFolder && !search.stopped(); ++here) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    ++search.entries;
    if (!listable(entry->d_name)) continue;
    if (isFolder(dirfd(dir), entry)) {
      if (withSubFolders) subFolders->emplace_back(entry->d_name);
    } else if (discImageName(entry->d_name)) {
      examine(search, dirfd(dir), path, entry->d_name);
    }
  }
  return dir;
}

// A folder (a place when `parentFd` is AT_FDCWD, else `name` within the
// parent) and, when asked, each of its sub-folders without theirs. Each
// folder's images are published as soon as it has been read.
void searchFolder(Search& search, int parentFd, const std::string& path, const std::string& name,
                  bool withSubFolders) {
  if (search.stopped() || search.skips(path)) return;
  search.startReading(path);
  const int fd = parentFd == AT_FDCWD ? openPlace(path) : openSubFolder(parentFd, name);
  std::vector<std::string> subFolders;
  DIR* dir = fd >= 0 ? listFolder(search, fd, path, withSubFolders ? &subFolders : nullptr) : nullptr;
  search.finishReading();
  if (!dir) return;
  for (const std::string& sub : subFolders) searchFolder(search, dirfd(dir), joinPath(path, sub), sub, false);
  closedir(dir);
}

void searchMediaParent(Search& search, const std::string& parent) {
  if (search.stopped() || search.skips(parent)) return;
  search.startReading(parent);
  const int fd = openPlace(parent);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (fd >= 0 && !dir) close(fd);
  std::vector<std::string> volumes;
  for (size_t here = 0; dir && here < search.limits.entriesPerFolder && !search.stopped(); ++here) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    ++search.entries;
    if (listable(entry->d_name) && isFolder(dirfd(dir), entry)) volumes.emplace_back(entry->d_name);
  }
  search.finishReading();
  if (!dir) return;
  for (const std::string& name : volumes) searchFolder(search, dirfd(dir), joinPath(parent, name), name, true);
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

// The text of a small regular file, or nothing: a FIFO or a device in its
// place is never opened for reading, so nothing can hold the read up.
std::string smallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string text;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[4096];
    for (ssize_t n; text.size() < kUserDirsBytes && (n = read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// The folder user-dirs.dirs names for a type ("DOWNLOAD"), read as
// xdg-user-dirs and SDL read it: XDG_<TYPE>_DIR="$HOME/..." or "/...", a
// backslash taking the next byte as it is, the last such line winning.
std::string userDir(std::string_view text, std::string_view type, const std::string& home) {
  const std::string key = "XDG_" + std::string(type) + "_DIR";
  std::string found;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    auto skipBlanks = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    skipBlanks();
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    skipBlanks();
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);
    std::string dir;
    if (line.substr(0, 6) == "$HOME/") {
      dir = home + "/";
      line.remove_prefix(6);
    } else if (line.empty() || line.front() != '/') {
      continue;
    }
    for (size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      dir += line[i];
    }
    found = std::move(dir);
  }
  return found;
}

// A whole field that is a number of the type, and nothing else.
template <typename Number>
bool takeNumber(std::string_view& fields, Number& number) {
  std::string_view text;
  if (!takeCounted(fields, text)) return false;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && at == end;
}

}  // namespace

// Xbox discs first, so that a Linux installer in Downloads never comes
// before the game; then the newest, which is most likely the one just copied.
void orderImages(std::vector<NearbyImage>& images) {
  std::stable_sort(images.begin(), images.end(), [](const NearbyImage& a, const NearbyImage& b) {
    if (a.xboxDisc != b.xboxDisc) return a.xboxDisc;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string placeName(const std::string& folder, const std::string& home) {
  if (folder == home) return kHomeName;
  const std::string_view last = lastComponent(folder);
  return last.empty() ? folder : std::string(last);
}

void reportReading(int fd, const std::string& folder) {
  if (fd < 0) return;
  std::string body(1, kReportReading);
  putCounted(body, folder);
  writeRecord(fd, body);
}

std::string answeredRecord(const NearbyImage& image) {
  std::string body(1, kReportAnswered);
  putCounted(body, image.xboxDisc ? "1" : "0");
  putCounted(body, std::to_string(image.modified));
  putCounted(body, std::to_string(image.device));
  putCounted(body, std::to_string(image.inode));
  putCounted(body, image.path);
  putCounted(body, image.from);
  return body;
}

bool readAnswered(std::string_view fields, NearbyImage& image) {
  std::string_view xbox, path, from;
  if (!takeCounted(fields, xbox) || (xbox != "0" && xbox != "1")) return false;
  if (!takeNumber(fields, image.modified) || !takeNumber(fields, image.device) || !takeNumber(fields, image.inode))
    return false;
  if (!takeCounted(fields, path) || !takeCounted(fields, from) || !fields.empty()) return false;
  image.xboxDisc = xbox == "1";
  image.path.assign(path);
  image.from.assign(from);
  return true;
}

bool discImageName(std::string_view path) {
  const std::string_view name = lastComponent(path);
  return hasSuffix(name, ".iso") || hasSuffix(name, ".xiso");
}

namespace {

// Where user-dirs.dirs is: $XDG_CONFIG_HOME, else ~/.config.
std::string configFolder(const PlaceNames& names, const std::string& home) {
  return names.configHome.empty() ? home + "/.config" : withoutTrailingSlash(names.configHome);
}

}  // namespace

std::string userFolder(const PlaceNames& names, std::string_view type) {
  if (names.home.empty()) return {};
  const std::string home = withoutTrailingSlash(names.home);
  const std::string folder = userDir(smallFile(configFolder(names, home) + "/user-dirs.dirs"), type, home);
  return folder.empty() ? folder : withoutTrailingSlash(folder);
}

SearchPlaces lookUpPlaces(const PlaceNames& names, int reportFd) {
  SearchPlaces places;
  places.mediaParents = names.mediaParents;
  places.skipped = names.skipped;
  if (!names.home.empty()) {
    const std::string home = withoutTrailingSlash(names.home);
    places.home = home;
    const std::string config = configFolder(names, home);
    std::string text;
    if (!listed(places.skipped, config)) {
      reportReading(reportFd, config);
      text = smallFile(config + "/user-dirs.dirs");
      reportReading(reportFd, "");
    }
    std::string desktop = userDir(text, "DESKTOP", home);
    if (desktop.empty()) desktop = home + "/Desktop";  // as SDL and xdg-user-dirs have it
    for (const std::string& folder : {userDir(text, "DOWNLOAD", home), desktop, userDir(text, "DOCUMENTS", home)})
      if (!folder.empty()) places.folders.push_back(withoutTrailingSlash(folder));
    places.folders.push_back(home);
  }
  std::string root = names.root;
  if (!listed(places.skipped, root)) {
    reportReading(reportFd, root);
    root = absoluteRoot(root);
    reportReading(reportFd, "");
  }
  places.folders.push_back(root);
  places.folders.push_back(folderOf(root));
  return places;
}

std::vector<NearbyImage> findNearbyImages(const SearchPlaces& places, const SearchLimits& limits,
                                          int reportFd) {
  Search search(places, limits, reportFd);
  for (const std::string& folder : places.folders) searchFolder(search, AT_FDCWD, folder, folder, true);
  for (const std::string& parent : places.mediaParents) searchMediaParent(search, parent);
  orderImages(search.found);
  return std::move(search.found);
}

int32_t nextNearbyImage(const std::vector<NearbyImage>& images, const std::vector<std::string>& taken) {
  for (size_t i = 0; i < images.size(); ++i)
    if (std::find(taken.begin(), taken.end(), images[i].path) == taken.end()) return static_cast<int32_t>(i);
  return -1;
}
