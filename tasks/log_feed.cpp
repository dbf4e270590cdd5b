// Feeding the build log view from its follower. A restart (the follower's
// first read, a log truncated, rewritten or replaced) starts the model
// afresh with what the start of the log leaves unread; the bytes that follow
// are appended as they come. The follower watches the log itself too, so
// that its looks say a log gone, or no regular file (a FIFO, a folder, a
// device or a link to one), which the follower never opens.
#include "tasks/log_feed.h"

namespace {

enum Problem : uint8_t { Fine, Gone, NotAFile };

constexpr const char* kGoneText = "The build log is gone: it was deleted or moved";
constexpr const char* kNotAFileText = "The build log is no regular file (a FIFO, a folder or a device): it is not read";
constexpr const char* kStartedAgainText = "The build log was cut short or replaced: it is read again from its start";
constexpr const char* kNoFollowerText = "The build log cannot be read: launcher-helper does not run";

// A problem is said when it begins; its message goes once it ends.
void note(LogView& view, Problem problem) {
  if (problem == view.feedProblem) return;
  static const char* const kTexts[] = {nullptr, kGoneText, kNotAFileText};
  const char* old = kTexts[view.feedProblem];
  if (problem != Fine) view.message = kTexts[problem];
  else if (old && view.message == old) view.message.clear();
  view.feedProblem = problem;
}

}  // namespace

void startLogFeed(LauncherState& state, uint64_t) {
  stopLogFeed(state);
  LogView& view = state.logView;
  if (!startLogFollower(state, view.feed, {rootPath(state, kBuildLogFile)})) view.message = kNoFollowerText;
}

void pollLogFeed(LauncherState& state, uint64_t) {
  LogView& view = state.logView;
  BuildLog& feed = view.feed;
  (void)pollLogFollower(state, feed);
  view.feedBehind = feed.follower.received.size() > 0 || feed.fresh.size() >= kLogBytesPerPoll;
  if (feed.restarted) {
    if (view.feedStarted) view.message = kStartedAgainText;
    view.feedStarted = true;
    resetLog(view.model);
    skipLogBytes(view.model, feed.skipped);
    view.following = true;  // a log begun anew is followed from its start
    view.marked = false;
    view.top = 0;
  }
  appendLog(view.model, feed.fresh);
  if (feed.lookNs != view.feedLookNs && !feed.present.empty()) {
    view.feedLookNs = feed.lookNs;
    state.logExists = feed.present[0];
    note(view, !feed.present[0] ? Gone : !feed.regular[0] ? NotAFile : Fine);
  }
}

void stopLogFeed(LauncherState& state) {
  LogView& view = state.logView;
  stopLogFollower(state, view.feed);
  view.feed = BuildLog{};
  view.model = LogModel{};  // nothing is held while the view is closed
  view.feedBehind = view.feedStarted = false;
  view.feedLookNs = 0;
  view.feedProblem = Fine;
}

uint64_t logFeedDeadline(const LauncherState& state, uint64_t now) {
  if (!state.logView.open) return 0;
  return state.logView.feedBehind ? now : now + kLogFeedPollMs;
}
