// What feeds the build log view: a follower of its own (tasks/build_log.h,
// launcher-helper's "follow"), which reads root/private/build.log as it
// grows, away from the frame, from its last kLogKeptBytes when it is longer,
// and starts again when the log is truncated or replaced. Each frame hands
// the view's model (tasks/log_model.h) what the follower sent, at most
// kLogBytesPerPoll, and its looks say whether the log is gone or is no
// regular file, which the view says once. While the view is closed there is
// no follower and the model holds nothing.
#pragma once

#include <cstdint>

#include "state/state.h"
#include "tasks/build_log.h"
#include "tasks/log_model.h"

void startLogFeed(LauncherState& state, uint64_t now);
// Once a frame while the view is open.
void pollLogFeed(LauncherState& state, uint64_t now);
void stopLogFeed(LauncherState& state);
// While the view is open its follower's records are read this often: what
// the log gains is on screen within this and one of the follower's looks.
inline constexpr uint64_t kLogFeedPollMs = 50;
// When the feed wants the next pass: at once while it has more to hand over,
// else at its next read; 0 while the view is closed.
uint64_t logFeedDeadline(const LauncherState& state, uint64_t now);
