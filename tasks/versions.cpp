// The root's release and the built game's, read at start-up and recorded
// when a build succeeds or an update installs. A record is a line or two of
// text in private/, replaced whole through a temporary file; one that cannot
// be written or read costs at worst a rebuild that is not asked for.
#include "tasks/versions.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "settings/file_read.h"

namespace {

// A VERSION file is a line; anything this long is not one.
constexpr size_t kVersionFileMaxBytes = 4096;

struct TwoLines {
  std::string first, second;
};

std::string_view trimmedLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A file's first two lines, each without its CR and the blanks at its end;
// empty when missing or unreadable.
TwoLines readLines(const LauncherState& state, const char* relative) {
  std::string text;
  if (readRegularFile(rootPath(state, relative), kVersionFileMaxBytes, text) != FileRead::Read) return {};
  const std::string_view all = text;
  const size_t feed = all.find('\n');
  return {std::string(trimmedLine(all)),
          feed == std::string_view::npos ? std::string() : std::string(trimmedLine(all.substr(feed + 1)))};
}

void writeRecord(const LauncherState& state, const char* relative, const std::string& text) {
  SDL_CreateDirectory(rootPath(state, kPrivateDir).c_str());
  const std::string path = rootPath(state, relative);
  const std::string temporary = path + ".tmp";
  // Made anew, never through what stands at its name.
  (void)unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) (void)unlink(temporary.c_str());
}

}  // namespace

void readVersions(LauncherState& state) {
  const std::string version = readLines(state, kVersionFile).first;
  const TwoLines installed = readLines(state, kInstalledVersionFile);
  state.rootVersion = !installed.first.empty() && installed.second == version ? installed.first : version;
  state.builtVersion = readLines(state, kBuiltVersionFile).first;
  if (state.builtVersion.empty() && state.gameBuilt) state.builtVersion = state.rootVersion;
}

void recordBuiltVersion(LauncherState& state) {
  state.builtVersion = state.rootVersion;
  writeRecord(state, kBuiltVersionFile, state.builtVersion + "\n");
}

void keepBuiltVersion(const LauncherState& state) {
  if (state.gameBuilt && !state.builtVersion.empty())
    writeRecord(state, kBuiltVersionFile, state.builtVersion + "\n");
}

void recordInstalledVersion(LauncherState& state, std::string_view version) {
  state.rootVersion.assign(version);
  writeRecord(state, kInstalledVersionFile,
              state.rootVersion + "\n" + readLines(state, kVersionFile).first + "\n");
}

bool rebuildNeeded(const LauncherState& state) {
  return state.gameBuilt && !state.builtVersion.empty() && state.builtVersion != state.rootVersion;
}

bool readyToPlay(const LauncherState& state) { return state.gameBuilt && !rebuildNeeded(state); }
