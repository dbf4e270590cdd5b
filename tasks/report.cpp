// The report's plain part: what it reads (its VERSION, the os-release, the
// settings file, the log's end, each only as a regular file and only up to
// a bound), its text, the folder it goes to and the writing of its file.
// Whatever it reads or writes may lie on a file system that stops answering:
// none of it ever runs on the frame's thread.
#include "tasks/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "settings/file_read.h"
#include "state/state.h"
#include "tasks/disc_search.h"
#include "tasks/helper.h"

namespace {

constexpr size_t kSmallFileBytes = 1024 * 1024;  // VERSION, os-release, the settings file
constexpr int kMostNames = 100;                  // varkona-zelthar-report-STAMP-100.txt at most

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

// Removes the file at `path` when it is still the one open on `fd`.
void removeOurs(int fd, const std::string& path) {
  struct stat open, named;
  if (fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
      open.st_ino == named.st_ino)
    unlink(path.c_str());
}

void record(int fd, char kind, std::initializer_list<std::string_view> fields) {
  std::string body(1, kind);
  for (std::string_view field : fields) putCounted(body, field);
  writeRecord(fd, body);
}

// After "report" and save or copy: the facts, in the order of ReportFacts.
constexpr int kFactArguments = 11;

}  // namespace

std::string reportHome(const ReportFacts& facts) {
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
  return reportHome(facts);
}

std::string reportText(const ReportFacts& facts) {
  std::string out = "Varkona Zelthar launcher report\n";
  out += "Made: " + facts.made + "\n\n";
  out += "Launcher version: " + facts.launcherVersion + "\n";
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
  out += kReportLogHeading;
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
    std::string path = folder;
    if (path != "/") path.push_back('/');
    path.append("varkona-zelthar-report-").append(stamp);
    if (n > 1) path.append("-").append(std::to_string(n));
    path.append(".txt");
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

void makeReport(ReportUse use, const ReportFacts& facts, int fd) {
  record(fd, kReportStage, {"reading", facts.root});
  const std::string text = reportText(facts);
  if (use == ReportUse::Copy) {
    for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(std::min(rest.size(), kReportPieceBytes)))
      record(fd, kReportText, {rest.substr(0, kReportPieceBytes)});
    record(fd, kReportDone, {"copied", "", ""});
  } else {
    record(fd, kReportStage, {"looking up", reportHome(facts)});
    const std::string named = namedDownloads(facts);
    record(fd, kReportStage, {"writing", named.empty() ? reportHome(facts) : named});
    const std::string folder = folderFor(named, facts);
    std::string error = "there is no home folder";
    const std::string path = folder.empty() ? std::string() : saveReportFile(folder, facts.stamp, text, error);
    if (path.empty()) {
      record(fd, kReportDone, {"refused", error, folder});
    } else {
      record(fd, kReportDone, {"saved", path, folder});
    }
  }
  record(fd, kReportEnded, {});
}

std::vector<std::string> reportArguments(ReportUse use, const ReportFacts& facts) {
  return {"report", use == ReportUse::Save ? "save" : "copy", facts.launcherVersion, facts.made, facts.stamp, facts.root,
          facts.osReleasePath, facts.sdl, facts.steamMode ? "1" : "0", facts.disc, facts.build, facts.home,
          facts.configHome};
}

bool readReportArguments(int count, char** args, ReportUse& use, ReportFacts& facts) {
  if (count != 1 + kFactArguments) return false;
  const std::string_view mode = args[0];
  if (mode != "save" && mode != "copy") return false;
  use = mode == "save" ? ReportUse::Save : ReportUse::Copy;
  std::string* const fields[] = {&facts.launcherVersion, &facts.made, &facts.stamp, &facts.root,
                                 &facts.osReleasePath, &facts.sdl, nullptr, &facts.disc, &facts.build,
                                 &facts.home, &facts.configHome};
  static_assert(std::size(fields) == kFactArguments);
  for (int i = 0; i < kFactArguments; ++i) {
    if (fields[i]) *fields[i] = args[1 + i];
    else facts.steamMode = std::string_view(args[1 + i]) == "1";
  }
  return true;
}
