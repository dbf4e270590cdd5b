// The table of deadline sources and the earliest of them. Each source reads
// only the state; what happens when its tick comes is the pass's (pollBuild,
// the gamepad repeat, the drawing of an expired confirmation).
#include "app/deadlines.h"

#include <algorithm>

#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "tasks/log_feed.h"

namespace {

// `tick` when it is still to come, else nothing.
uint64_t ahead(uint64_t tick, uint64_t now) { return tick > now ? tick : kNoDeadline; }

// "Press again to reset" stands until its window runs out.
uint64_t resetWindowEnd(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.resetArmedPage >= 0 ? ahead(state.resetDeadline, now) : kNoDeadline;
}

// A refused quit during a build lapses at its deadline.
uint64_t quitWindowEnd(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.quitArmed ? ahead(state.quitDeadline, now) : kNoDeadline;
}

// The progress strip's log line, renewed every kLogPollMs.
uint64_t buildLogRead(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.buildProcess ? ahead(state.nextLogPoll, now) : kNoDeadline;
}

// The progress strip's elapsed time, on each whole second of the build.
uint64_t buildSecond(const LauncherState& state, const LoopState&, uint64_t now) {
  if (!state.buildProcess) return kNoDeadline;
  const uint64_t elapsed = now > state.buildStarted ? now - state.buildStarted : 0;
  return state.buildStarted + (elapsed / 1000 + 1) * 1000;
}

// A build whose end has been seen waits for the log follower's next look
// for its last words (tasks/build_log.h): asked again this soon.
uint64_t buildCatchUp(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.buildProcess && state.buildEndedNs != 0 ? now + kCatchUpPollMs : kNoDeadline;
}

// Children whose end is seen only by asking: the build, the update script,
// and searches killed and not yet reaped.
uint64_t childEnds(const LauncherState& state, const LoopState&, uint64_t now) {
  const bool running = state.buildProcess || state.updateProcess || !state.nearbyLeftBehind.empty() ||
                       !state.discChecksLeftBehind.empty();
  return running ? now + kTaskPollMs : kNoDeadline;
}

// A script that is printing is read again at once: its pipe holds 1 MiB,
// and a script that fills it waits for the next read.
uint64_t updateOutput(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.updateProcess && state.updateOutputFlowing ? now + kFlowingPollMs : kNoDeadline;
}

// A held gamepad direction steps again at its repeat; the pad's own events
// say when it is pressed or let go.
uint64_t gamepadRepeat(const LauncherState&, const LoopState& loop, uint64_t now) {
  return loop.heldH != 0 || loop.heldV != 0 ? ahead(loop.nextRepeat, now) : kNoDeadline;
}

// A search for disc images reports through a pipe, read as often as this,
// which also covers its deadline and the moment the footer says it looks.
uint64_t discSearch(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.nearbySearch ? now + kSearchPollMs : kNoDeadline;
}

// A disc check reports through a pipe, read as often as its progress is
// shown; the moment the footer says it checks and the bound of its silence
// are among its deadlines.
uint64_t discCheck(const LauncherState& state, const LoopState&, uint64_t now) {
  const uint64_t next = discCheckDeadline(state, now);
  return next == 0 ? kNoDeadline : std::max(next, now + 1);
}

// The build log view reads its follower's records while it is open, at once
// again while they come faster than a pass hands them over.
uint64_t logView(const LauncherState& state, const LoopState&, uint64_t now) {
  const uint64_t next = logFeedDeadline(state, now);
  return next == 0 ? kNoDeadline : std::max(next, now + 1);
}

// A report being made answers through a pipe; the moment the view says its
// folder does not answer yet is within one of these reads.
uint64_t reportMade(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.report ? now + kTaskPollMs : kNoDeadline;
}

// The desktop portal's answer to an open file dialog arrives only while SDL
// reads its events (zenity's comes as an event of its own).
uint64_t openDialog(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.dialogOpen ? now + kTaskPollMs : kNoDeadline;
}

// The Steam command behind the Add to Steam row says its answer as it ends,
// which only asking sees; until then the row's text ("Waiting for Steam to
// close...") stands as it is.
uint64_t steamCommand(const LauncherState& state, const LoopState&, uint64_t now) {
  return state.steamProcess ? now + kTaskPollMs : kNoDeadline;
}

struct DeadlineSource {
  const char* name;
  uint64_t (*next)(const LauncherState&, const LoopState&, uint64_t now);
};

constexpr DeadlineSource kDeadlineSources[] = {
    {"reset confirmation",   resetWindowEnd},
    {"quit confirmation",    quitWindowEnd},
    {"build log line",       buildLogRead},
    {"build elapsed second", buildSecond},
    {"build log catch-up",   buildCatchUp},
    {"child process ended",  childEnds},
    {"update script output", updateOutput},
    {"gamepad repeat",       gamepadRepeat},
    {"disc search",          discSearch},
    {"disc check",           discCheck},
    {"build log view",       logView},
    {"report",               reportMade},
    {"file dialog",          openDialog},
    {"Steam command",        steamCommand},
};

}  // namespace

uint64_t nextDeadline(const LauncherState& state, const LoopState& loop, uint64_t now) {
  uint64_t next = kNoDeadline;
  for (const DeadlineSource& source : kDeadlineSources) next = std::min(next, source.next(state, loop, now));
  return next;
}
