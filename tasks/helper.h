// The launcher's helper: one small program of its own (launcher-helper,
// beside the launcher) for the work a file system that stops answering, or
// the launcher's own death, must never hold up. A read or an open on a dead
// share waits in the kernel for as long as the file system likes, and a
// thread stuck there keeps the whole process from ending; a child stuck
// there is left behind and the launcher goes on. Its roles:
//   follow LOG [PATH...]  sends what is appended to the build log, and after
//                         each look whether each PATH exists (tasks/build_log.h)
//   save PATH (set|heal KEY VALUE)...
//                         saves the settings (settings/settings_file.h's writes)
//   guard GROUP           stops the build's process group once the launcher
//                         is gone without stopping it, holding the build's
//                         lock (its descriptor 3) until then (tasks/build.h)
// This header is the frame's side: where the program is, how it is started
// and let go, and the records the follower sends. No SDL here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/helper_child.h"


// The helper beside this process's executable; `configured` (a test's
// fixture) when given. Empty when there is none.
std::string helperProgram(const std::string& configured);
// Starts the helper with a role and its arguments, every signal at its
// default and none blocked, standard error to /dev/null; `newSession` puts it
// in a session of its own, out of reach of what signals the launcher's group.
// It is exec'd by /bin/sh, so that a program on a file system that stops
// answering holds up the child, never this call. `handOver`, when not -1, is
// the helper's descriptor 3 (a lock it holds from then on). False when none
// started.
bool startHelper(const std::string& program, const std::vector<std::string>& args, bool withOutput,
                 bool newSession, HelperChild& child, int handOver = -1);
// True once the helper has ended (it is then reaped); its exit status, or
// 128 + the signal that ended it.
bool helperEnded(HelperChild& child, int* status = nullptr);
// Lets the helper go: kills it (before closing the launcher's ends, which
// would tell a guard the launcher is gone), and reaps it if it ends within
// `waitMs`. A helper stuck in a file system is left behind with its pid in
// `leftBehind`, for reapLeftBehind; false then.
bool letHelperGo(HelperChild& child, uint64_t waitMs, std::vector<pid_t>& leftBehind);
// The same for a helper that has said its work is done and is ending by
// itself: it is given `waitMs` to end before it is killed.
bool waitForHelper(HelperChild& child, uint64_t waitMs, std::vector<pid_t>& leftBehind);
// Reaps those that have ended since; never waits.
void reapLeftBehind(std::vector<pid_t>& leftBehind);

// What the follower sends: records of a fixed header and `length` bytes.
enum class FollowRecord : uint8_t {
  Start = 'S',  // the log begins (again): a u64 of the bytes its start leaves unread
  Data = 'D',   // bytes appended to the log, in order
  Look = 'L',   // a look has ended: a u64 CLOCK_MONOTONIC ns of its start, then one
                // byte per PATH, 1 when it existed
};
struct FollowHeader {
  uint8_t kind;
  uint8_t unused[3];
  uint32_t length;
};
static_assert(sizeof(FollowHeader) == 8);
inline constexpr size_t kFollowDataBytes = 64 * 1024;  // of one Data record, at most
// A log longer than this is read from its last 8 MiB: what a player looks
// back on, and all the launcher keeps.
inline constexpr uint64_t kFollowTailBytes = uint64_t{8} << 20;
inline constexpr int kFollowLookMs = 100;  // between two looks at the log
// The guard, once the launcher is gone: SIGTERM to the build's group, then
// SIGKILL for what is left this long after.
inline constexpr int kGuardGraceMs = 300;

// What the saving helper says on its standard output, a byte each: it runs,
// it has the settings folder open (the file system answers), and how it ended.
inline constexpr char kSaveStarted = 'r';
inline constexpr char kSaveAnswered = 'o';
inline constexpr char kSaveSucceeded = 'y';
inline constexpr char kSaveNotWritten = 'n';
