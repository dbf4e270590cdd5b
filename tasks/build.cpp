// The game build: starts the platform's build script from the chosen disc,
// shows the elapsed time and the log's last line while it runs, and tells
// the player how it ended; the shell decides what the view does then. The
// log, and whether the runner is there, are the helper's to look at
// (tasks/build_log.h), which also guards the build's group and holds its
// lock while it runs, so that the frame never waits on the root. How the
// child is started and stopped is tasks/process.cpp's; whether the game is
// built is only ever known from the presence of the runner.
#include "tasks/build.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "settings/file_read.h"
#include "settings/utf8.h"
#include "tasks/build_log.h"
#include "tasks/disc_check.h"
#include "tasks/helper.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "tasks/versions.h"

namespace {

constexpr size_t kProgressMaxBytes = 60;
constexpr std::string_view kSteamOsLine = "ID=steamos";
constexpr size_t kOsReleaseMaxBytes = 64 * 1024;
constexpr std::string_view kFailedPrefix = "Build failed";
constexpr std::string_view kBuildingPrefix = "BUILDING ";
constexpr const char* kStartingText = "BUILDING 00:00 Starting...";
constexpr const char* kCompleteText = "Build complete. Choose Play (or press F5) to start";
constexpr const char* kCancelledText = "Build cancelled";
constexpr const char* kLogHint = " (see private/build.log)";
constexpr const char* kOtherLauncherBuildsText = "Another launcher is building the game here. Wait for it to finish";
constexpr uint64_t kLogCatchUpMs = 1000;   // after the build's end, for the follower's last look
constexpr uint64_t kGuardExitWaitMs = 100;  // for the killed guard to end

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

// Read on the frame's thread only where no follower runs (no helper program
// to start): the last non-blank line of the log's final kLogTailBytes, as a
// view into `buffer`. Plain POSIX reads on a stack buffer: a refresh
// allocates nothing and costs the same for a 1 GiB log as for a small one.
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
  return lastLogLine(std::string_view(buffer, length), buffer);
}

// The log's last line as the build knows it: from the follower's bytes, or
// read here where none runs.
std::string_view currentLogLine(const LauncherState& state, char (&buffer)[kLogTailBytes]) {
  if (buildLogFollowed(state)) return lastLogLine(state.buildLog.tail, buffer);
  return readLastLogLine(state.rootDir, buffer);
}

uint64_t elapsedSeconds(const LauncherState& state, uint64_t now) {
  return now > state.buildStarted ? (now - state.buildStarted) / 1000 : 0;
}

// The progress line: kBuildingPrefix, the elapsed time and a space, then as
// much of `line` as fits. Built in place, and never more than one byte past
// the cut (the byte the cut looks at), so the storage reserved when the build
// started is reused from refresh to refresh however long the log's lines are.
void writeProgress(LauncherState& state, uint64_t seconds, std::string_view line) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d ", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  state.buildProgress.assign(kBuildingPrefix);
  state.buildProgress.append(time);
  const size_t room = kProgressMaxBytes + 1 - std::min(state.buildProgress.size(), kProgressMaxBytes + 1);
  state.buildProgress.append(line.substr(0, room));
  state.buildProgress.resize(truncateUtf8(state.buildProgress, kProgressMaxBytes).size());
  state.buildSecondShown = seconds;
}

void refreshProgress(LauncherState& state, uint64_t now) {
  char tail[kLogTailBytes];
  writeProgress(state, elapsedSeconds(state, now), currentLogLine(state, tail));
}

// A new second between two reads of the log: the time changes, the line it
// shows stays (the log is read at most every kLogPollMs).
void renewElapsed(LauncherState& state, uint64_t now) {
  const uint64_t seconds = elapsedSeconds(state, now);
  if (seconds == state.buildSecondShown || !state.buildProgress.starts_with(kBuildingPrefix)) return;
  const size_t timeEnd = state.buildProgress.find(' ', kBuildingPrefix.size());
  if (timeEnd == std::string::npos) return;
  char line[kProgressMaxBytes + 1];
  const size_t length = state.buildProgress.copy(line, sizeof line, timeEnd + 1);
  writeProgress(state, seconds, std::string_view(line, length));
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

// Whether the follower has looked at the log since the build's end, so
// that what it handed over holds the build's last words and shows whether it
// left the runner; it looks every kFollowLookMs. A root that has stopped
// answering is given kLogCatchUpMs, and what arrived by then is the answer.
bool logCaughtUp(LauncherState& state, uint64_t now) {
  if (!buildLogFollowed(state)) return true;
  if (state.buildEndedNs == 0) {
    timespec ended{};
    clock_gettime(CLOCK_MONOTONIC, &ended);
    state.buildEndedNs = static_cast<uint64_t>(ended.tv_sec) * 1000000000u + static_cast<uint64_t>(ended.tv_nsec);
    state.buildEndedTick = now;
  }
  return state.buildLog.lookNs >= state.buildEndedNs || now >= state.buildEndedTick + kLogCatchUpMs;
}

BuildOutcome finishBuild(LauncherState& state, int exitCode, uint64_t now) {
  SDL_DestroyProcess(state.buildProcess);  // already reaped by the poll
  state.buildProcess = nullptr;
  state.buildProgress.clear();
  state.quitArmed = false;
  // The runner as the follower's latest look found it; asked here only where
  // no follower runs, since a root that stopped answering would hold the frame.
  const bool followed = buildLogFollowed(state);
  state.gameBuilt = followed ? state.buildLog.present.at(0) : pathExists(rootPath(state, kRunnerFile));
  char tail[kLogTailBytes];
  const std::string line(currentLogLine(state, tail));
  endBuildWatch(state);
  const BuildEnd end = exitCode == 0 ? BuildEnd::Succeeded : BuildEnd::Failed;
  recordBuild(state, end, exitCode, now);
  if (end == BuildEnd::Succeeded) {
    if (state.gameBuilt) recordBuiltVersion(state);
    return {end, {}};
  }
  return {end, line};
}

// This launcher's hold on the root's build: the log locked, which another
// launcher on the same root finds held. False when another holds it; a log
// that cannot be opened or a file system without locks holds nobody back.
bool lockBuild(LauncherState& state) {
  const std::string path = rootPath(state, kBuildLogFile);
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return false;
  }
  state.buildLock = fd;
  return true;
}

// Follows the log, and guards the build's group against the launcher's
// death. The guard holds the build's lock from then on, so that it lasts
// until the group has gone even where the launcher is killed, and is let go
// when the guard is: in a child, since closing a descriptor on a file system
// that has stopped answering waits for it. The launcher lets go of its own
// descriptor now, while the root has just answered.
void watchBuild(LauncherState& state) {
  state.buildEndedNs = 0;
  (void)startBuildLog(state, {rootPath(state, kRunnerFile)});
  if (state.buildGroup <= 0) return;
  if (startHelper(state.buildGuard, state.helperProgram, {"guard", std::to_string(state.buildGroup)},
                  state.buildLock) == 0 &&
      state.buildLock >= 0) {
    close(state.buildLock);
    state.buildLock = -1;
  }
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
  if (!lockBuild(state)) {
    state.status = kOtherLauncherBuildsText;
    return;
  }
  stopDiscCheck(state);  // the build waits for nothing: a check still reading the image ends

  SDL_Process* child =
      startBuildChild(rootPath(state, kBuildLogFile), rootPath(state, state.buildScript), state.discPath);
  if (!child) {
    state.buildStarted = now;
    recordBuild(state, BuildEnd::CouldNotStart, 0, now);
    reportOutcome(state, {BuildEnd::CouldNotStart, SDL_GetError()});
    endBuildWatch(state);
    return;
  }
  // nextLogPoll stays: the first refresh comes once the previous one is kLogPollMs old.
  state.buildProcess = child;
  state.buildGroup = childProcessId(child);
  state.buildStarted = now;
  state.quitArmed = false;
  state.buildProgress = kStartingText;
  state.buildProgress.reserve(kProgressMaxBytes + 1);
  state.buildSecondShown = 0;
  state.status.clear();
  state.lastBuild = {true, false, 0, 0, 0};
  state.logExists = true;  // the wrapper makes it first
  watchBuild(state);
}

std::optional<BuildOutcome> pollBuild(LauncherState& state, uint64_t now) {
  reapLeftBehind(state.leftBehind);
  if (!state.buildProcess) return std::nullopt;
  (void)pollBuildLog(state);
  int exitCode = 0;
  if (pollChild(state.buildProcess, &exitCode) && logCaughtUp(state, now)) {
    BuildOutcome outcome = finishBuild(state, exitCode, now);
    reportOutcome(state, outcome);
    return outcome;
  }
  if (state.quitArmed && now >= state.quitDeadline) state.quitArmed = false;
  if (now >= state.nextLogPoll) {
    state.nextLogPoll = now + kLogPollMs;
    refreshProgress(state, now);
  } else {
    renewElapsed(state, now);
  }
  return std::nullopt;
}

void cancelBuild(LauncherState& state, uint64_t now) {
  if (state.buildProcess) recordBuild(state, BuildEnd::Cancelled, 0, now);
  stopBuild(state);
  reportOutcome(state, {BuildEnd::Cancelled, {}});
}

void endBuildWatch(LauncherState& state) {
  // The guard goes first, by a kill: a pipe closed before would tell it the
  // launcher is gone, and it would stop what the build left running.
  if (state.buildGuard.pid > 0) kill(state.buildGuard.pid, SIGKILL);
  letHelperGo(state.buildGuard, state.leftBehind, std::string(), kGuardExitWaitMs);
  stopBuildLog(state);
  if (state.buildLock >= 0) close(state.buildLock);
  state.buildLock = -1;
  state.buildEndedNs = 0;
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
