// The build log, root/private/build.log, followed as it grows by a child
// process (launcher-helper's "follow", tasks/helper_main.cpp), so that a root
// on a file system that stops answering holds that child and never the frame. The frame's side is
// three calls on LauncherState::buildLog:
//
//   startBuildLog(state, watched)   starts following (again) from the log's
//                                   start, or its last 8 MiB when it is longer
//   pollBuildLog(state)             once a frame: hands over what the follower
//                                   sent since, at most kLogBytesPerPoll
//   stopBuildLog(state)             lets the follower go
//
// After a poll, `fresh` holds the bytes appended to the log since the
// previous poll (valid until the next one), and `restarted` says the log
// began anew before them: on the first read, and whenever the file was
// truncated, rewritten in place or replaced by another; `skipped` is then how
// many bytes of its start were left unread. `offset` is how far into the log
// the bytes handed over reach, `tail` its last kLogTailBytes (the build's
// progress line and failure text come from it), and `lookNs` with `present`
// what the latest look found of the watched paths. The build polls it while
// it runs (pollBuild); a view of the log polls it itself when no build runs.
// A poll never blocks; while the follower cannot start (no helper program),
// nothing is handed over, and the build reads the log's end itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BuildLog;
struct LauncherState;

// A progress refresh reads this much of the log's end, whatever its size.
inline constexpr size_t kLogTailBytes = 4096;
// What one poll hands over at most: a few milliseconds of copying.
inline constexpr size_t kLogBytesPerPoll = 256 * 1024;

// The follower's records (tasks/helper.h's counted texts), by their first byte:
inline constexpr char kFollowStart = 'S';  // the log begins (again): a counted decimal of the
                                           // bytes its start leaves unread
inline constexpr char kFollowData = 'D';   // bytes appended to the log, in order: the rest
inline constexpr char kFollowLook = 'L';   // a look has ended: a counted decimal of its start
                                           // (CLOCK_MONOTONIC ns), then per watched path '1' for a
                                           // regular file, '2' for anything else there, '0' for nothing
inline constexpr size_t kFollowDataBytes = 16 * 1024;  // of one Data record, at most
// A log longer than this is read from its last 8 MiB: what a player looks
// back on, and all the launcher keeps.
inline constexpr uint64_t kFollowTailBytes = uint64_t{8} << 20;
inline constexpr long kFollowLookMs = 100;  // between two looks at the log

// False when no follower could be started.
bool startBuildLog(LauncherState& state, const std::vector<std::string>& watched = {});
// True when the poll handed something over (`fresh`, or a restart).
bool pollBuildLog(LauncherState& state);
void stopBuildLog(LauncherState& state);
bool buildLogFollowed(const LauncherState& state);
// The same for another follower of the log than the build's (the build log
// view has one of its own, which lives as long as the view is open).
bool startLogFollower(LauncherState& state, BuildLog& log, const std::vector<std::string>& watched);
bool pollLogFollower(LauncherState& state, BuildLog& log);
void stopLogFollower(LauncherState& state, BuildLog& log);
bool logFollowed(const BuildLog& log);

// The last non-blank line of a log's final bytes, as a view into `buffer`
// (which it fills): carriage returns removed, a NUL byte shown as a blank.
std::string_view lastLogLine(std::string_view tail, char (&buffer)[kLogTailBytes]);
