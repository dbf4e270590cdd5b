// The game build: starts the platform's build script from the chosen disc,
// shows the elapsed time and the log's last line while it runs, and tells
// the player how it ended; the shell decides what the view does then. How
// the child is started and stopped is tasks/process.cpp's; whether the game
// is built is only ever known from the presence of the runner.
#include "tasks/build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "settings/file_read.h"
#include "settings/utf8.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "tasks/versions.h"

namespace {

constexpr size_t kProgressMaxBytes = 60;
constexpr std::string_view kSteamOsLine = "ID=steamos";
constexpr size_t kOsReleaseMaxBytes = 64 * 1024;
constexpr std::string_view kFailedPrefix = "Build failed";
constexpr const char* kStartingText = "BUILDING 00:00 Starting...";
constexpr const char* kCompleteText = "Build complete. Choose Play (or press F5) to start";
constexpr const char* kCancelledText = "Build cancelled";
constexpr const char* kLogHint = " (see private/build.log)";

// The whole line, exactly: a quoted value or a trailing blank is not SteamOS.
// Read like any file the launcher does not control: a FIFO or a device in
// its place cannot hold the frame, and a real one is a few hundred bytes.
bool isSteamOs(const std::string& osReleasePath) {
  std::string text;
  if (readRegularFile(osReleasePath, kOsReleaseMaxBytes, text) != FileRead::Read) return false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    if (rest.substr(0, end) == kSteamOsLine) return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

// The last non-blank line of the log's final kLogTailBytes, as a view into
// `buffer`. Plain POSIX reads on a stack buffer: a refresh allocates nothing
// and costs the same for a 1 GiB log as for a small one.
std::string_view readLastLogLine(const std::string& root, char (&buffer)[kLogTailBytes]) {
  char path[4096];
  const int pathLength = std::snprintf(path, sizeof path, "%s%s", root.c_str(), kBuildLogFile);
  if (pathLength < 0 || static_cast<size_t>(pathLength) >= sizeof path) return {};
  // Non-blocking so that a log replaced by a FIFO cannot hold the frame.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info;
  size_t length = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t size = info.st_size;
    off_t offset = size > static_cast<off_t>(kLogTailBytes) ? size - static_cast<off_t>(kLogTailBytes) : 0;
    while (length < kLogTailBytes) {
      const ssize_t got = pread(fd, buffer + length, kLogTailBytes - length, offset);
      if (got <= 0) break;
      length += static_cast<size_t>(got);
      offset += got;
    }
  }
  close(fd);
  // A NUL byte would end the text where it is drawn, hiding the words after
  // it (and a crash can leave a log's end zero-filled): it shows as a blank.
  std::replace(buffer, buffer + length, '\0', ' ');

  // Carriage returns vanish rather than break lines: a progress bar redrawn
  // in place reads as one line. Only the last line is walked, from the end,
  // so a full tail costs no more than a short log.
  size_t end = length;
  while (end > 0 && (buffer[end - 1] == ' ' || buffer[end - 1] == '\n' || buffer[end - 1] == '\r')) --end;
  size_t start = end;
  while (start > 0 && buffer[start - 1] != '\n') --start;
  size_t kept = start;
  for (size_t i = start; i < end; ++i)
    if (buffer[i] != '\r') buffer[kept++] = buffer[i];
  return std::string_view(buffer + start, kept - start);
}

void refreshProgress(LauncherState& state, uint64_t now) {
  const uint64_t seconds = now > state.buildStarted ? (now - state.buildStarted) / 1000 : 0;
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d ", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  char tail[kLogTailBytes];
  const std::string_view line = readLastLogLine(state.rootDir, tail);
  // Built in place, and never more than one byte past the cut (the byte the
  // cut looks at), so the storage reserved when the build started is reused
  // from refresh to refresh however long the log's lines are.
  state.buildProgress.assign("BUILDING ");
  state.buildProgress.append(time);
  const size_t room = kProgressMaxBytes + 1 - std::min(state.buildProgress.size(), kProgressMaxBytes + 1);
  state.buildProgress.append(line.substr(0, room));
  state.buildProgress.resize(truncateUtf8(state.buildProgress, kProgressMaxBytes).size());
}

// How the run's last build went, for a report.
void recordBuild(LauncherState& state, BuildEnd end, int exitCode, uint64_t now) {
  BuildRecord& record = state.lastBuild;
  record.any = record.ended = true;
  record.outcome = static_cast<uint8_t>(end);
  record.exitCode = exitCode;
  record.elapsedMs = end == BuildEnd::CouldNotStart || now < state.buildStarted ? 0 : now - state.buildStarted;
}

// The status line's text for an outcome, noted as the build's own, which
// opens the log when clicked.
void reportOutcome(LauncherState& state, const BuildOutcome& outcome) {
  state.status = buildOutcomeText(outcome);
  state.buildStatus = state.status;
}

BuildOutcome finishBuild(LauncherState& state, int exitCode, uint64_t now) {
  SDL_DestroyProcess(state.buildProcess);  // already reaped by the poll
  state.buildProcess = nullptr;
  state.buildProgress.clear();
  state.quitArmed = false;
  state.gameBuilt = pathExists(rootPath(state, kRunnerFile));
  const BuildEnd end = exitCode == 0 ? BuildEnd::Succeeded : BuildEnd::Failed;
  recordBuild(state, end, exitCode, now);
  if (end == BuildEnd::Succeeded) {
    if (state.gameBuilt) recordBuiltVersion(state);
    return {end, {}};
  }
  char tail[kLogTailBytes];
  return {end, std::string(readLastLogLine(state.rootDir, tail))};
}

}  // namespace

std::string buildOutcomeText(const BuildOutcome& outcome) {
  switch (outcome.end) {
    case BuildEnd::Succeeded: return kCompleteText;
    case BuildEnd::Cancelled: return kCancelledText;
    case BuildEnd::CouldNotStart: return "Cannot start the build: " + outcome.detail;
    case BuildEnd::Failed: break;
  }
  // A script that words its own failure keeps its words.
  std::string message = outcome.detail.starts_with(kFailedPrefix) ? std::string() : "Build failed: ";
  message.append(outcome.detail);
  std::string text(truncateUtf8(message, kFailureShownBytes));
  text.append(kLogHint);
  return text;
}

void findBuildScript(LauncherState& state) {
  state.buildScript = isSteamOs(state.osReleasePath) ? kSteamBuildScript : kBuildScript;
  state.buildScriptMissing = !pathExists(rootPath(state, state.buildScript));
}

void appendLauncherOnlyText(const LauncherState& state, std::string& out) {
  out.append("This folder has no ");
  out.append(state.buildScript + 1);  // its name, without the root's slash
  out.append(": it is only the launcher's part of an installation");
}

void startBuild(LauncherState& state, uint64_t now) {
  if (state.buildProcess) return;
  if (installRunning(state)) {
    state.status = kWaitForUpdateText;
    return;
  }
  // Before the disc: without the script no disc makes a build.
  findBuildScript(state);
  if (state.buildScriptMissing) {
    state.status.clear();
    appendLauncherOnlyText(state, state.status);
    return;
  }
  if (state.discPath.empty()) {
    state.status = "Choose your Disc 2 ISO first";
    return;
  }
  SDL_CreateDirectory(rootPath(state, kPrivateDir).c_str());  // a failure shows up in the log's absence

  SDL_Process* child =
      startBuildChild(rootPath(state, kBuildLogFile), rootPath(state, state.buildScript), state.discPath);
  if (!child) {
    state.buildStarted = now;
    recordBuild(state, BuildEnd::CouldNotStart, 0, now);
    reportOutcome(state, {BuildEnd::CouldNotStart, SDL_GetError()});
    return;
  }
  // nextLogPoll stays: the first refresh comes once the previous one is kLogPollMs old.
  state.buildProcess = child;
  state.buildGroup = childProcessId(child);
  state.buildStarted = now;
  state.quitArmed = false;
  state.buildProgress = kStartingText;
  state.buildProgress.reserve(kProgressMaxBytes + 1);
  state.status.clear();
  state.lastBuild = {true, false, 0, 0, 0};
  state.logExists = true;  // the wrapper makes it first
}

std::optional<BuildOutcome> pollBuild(LauncherState& state, uint64_t now) {
  if (!state.buildProcess) return std::nullopt;
  int exitCode = 0;
  if (pollChild(state.buildProcess, &exitCode)) {
    BuildOutcome outcome = finishBuild(state, exitCode, now);
    reportOutcome(state, outcome);
    return outcome;
  }
  if (state.quitArmed && now >= state.quitDeadline) state.quitArmed = false;
  if (now >= state.nextLogPoll) {
    state.nextLogPoll = now + kLogPollMs;
    refreshProgress(state, now);
  }
  return std::nullopt;
}

void cancelBuild(LauncherState& state, uint64_t now) {
  if (state.buildProcess) recordBuild(state, BuildEnd::Cancelled, 0, now);
  stopBuild(state);
  reportOutcome(state, {BuildEnd::Cancelled, {}});
}

std::string lastBuildLogLine(const std::string& root) {
  char tail[kLogTailBytes];
  return std::string(readLastLogLine(root, tail));
}

void appendDiscSummary(const LauncherState& state, std::string& out) {
  if (state.discPath.empty()) {
    out.append("No disc chosen. ");
  } else {
    const std::string_view path = state.discPath;
    const size_t slash = path.rfind('/');
    out.append("Disc: ");
    out.append(slash == std::string_view::npos ? path : path.substr(slash + 1));
    out.append(". ");
  }
  if (rebuildNeeded(state)) {
    appendRebuildSummary(state, out);
  } else {
    out.append(state.gameBuilt ? "Built. Updates build again when the game starts"
                               : "Not built yet: choose your Disc 2 ISO, then Build");
  }
}

void appendRebuildSummary(const LauncherState& state, std::string& out) {
  out.append("Built from ").append(state.builtVersion).append(": rebuild for ").append(state.rootVersion);
}

std::string discSummary(const LauncherState& state) {
  std::string summary;
  appendDiscSummary(state, summary);
  return summary;
}
