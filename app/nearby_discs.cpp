// The search for disc images near the player: the user folders looked up
// from user-dirs.dirs, a bounded listing of a few folders two levels deep,
// the Xbox signature test, the order, and the child process that runs it
// away from the frame loop and reports to it through a pipe. Files are
// opened read-only, without blocking and only once they are known to be
// regular; folders found by listing are never entered through a symbolic
// link.
//
// Why a process and not a thread: a read from a dead share or a hung card
// can wait in the kernel for as long as the file system likes, and no
// signal ends it. A thread stuck there keeps the whole launcher from ending,
// so Quit and Play would wait for the file system; a child stuck there is
// killed and left behind, and the launcher ends at once. The child holds
// nothing of the launcher's (no window connection, no task pipes, no
// standard streams) and calls nothing but the C library.
#include "app/nearby_discs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "settings/settings_file.h"
#include "ui/draw.h"
#include "ui/pages.h"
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
constexpr const char* kNoAnswer = " did not answer";  // after the folder's name
constexpr std::string_view kEllipsis = "...";
constexpr size_t kShortestName = 12;  // below this a shortened name says nothing
constexpr size_t kUserDirsBytes = 64 * 1024;  // the file is a few hundred bytes
constexpr int kReportFd = 3;  // the child's report pipe; 0 to 2 are /dev/null there

// The child's reports, each a counted text (its length in decimal, ":",
// its bytes) holding a kind and counted fields: any bytes may stand in them.
constexpr char kReportReading = 'R';   // a folder it starts reading; "" between folders
constexpr char kReportAnswered = 'A';  // an image of a folder read to its end
constexpr char kReportEnd = 'E';       // it has found all it will

void putCounted(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out.append(text);
}

// The next counted text of `in`, which it leaves after it; false when `in`
// does not begin with a whole one.
bool takeCounted(std::string_view& in, std::string_view& text) {
  size_t length = 0, i = 0;
  for (; i < in.size() && i < 10 && in[i] >= '0' && in[i] <= '9'; ++i) length = length * 10 + static_cast<size_t>(in[i] - '0');
  if (i == 0 || i >= in.size() || in[i] != ':' || in.size() - i - 1 < length) return false;
  text = in.substr(i + 1, length);
  in.remove_prefix(i + 1 + length);
  return true;
}

// Writes one report whole; a pipe the launcher has closed ends the child.
void report(int fd, std::string_view body) {
  if (fd < 0) return;
  std::string record;
  putCounted(record, body);
  for (std::string_view rest = record; !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // nobody reads any more
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void reportReading(int fd, const std::string& folder) {
  if (fd < 0) return;
  std::string body(1, kReportReading);
  putCounted(body, folder);
  report(fd, body);
}

bool hasSuffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         SDL_strncasecmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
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

// A place named by the caller may itself be a link (a Downloads folder kept
// on another disk); what is found inside is never followed.
int openPlace(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

std::string_view lastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A folder as the footer names it.
std::string placeName(const std::string& folder, const std::string& home) {
  if (folder == home) return kHomeName;
  const std::string_view last = lastComponent(folder);
  return last.empty() ? folder : std::string(last);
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
      const NearbyImage& image = found[reported];
      std::string body(1, kReportAnswered);
      putCounted(body, image.xboxDisc ? "1" : "0");
      putCounted(body, std::to_string(image.modified));
      putCounted(body, image.path);
      putCounted(body, image.from);
      report(reportFd, body);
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

// Xbox discs first, so that a Linux installer in Downloads never comes
// before the game; then the newest, which is most likely the one just copied.
void orderImages(std::vector<NearbyImage>& images) {
  std::stable_sort(images.begin(), images.end(), [](const NearbyImage& a, const NearbyImage& b) {
    if (a.xboxDisc != b.xboxDisc) return a.xboxDisc;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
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

const char* userName() {
  if (const char* user = SDL_getenv("USER"); user && *user) return user;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_name ? entry->pw_name : nullptr;
}

}  // namespace

// One search's record, the frame loop's own: the child searching now, what
// it has reported so far, and the request it answers.
struct NearbySearch {
  pid_t pid = -1;
  int reports = -1;                   // the read end of the child's pipe, not blocking
  std::string received;               // bytes of a report not yet whole
  std::vector<NearbyImage> answered;  // in the order found
  std::string reading;
  bool ended = false;                 // its end was reported, or its pipe closed
  uint64_t deadline = 0;              // the child's: then the folder it is in is left out

  // The request: the result is its answer only while the player has not
  // moved on.
  std::string home;
  uint64_t askedAt = 0;
  int32_t page = 0;
  uint64_t buildStarted = 0;
  bool forFailedDialog = false;       // stands in for a dialog that could not open
  std::string stuck;                  // the first folder that did not answer, as the footer names it
};

namespace {

// Everything but the report pipe goes: a window connection, the ends of a
// task's pipes or the standard streams held here would outlive the launcher
// while the child is stuck (a window that stays up, a reader that never
// sees the end of the output).
void keepOnlyReports(int reportFd) {
  const int report = fcntl(reportFd, F_DUPFD, 10);
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  if (report < 0 || dup2(report, kReportFd) != kReportFd) _exit(0);
  if (close_range(kReportFd + 1, ~0U, 0) != 0) {
    struct rlimit limit{};
    const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = kReportFd + 1; fd < top; ++fd) close(static_cast<int>(fd));
  }
}

[[noreturn]] void runSearchChild(const PlaceNames& names, int reportFd, pid_t launcher) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the launcher, once the file system lets it
  if (getppid() != launcher) _exit(0);
  keepOnlyReports(reportFd);
  signal(SIGPIPE, SIG_DFL);
  const SearchPlaces places = lookUpPlaces(names, kReportFd);
  findNearbyImages(places, SearchLimits{}, kReportFd);
  report(kReportFd, std::string(1, kReportEnd));
  _exit(0);
}

// Whatever the child has reported since the last pass, without waiting.
void readReports(NearbySearch& search) {
  char buffer[16384];
  while (!search.ended) {
    const ssize_t n = read(search.reports, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // nothing more yet
    if (n == 0) {
      search.ended = true;  // gone without saying so: what it reported stands
      break;
    }
    search.received.append(buffer, static_cast<size_t>(n));
  }
  std::string_view rest = search.received, record;
  while (takeCounted(rest, record)) {
    if (record.empty()) continue;
    const char kind = record.front();
    record.remove_prefix(1);
    std::string_view xbox, modified, path, from;
    if (kind == kReportEnd) {
      search.ended = true;
    } else if (kind == kReportReading && takeCounted(record, path)) {
      search.reading.assign(path);
    } else if (kind == kReportAnswered && takeCounted(record, xbox) && takeCounted(record, modified) &&
               takeCounted(record, path) && takeCounted(record, from)) {
      NearbyImage image;
      image.xboxDisc = xbox == "1";
      image.modified = std::strtoll(std::string(modified).c_str(), nullptr, 10);
      image.path.assign(path);
      image.from.assign(from);
      search.answered.push_back(std::move(image));
    }
  }
  search.received.erase(0, search.received.size() - rest.size());
}

// A child that has ended is reaped; one still running stays on the list.
void reapLeftBehind(LauncherState& state) {
  std::erase_if(state.nearbyLeftBehind, [](int32_t pid) {
    return waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) != 0;  // reaped, or not ours any more
  });
}

// Starts a child searching for the request; false when none could be started.
bool startChild(LauncherState& state, NearbySearch& search, uint64_t now) {
  const PlaceNames names = placeNames(state);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t launcher = getpid();
  const pid_t pid = fork();
  if (pid == 0) runSearchChild(names, pipeFds[1], launcher);
  close(pipeFds[1]);
  if (pid < 0 || fcntl(pipeFds[0], F_SETFL, O_NONBLOCK) != 0) {
    close(pipeFds[0]);
    if (pid > 0) {
      kill(pid, SIGKILL);
      state.nearbyLeftBehind.push_back(pid);
    }
    return false;
  }
  search.pid = pid;
  search.reports = pipeFds[0];
  search.received.clear();
  search.answered.clear();
  search.reading.clear();
  search.ended = false;
  search.deadline = now + kSearchDeadlineMs;
  search.home = withoutTrailingSlash(names.home);
  return true;
}

// The child searching now is let go: killed unless it has ended, and reaped
// now or, once it can end, by a later frame.
void letChildGo(LauncherState& state, NearbySearch& search) {
  if (search.pid <= 0) return;
  close(search.reports);
  if (!search.ended) kill(search.pid, SIGKILL);
  if (waitpid(search.pid, nullptr, WNOHANG) == 0) state.nearbyLeftBehind.push_back(search.pid);
  search.pid = -1;
  search.reports = -1;
}

// Whether the player has moved on since the request: its answer would undo
// what they did since.
bool playerMovedOn(const LauncherState& state, const NearbySearch& search) {
  return state.page != search.page || taskBusy(state) || state.buildStarted != search.buildStarted;
}

// A shortened name: its start and its end around "...", `keep` bytes in all,
// no UTF-8 character split and no blank beside the dots.
std::string shortened(std::string_view name, size_t keep) {
  const size_t headBytes = (keep - kEllipsis.size() + 1) / 2;
  std::string_view head = truncateUtf8(name, headBytes);
  size_t tailStart = name.size() - (keep - kEllipsis.size() - headBytes);
  while (tailStart < name.size() && (static_cast<unsigned char>(name[tailStart]) & 0xC0) == 0x80) ++tailStart;
  std::string_view tail = name.substr(tailStart);
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  return std::string(head) + std::string(kEllipsis) + std::string(tail);
}

// The first text `compose` makes of the name that stands whole in the
// footer: with the whole name, else with the name shortened, as long as fits.
template <typename Compose>
bool fitName(std::string_view name, Compose compose, std::string& text) {
  text = compose(name);
  if (statusFits(text)) return true;
  for (size_t keep = name.size(); keep-- > kShortestName;) {
    text = compose(shortened(name, keep));
    if (statusFits(text)) return true;
  }
  return false;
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

PlaceNames placeNames(const LauncherState& state) {
  PlaceNames names;
  if (const char* home = SDL_getenv("HOME")) names.home = home;
  if (const char* config = SDL_getenv("XDG_CONFIG_HOME")) names.configHome = config;
  names.root = state.rootDir;
  names.mediaParents = state.mediaParents;
  names.skipped = state.nearbySkipped;
  return names;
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

std::string nearbyStatus(std::string_view name, std::string_view from, int32_t position, int32_t count,
                         std::string_view stuck) {
  const std::string place = " from " + std::string(from);
  const std::string counted = " (" + std::to_string(position) + " of " + std::to_string(count) + ")";
  const std::string next = ". Choose again: next";
  std::string text;
  if (stuck.empty()) {
    for (bool withPlace : {true, false})
      if (fitName(name, [&](std::string_view shown) { return std::string(shown) + (withPlace ? place : "") + counted + next; }, text))
        return text;
    return std::string(name) + place + counted + next;  // the footer cuts it; nothing shorter would say more
  }
  // Two lines hold little beside the note: the image's folder is left out
  // first, then the advice; a long name of the folder that did not answer is
  // shortened last.
  struct Form {
    bool withPlace, withNext;
  };
  constexpr Form kForms[] = {{true, true}, {false, true}, {false, false}};
  std::vector<std::string> notes = {std::string(stuck)};
  if (stuck.size() > kShortestName) notes.push_back(shortened(stuck, kShortestName));
  for (const std::string& note : notes) {
    const std::string said = note + kNoAnswer + ". ";
    for (const Form& form : kForms) {
      auto compose = [&](std::string_view shown) {
        return said + std::string(shown) + (form.withPlace ? place : "") + counted +
               (form.withNext ? next : "");
      };
      if (fitName(name, compose, text)) return text;
    }
  }
  return stuckStatus(stuck);  // the note alone, when nothing else fits beside it
}

std::string stuckStatus(std::string_view stuck) {
  std::string text;
  fitName(stuck, [](std::string_view shown) { return std::string(shown) + kNoAnswer; }, text);
  return text;  // when nothing fits, the shortest there is
}

bool startNearbySearch(LauncherState& state, bool forFailedDialog, uint64_t now) {
  if (state.nearbySearch) return false;
  auto search = std::make_shared<NearbySearch>();
  if (!startChild(state, *search, now)) return false;  // the caller falls back on the dialog
  search->askedAt = now;
  search->page = state.page;
  search->buildStarted = state.buildStarted;
  search->forFailedDialog = forFailedDialog;
  state.nearbySearch = std::move(search);
  return true;
}

bool nearbySearchDone(LauncherState& state) {
  if (!state.nearbySearch) return false;
  readReports(*state.nearbySearch);
  return state.nearbySearch->ended;
}

bool nearbySearchShown(const LauncherState& state, uint64_t now) {
  return state.nearbySearch && now >= state.nearbySearch->askedAt + kSearchShownMs;
}

bool pollNearbySearch(LauncherState& state, uint64_t now, NearbySearchResult& result) {
  reapLeftBehind(state);
  NearbySearch* search = state.nearbySearch.get();
  if (!search) return false;
  if (playerMovedOn(state, *search)) {
    abandonNearbySearch(state);
    return false;
  }
  readReports(*search);
  if (!search->ended && now < search->deadline) return false;
  if (!search->ended && !search->reading.empty()) {
    // The folder it is stuck in is left out from now on, and the search
    // starts again without it: the folders after it have not been read yet.
    state.nearbySkipped.push_back(search->reading);
    if (search->stuck.empty()) search->stuck = placeName(search->reading, search->home);
    letChildGo(state, *search);
    if (startChild(state, *search, now)) return false;
  }
  result.forFailedDialog = search->forFailedDialog;
  result.images = std::move(search->answered);
  orderImages(result.images);
  result.stuck = search->stuck;
  abandonNearbySearch(state);  // an ended child is only reaped
  return true;
}

void abandonNearbySearch(LauncherState& state) {
  if (!state.nearbySearch) return;
  letChildGo(state, *state.nearbySearch);
  state.nearbySearch.reset();
}

void stopNearbySearch(LauncherState& state) {
  abandonNearbySearch(state);
  for (int32_t pid : state.nearbyLeftBehind) kill(static_cast<pid_t>(pid), SIGKILL);
  reapLeftBehind(state);
  // Bounded by the clock, not by a count of naps, which a loaded machine stretches.
  const uint64_t until = SDL_GetTicks() + kSearchExitWaitMs;
  while (!state.nearbyLeftBehind.empty() && SDL_GetTicks() < until) {
    SDL_Delay(1);
    reapLeftBehind(state);
  }
}
