// When the frame loop must look again although no event has come: the
// deadlines the state holds. The loop draws only a picture that changed and
// then sleeps until the next event or the earliest of these, so a source of
// change that no event announces (a confirmation window running out, a
// build's next second, a child process that may have ended) has to be here,
// or its change would wait for the next event.
//
// How a new source joins: one row in kDeadlineSources (deadlines.cpp), a
// function that gives the tick at which it next needs a pass, later than the
// `now` of the pass that just ran (that pass has done everything due by
// then), or kNoDeadline while it has nothing under way. A source that can
// only poll (a child's pipe, a file that grows) gives now plus its polling
// period while it runs.
#pragma once

#include <cstdint>

#include "app/input.h"
#include "state/state.h"

inline constexpr uint64_t kNoDeadline = UINT64_MAX;
// A running child (build, update, a search left behind) is asked whether it
// has ended this often: its end shows within this.
inline constexpr uint64_t kTaskPollMs = 50;
// A build that has ended is asked this often whether the log's last look
// has come.
inline constexpr uint64_t kCatchUpPollMs = 5;
// A child whose output is flowing is read again this soon.
inline constexpr uint64_t kFlowingPollMs = 1;
// A running search for disc images is read this often: its answer is on
// screen within this and one refresh of the moment it came.
inline constexpr uint64_t kSearchPollMs = 1;

// The earliest tick after `now` at which some source needs a pass, or
// kNoDeadline when none does.
uint64_t nextDeadline(const LauncherState& state, const LoopState& loop, uint64_t now);
