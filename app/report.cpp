// The report: its facts taken on the frame's thread when the player asks,
// the rest read, the text composed and the file written on a thread of the
// job's own, which shares nothing with the frame but the job record (its
// results are read only once `done` says they are all there). The copy goes
// to the clipboard from the frame's thread, where SDL wants it.
#include "app/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "app/nearby_discs.h"
#include "settings/file_read.h"
#include "tasks/log_model.h"
#include "tasks/build.h"

namespace {

constexpr size_t kSmallFileBytes = 1024 * 1024;  // VERSION, os-release, the settings file
constexpr int kMostNames = 100;                  // varkona-zelthar-report-STAMP-100.txt at most
constexpr const char* kLogHeading = "Build log (private/build.log), its last 300 lines:\n";

enum Stage : int { Gathering, LookingUp, Writing };

const char* const kPlaceOfStage[] = {"The installation folder", "The home folder", nullptr};

}  // namespace

struct ReportJob {
  ReportUse use = ReportUse::Save;
  ReportFacts facts;
  uint64_t startedAt = 0;
  bool slowSaid = false;             // the frame's own
  std::atomic<int> stage{Gathering};  // `place` is set before Writing
  std::string place;                  // the folder it is to be saved in, as first found
  std::atomic<bool> done{false};      // the fields below are all set
  std::string text, folder, path, error;
};

namespace {

std::string elapsed(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return text;
}

std::string buildFact(const LauncherState& state, uint64_t ticks) {
  if (state.buildProcess) return "running for " + elapsed(ticks > state.buildStarted ? ticks - state.buildStarted : 0);
  const BuildRecord& last = state.lastBuild;
  if (!last.any) return "none in this run";
  const std::string after = " after " + elapsed(last.elapsedMs);
  switch (static_cast<BuildEnd>(last.outcome)) {
    case BuildEnd::Succeeded:     return "completed" + after;
    case BuildEnd::Cancelled:     return "cancelled" + after;
    case BuildEnd::CouldNotStart: return "could not start";
    case BuildEnd::Failed:        break;
  }
  if (last.exitCode < 0) return "failed" + after + ", ended by signal " + std::to_string(-last.exitCode);
  return "failed" + after + " with exit status " + std::to_string(last.exitCode);
}

// The root as an absolute path, without touching the disk: the current
// folder is the kernel's to know.
std::string absoluteFolder(const std::string& root) {
  if (!root.empty() && root.front() == '/') return root;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return root;
  std::string path = cwd;
  std::string_view rest = root;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest == "." || rest.empty()) return path;
  return (path == "/" ? path : path + "/") + std::string(rest);
}

std::string firstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

std::string installationVersion(const std::string& root) {
  std::string text;
  switch (readRegularFile(root + kVersionFile, kSmallFileBytes, text)) {
    case FileRead::Read:    return firstLine(text);
    case FileRead::Missing: return "none (no VERSION file: a source checkout)";
    default:                return "VERSION cannot be read";
  }
}

// PRETTY_NAME, its quotes taken off.
std::string systemName(const std::string& osReleasePath) {
  std::string text;
  if (readRegularFile(osReleasePath, kSmallFileBytes, text) != FileRead::Read) return "unknown (no " + osReleasePath + ")";
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    if (!line.starts_with("PRETTY_NAME=")) continue;
    line.remove_prefix(12);
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
      line = line.substr(1, line.size() - 2);
    return std::string(line);
  }
  return "unknown (no PRETTY_NAME in " + osReleasePath + ")";
}

std::string settingsFile(const std::string& root) {
  std::string text;
  switch (readRegularFile(root + kSettingsFile, kSmallFileBytes, text)) {
    case FileRead::Read:
      if (text.empty() || text.back() != '\n') text.push_back('\n');
      return text;
    case FileRead::Missing: return "(none yet: it is written when the launcher closes)\n";
    default:                return "(it cannot be read)\n";
  }
}

// The log's last lines: only a regular file is read, never a FIFO, a device
// or a folder in its place, and only its end.
std::string logEnd(const std::string& root) {
  const std::string path = root + kBuildLogFile;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? "(there is no build log)\n" : "(it cannot be read)\n";
  struct stat info;
  std::string text;
  bool whole = true, read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (read) {
    const off_t size = info.st_size;
    const off_t from = size > static_cast<off_t>(kReportLogBytes) ? size - static_cast<off_t>(kReportLogBytes) : 0;
    whole = from == 0;
    text.resize(static_cast<size_t>(size - from));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = pread(fd, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);  // it may have shrunk meanwhile
  }
  close(fd);
  if (!read) return "(it is not a regular file)\n";
  if (text.empty()) return "(it is empty)\n";
  return std::string(lastLines(text, kReportLogLines, whole));
}

void say(LauncherState& state, std::string text) {
  if (state.logView.open) {
    state.logView.message = std::move(text);
  } else {
    state.status = std::move(text);
  }
}

std::string homeFolder(const ReportFacts& facts) {
  std::string home = facts.home;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// Downloads as the desktop names it, read from its user-dirs.dirs.
std::string namedDownloads(const ReportFacts& facts) {
  PlaceNames names;
  names.home = facts.home;
  names.configHome = facts.configHome;
  return userFolder(names, "DOWNLOAD");
}

// The named folder where it is one, else the home.
std::string folderFor(const std::string& named, const ReportFacts& facts) {
  struct stat info;
  if (!named.empty() && stat(named.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return named;
  return homeFolder(facts);
}

void makeReport(ReportJob& job) {
  job.text = reportText(job.facts);
  if (job.use == ReportUse::Save) {
    job.stage = LookingUp;
    const std::string named = namedDownloads(job.facts);
    job.place = named.empty() ? homeFolder(job.facts) : named;
    job.stage.store(Writing, std::memory_order_release);
    job.folder = folderFor(named, job.facts);
    if (job.folder.empty()) {
      job.error = "there is no home folder";
    } else {
      job.path = saveReportFile(job.folder, job.facts.stamp, job.text, job.error);
    }
  }
  job.done.store(true, std::memory_order_release);
}

// Removes the file at `path` when it is still the one open on `fd`.
void removeOurs(int fd, const std::string& path) {
  struct stat open, named;
  if (fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
      open.st_ino == named.st_ino)
    unlink(path.c_str());
}

}  // namespace

ReportFacts reportFacts(const LauncherState& state, std::time_t now, uint64_t ticks) {
  ReportFacts facts;
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  facts.made = text;
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  facts.stamp = text;
  facts.root = absoluteFolder(state.rootDir);
  facts.osReleasePath = state.osReleasePath;
  const int version = SDL_GetVersion();
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* renderer = state.renderer ? SDL_GetRendererName(state.renderer) : nullptr;
  facts.sdl = std::to_string(SDL_VERSIONNUM_MAJOR(version)) + "." + std::to_string(SDL_VERSIONNUM_MINOR(version)) +
              "." + std::to_string(SDL_VERSIONNUM_MICRO(version)) + ", video driver " +
              (driver ? driver : "none") + ", renderer " + (renderer ? renderer : "none");
  facts.steamMode = state.steamMode;
  facts.disc = discSummary(state);
  facts.build = buildFact(state, ticks);
  const PlaceNames names = placeNames(state);
  facts.home = names.home;
  facts.configHome = names.configHome;
  return facts;
}

std::string reportText(const ReportFacts& facts) {
  std::string out = "Varkona Zelthar launcher report\n";
  out += "Made: " + facts.made + "\n\n";
  out += "Launcher version: " LAUNCHER_VERSION "\n";
  out += "Installation: " + facts.root + "\n";
  out += "Installation version: " + installationVersion(facts.root) + "\n";
  out += "Operating system: " + systemName(facts.osReleasePath) + "\n";
  out += "SDL: " + facts.sdl + "\n";
  out += std::string("Steam mode: ") + (facts.steamMode ? "yes" : "no") + "\n";
  out += "Disc summary: " + facts.disc + "\n";
  out += "Last build: " + facts.build + "\n";
  out += "\nSettings file (private/launcher.json):\n" + settingsFile(facts.root);
  // Last, so that what follows the heading is the log's end as it is.
  out += "\n";
  out += kLogHeading;
  out += logEnd(facts.root);
  return out;
}

std::string_view lastLines(std::string_view text, size_t lines, bool whole) {
  size_t at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;  // the last line's own line feed
  size_t seen = 0;
  for (; at > 0; --at) {
    if (text[at - 1] == '\n' && ++seen == lines) return text.substr(at);
  }
  if (whole) return text;
  // Read from the middle of a line: that line is not whole.
  const size_t feed = text.find('\n');
  return feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
}

std::string reportFolder(const ReportFacts& facts) { return folderFor(namedDownloads(facts), facts); }

std::string saveReportFile(const std::string& folder, const std::string& stamp, std::string_view text,
                           std::string& error) {
  for (int n = 1; n <= kMostNames; ++n) {
    const std::string path = (folder == "/" ? folder : folder + "/") + "varkona-zelthar-report-" + stamp +
                             (n > 1 ? "-" + std::to_string(n) : std::string()) + ".txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno == EEXIST) continue;  // a link there counts as taken too
    if (fd < 0) {
      error = std::strerror(errno);
      return {};
    }
    size_t written = 0;
    errno = 0;
    while (written < text.size()) {
      const ssize_t put = write(fd, text.data() + written, text.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      written += static_cast<size_t>(put);
    }
    const int writeError = written < text.size() ? (errno != 0 ? errno : EIO) : 0;
    if (writeError != 0) removeOurs(fd, path);
    const bool closed = close(fd) == 0;
    if (writeError != 0 || !closed) {
      const int cause = writeError != 0 ? writeError : errno;
      if (writeError == 0) unlink(path.c_str());  // a close that fails has lost what was written
      error = std::strerror(cause);
      return {};
    }
    return path;
  }
  error = "every name for it is taken";
  return {};
}

std::string clipboardText(std::string_view text) {
  std::string out;
  asPlainUtf8(text, out);
  return out;
}

void startReport(LauncherState& state, ReportUse use, uint64_t now) {
  if (state.report && !state.report->done.load(std::memory_order_acquire)) {
    say(state, "The last report is still being made");
    return;
  }
  auto job = std::make_shared<ReportJob>();
  job->use = use;
  job->facts = reportFacts(state, std::time(nullptr), now);
  job->startedAt = now;
  try {
    std::thread([job] { makeReport(*job); }).detach();
  } catch (const std::system_error& e) {
    say(state, std::string("Cannot make the report: ") + e.what());
    return;
  }
  state.report = std::move(job);
  say(state, use == ReportUse::Save ? "Saving the report..." : "Copying the report...");
}

void pollReport(LauncherState& state, uint64_t now) {
  if (!state.report) return;
  ReportJob& job = *state.report;
  if (!job.done.load(std::memory_order_acquire)) {
    if (!job.slowSaid && now >= job.startedAt + kReportPatienceMs) {
      job.slowSaid = true;
      const int stage = job.stage.load(std::memory_order_acquire);
      const std::string place = stage == Writing ? job.place : kPlaceOfStage[stage];
      say(state, place + " does not answer yet: the report waits for it");
    }
    return;
  }
  if (job.use == ReportUse::Copy) {
    if (SDL_SetClipboardText(clipboardText(job.text).c_str())) {
      say(state, "Report copied to the clipboard");
    } else {
      say(state, std::string("Cannot copy to the clipboard: ") + SDL_GetError());
    }
  } else if (!job.path.empty()) {
    say(state, "Report saved: " + job.path);
  } else if (job.folder.empty()) {
    say(state, "Cannot save the report: " + job.error);
  } else {
    say(state, "Cannot save the report in " + job.folder + ": " + job.error);
  }
  state.report.reset();
}

std::string fileUrl(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

void openLogFolder(LauncherState& state) {
  const std::string folder = absoluteFolder(state.rootDir) + kPrivateDir;
  if (SDL_OpenURL(fileUrl(folder).c_str())) {
    say(state, "Opened " + folder + " in the file manager");
  } else {
    say(state, std::string("Cannot open the folder: ") + SDL_GetError());
  }
}
