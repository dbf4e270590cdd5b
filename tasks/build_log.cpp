// Following the build log from the frame's side: the follower
// (launcher-helper's "follow", tasks/helper_main.cpp) reads the file and
// reports it in counted records; each poll reads a bounded share of them
// without waiting and hands over the bytes, keeping the log's last
// kLogTailBytes for the progress line. A follower stuck in a file system
// that does not answer reports nothing, and the frame goes on; letting it go
// never waits for it either.
#include "tasks/build_log.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "state/state.h"
#include "tasks/helper.h"

namespace {

constexpr uint64_t kLetGoWaitMs = 50;  // for the killed follower to end, unless a file system holds it

bool readNumber(std::string_view text, uint64_t& n) {
  return !text.empty() && std::from_chars(text.data(), text.data() + text.size(), n).ptr == text.data() + text.size();
}

// One record into the log; false for one no follower reports.
bool takeRecord(BuildLog& log, std::string_view record) {
  if (record.empty()) return false;
  const char kind = record[0];
  std::string_view rest = record.substr(1), field;
  if (kind == kFollowStart) {
    if (!takeCounted(rest, field) || !rest.empty() || !readNumber(field, log.skipped)) return false;
    log.offset = log.skipped;
    log.fresh.clear();  // what came before belongs to another file
    log.tail.clear();
    log.restarted = true;
  } else if (kind == kFollowData) {
    log.fresh.append(rest);
    log.offset += rest.size();
    log.tail.append(rest);
    if (log.tail.size() > kLogTailBytes) log.tail.erase(0, log.tail.size() - kLogTailBytes);
  } else if (kind == kFollowLook) {
    uint64_t startNs = 0;
    if (!takeCounted(rest, field) || !readNumber(field, startNs) || rest.size() != log.watched.size()) return false;
    log.lookNs = startNs;
    for (size_t i = 0; i < rest.size(); ++i) {
      log.present[i] = rest[i] != '0';
      log.regular[i] = rest[i] == '1';
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool startLogFollower(LauncherState& state, BuildLog& log, const std::vector<std::string>& watched) {
  stopLogFollower(state, log);
  log.watched = watched;
  log.present.assign(watched.size(), false);
  log.regular.assign(watched.size(), false);
  log.skipped = log.offset = log.lookNs = 0;
  log.tail.clear();
  std::vector<std::string> args = {"follow", rootPath(state, kBuildLogFile)};
  args.insert(args.end(), watched.begin(), watched.end());
  if (startHelper(log.follower, state.helperProgram, args) != 0) return false;
  // A pipe that holds a whole poll's share: with the default 64 KiB the
  // follower waits for each pass, and a long log comes a quarter as fast.
  (void)fcntl(log.follower.reports, F_SETPIPE_SZ, static_cast<int>(kLogBytesPerPoll));
  return true;
}

bool pollLogFollower(LauncherState& state, BuildLog& log) {
  log.fresh.clear();
  log.restarted = false;
  if (log.follower.pid <= 0) return false;
  // A few of the helpers' shares, while there is more.
  for (size_t share = 0; share < kLogBytesPerPoll / kHelperReadBytes && !log.follower.ended; ++share) {
    const size_t before = log.follower.received.size() + log.offset;
    readHelper(log.follower, [&](std::string_view record) { return takeRecord(log, record); });
    if (log.follower.received.size() + log.offset == before) break;
  }
  const bool handed = !log.fresh.empty() || log.restarted;
  if (log.follower.ended) {
    // It ends only when let go, or refused: what it handed over stays.
    std::string fresh = std::move(log.fresh);
    const bool restarted = log.restarted;
    stopLogFollower(state, log);
    log.fresh = std::move(fresh);
    log.restarted = restarted;
  }
  return handed;
}

void stopLogFollower(LauncherState& state, BuildLog& log) {
  letHelperGo(log.follower, state.leftBehind, rootPath(state, kBuildLogFile), kLetGoWaitMs);
  log.fresh.clear();
  log.restarted = false;
}

bool logFollowed(const BuildLog& log) { return log.follower.pid > 0 && !log.follower.ended; }

bool startBuildLog(LauncherState& state, const std::vector<std::string>& watched) {
  return startLogFollower(state, state.buildLog, watched);
}

bool pollBuildLog(LauncherState& state) { return pollLogFollower(state, state.buildLog); }

void stopBuildLog(LauncherState& state) { stopLogFollower(state, state.buildLog); }

bool buildLogFollowed(const LauncherState& state) { return logFollowed(state.buildLog); }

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
