// Small programs of the launcher's own that do in the background what could
// hold the frame loop up: reading folders on a share that may stop
// answering (launcher-disc-search), or following the build log and saving
// the settings on a root that may, and guarding a build against the
// launcher's death (launcher-helper, tasks/helper_main.cpp). Both sides are
// here, and neither uses SDL.
//
// The launcher starts a helper with posix_spawn, as PROGRAM LAUNCHER_PID
// ARGS..., its standard streams on /dev/null, its reports on descriptor 3
// and nothing else of the launcher's open (but a lock handed over as 4), every signal at its default and
// none blocked, in the launcher's environment without LD_PRELOAD. Nothing runs between the fork and the exec but the C
// library's own steps, so no lock that another of the launcher's threads
// held can stop the child, and the child is a small program, not a copy of
// the launcher: one stuck in the kernel holds little memory.
//
// A helper reports in records, each a counted text: its length in decimal,
// ":", its bytes; the fields within a record are counted texts too, so any
// bytes may stand in them. The launcher reads them without waiting, at most
// kHelperReadBytes a pass, and refuses a record longer than
// kHelperRecordBytes or one that is not counted: the helper is then killed
// and what it said before stands.
//
// A helper the launcher has done with is let go: killed unless it has
// ended, and reaped now or by a later pass. One that a file system holds in
// the kernel cannot end until it answers; it stays on its task's list of
// those left behind, with the place it was held in, so that later requests
// can keep out of that place. Nothing ever waits for one, not even at exit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "state/helper_child.h"
#include "state/left_behind.h"

// ---------------------------------------------------------------------------
// In the helper

inline constexpr int kHelperReportFd = 3;
inline constexpr int kHelperHandedFd = 4;  // what startHelper's `handOver` became

// First in a helper's main: ties it to the launcher that started it (argv[1]
// names it), which it ends with. False when it was not started so or the
// launcher has ended already; the helper then has nothing to do.
bool joinLauncher(int argc, char** argv);

void putCounted(std::string& out, std::string_view text);
// The next counted text of `in`, which it leaves after it; false when `in`
// does not begin with a whole one.
bool takeCounted(std::string_view& in, std::string_view& text);
// Writes one record whole to `fd` (nothing when it is negative); a pipe that
// nobody reads any more ends the helper.
void writeRecord(int fd, std::string_view body);

// ---------------------------------------------------------------------------
// In the launcher

inline constexpr size_t kHelperRecordBytes = 32 * 1024;  // two paths and a few numbers fit many times
// launcher-helper's guard, once the launcher is gone: SIGTERM to the build's
// group, then SIGKILL for what is left this long after.
inline constexpr int kGuardGraceMs = 300;
inline constexpr size_t kHelperReadBytes = 64 * 1024;    // read from one helper in one pass

// Starts `program` with `args` after the launcher's process id. 0, or the
// errno of what failed (ENOENT: no such program). `handOver`, when not -1,
// is also the helper's descriptor 4 (a lock it is to hold from then on).
int startHelper(Helper& helper, const std::string& program, const std::vector<std::string>& args,
                int handOver = -1);

// What the helper has written since the last pass, without waiting: each
// whole record goes to `take`, which answers false for a record it refuses.
// A refused record, or one over the limits, ends the helper.
void readHelper(Helper& helper, const std::function<bool(std::string_view)>& take);

// Kills and refuses the helper: nothing it sends any more is read.
void refuseHelper(Helper& helper);

// The helper is let go: killed unless it has ended or finished, and reaped
// now (given up to `waitMs` to end) or, once it ends, by reapLeftBehind.
// `stuckIn` is noted with it while it lives.
void letHelperGo(Helper& helper, std::vector<LeftBehind>& leftBehind, std::string stuckIn, uint64_t waitMs = 0);
// Reaps those that have ended; the others stay on the list. Never waits.
void reapLeftBehind(std::vector<LeftBehind>& leftBehind);
// At exit: each is killed again and those that have ended are reaped; none is
// waited for. The rest stay listed: the launcher's own parent reaps them.
void letLeftBehindGo(std::vector<LeftBehind>& leftBehind);
