// What feeds the build log view: root/private/build.log read as it grows,
// only what was appended since the last read, at most kLogFeedBytes a frame,
// from its last kLogKeptBytes when it is longer; a log truncated or replaced
// is read again from its start, and one that is gone, or is no regular file,
// says so in the view. It feeds the view's model (tasks/log_model.h) and
// notes whether the log exists; while the view is closed it holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/state.h"
#include "tasks/log_model.h"

inline constexpr size_t kLogFeedBytes = 256 * 1024;  // handed to the model in one frame, at most
inline constexpr uint64_t kLogLookMs = 100;          // between two looks at a log that did not grow

void startLogFeed(LauncherState& state, uint64_t now);
// Once a frame while the view is open.
void pollLogFeed(LauncherState& state, uint64_t now);
void stopLogFeed(LauncherState& state);
// When the feed wants the next frame: now while it has more to hand over,
// else at its next look.
uint64_t logFeedDeadline(const LauncherState& state, uint64_t now);
