// Following the build log from the frame's side: the follower (the helper's
// "follow" role, tasks/helper.h) reads the file and sends records through a
// pipe; each poll reads a bounded share of them without waiting and hands
// over the bytes, keeping the log's last kLogTailBytes for the progress line.
// A follower stuck in a file system that does not answer sends nothing, and
// the frame goes on; letting it go never waits for it either.
#include "tasks/build_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kReadChunkBytes = 64 * 1024;
constexpr uint64_t kFollowerExitWaitMs = 50;  // at most, for one whose pipe just closed

void forget(BuildLog& log) {
  log.pending.clear();
  log.fresh.clear();
  log.restarted = false;
}

// Takes every whole record off `pending`; false on one no follower sends.
bool takeRecords(BuildLog& log) {
  size_t at = 0;
  bool sound = true;
  while (log.pending.size() - at >= sizeof(FollowHeader)) {
    FollowHeader header;
    std::memcpy(&header, log.pending.data() + at, sizeof header);
    if (header.length > kFollowDataBytes) {
      sound = false;
      break;
    }
    if (log.pending.size() - at - sizeof header < header.length) break;
    const std::string_view payload(log.pending.data() + at + sizeof header, header.length);
    at += sizeof header + header.length;
    switch (static_cast<FollowRecord>(header.kind)) {
      case FollowRecord::Start:
        if (payload.size() != sizeof log.skipped) return false;
        std::memcpy(&log.skipped, payload.data(), sizeof log.skipped);
        log.offset = log.skipped;
        log.fresh.clear();  // what came before belongs to another file
        log.tail.clear();
        log.restarted = true;
        break;
      case FollowRecord::Data:
        log.fresh.append(payload);
        log.offset += payload.size();
        log.tail.append(payload);
        if (log.tail.size() > kLogTailBytes) log.tail.erase(0, log.tail.size() - kLogTailBytes);
        break;
      case FollowRecord::Look:
        if (payload.size() != sizeof log.lookNs + log.watched.size()) return false;
        std::memcpy(&log.lookNs, payload.data(), sizeof log.lookNs);
        log.present.assign(log.watched.size(), false);
        for (size_t i = 0; i < log.watched.size(); ++i) log.present[i] = payload[sizeof log.lookNs + i] != 0;
        break;
      default:
        return false;
    }
  }
  log.pending.erase(0, at);
  return sound;
}

}  // namespace

bool startBuildLog(LauncherState& state, const std::vector<std::string>& watched) {
  stopBuildLog(state);
  BuildLog& log = state.buildLog;
  log.watched = watched;
  log.present.assign(watched.size(), false);
  log.skipped = log.offset = log.lookNs = 0;
  log.tail.clear();
  std::vector<std::string> args = {"follow", rootPath(state, kBuildLogFile)};
  args.insert(args.end(), watched.begin(), watched.end());
  return startHelper(helperProgram(state.helperPath), args, true, false, log.follower);
}

bool pollBuildLog(LauncherState& state) {
  BuildLog& log = state.buildLog;
  log.fresh.clear();
  log.restarted = false;
  if (log.follower.output < 0) return false;
  char chunk[kReadChunkBytes];
  bool sound = true;
  for (size_t total = 0; sound && total < kLogBytesPerPoll;) {
    const ssize_t n = read(log.follower.output, chunk, std::min(sizeof chunk, kLogBytesPerPoll - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // nothing more sent yet
    if (n == 0) {
      sound = false;  // it has ended, which it does only when told to
      break;
    }
    total += static_cast<size_t>(n);
    log.pending.append(chunk, static_cast<size_t>(n));
    sound = takeRecords(log);
  }
  const bool handed = !log.fresh.empty() || log.restarted;
  if (!sound) {
    // What it handed over stays; the follower itself goes.
    std::string fresh = std::move(log.fresh);
    const bool restarted = log.restarted;
    stopBuildLog(state);
    log.fresh = std::move(fresh);
    log.restarted = restarted;
  }
  return handed;
}

void stopBuildLog(LauncherState& state) {
  BuildLog& log = state.buildLog;
  if (log.follower.pid > 0 || log.follower.input >= 0)
    (void)letHelperGo(log.follower, kFollowerExitWaitMs, state.leftBehind);
  forget(log);
}

bool buildLogFollowed(const LauncherState& state) { return state.buildLog.follower.pid > 0; }

std::string_view lastLogLine(std::string_view tail, char (&buffer)[kLogTailBytes]) {
  const size_t length = std::min(tail.size(), kLogTailBytes);
  tail = tail.substr(tail.size() - length);
  if (tail.data() != buffer) std::memmove(buffer, tail.data(), length);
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
