// Feeding the build log view. Each look stats the log by its name: a log
// gone, or no regular file (a FIFO, a folder, a device or a link to one) is
// said once in the view and never opened; another file in its place, or one
// shorter than what was read, starts the model afresh. Between looks the
// open file is read from where the last read ended, with pread, which never
// waits on a regular file of a file system that answers; only a regular
// file is ever opened, and without blocking.
#include "tasks/log_feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Problem : uint8_t { Fine, Gone, NotAFile, Unreadable };

constexpr const char* kGoneText = "The build log is gone: it was deleted or moved";
constexpr const char* kNotAFileText = "The build log is no regular file (a FIFO, a folder or a device): it is not read";
constexpr const char* kUnreadableText = "The build log cannot be read";
constexpr const char* kTruncatedText = "The build log was cut short: it is read again from its start";
constexpr const char* kReplacedText = "The build log was replaced: it is read again from its start";

void closeFeed(LogView& view) {
  if (view.feedFd >= 0) close(view.feedFd);
  view.feedFd = -1;
}

// A problem is said when it begins; the message goes once it ends.
void note(LauncherState& state, Problem problem) {
  LogView& view = state.logView;
  if (problem == view.feedProblem) return;
  static const char* const kTexts[] = {nullptr, kGoneText, kNotAFileText, kUnreadableText};
  const char* old = kTexts[view.feedProblem];
  if (problem != Fine) view.message = kTexts[problem];
  else if (old && view.message == old) view.message.clear();
  view.feedProblem = problem;
}

// From the start of the file now open, or from its last kLogKeptBytes.
void readAfresh(LauncherState& state, uint64_t size) {
  LogView& view = state.logView;
  resetLog(view.model);
  view.following = true;  // a log begun anew is followed from its start
  view.marked = false;
  view.top = 0;
  view.feedOffset = size > kLogKeptBytes ? size - kLogKeptBytes : 0;
  skipLogBytes(view.model, view.feedOffset);
}

void look(LauncherState& state, uint64_t now) {
  LogView& view = state.logView;
  view.nextLook = now + kLogLookMs;
  const std::string path = rootPath(state, kBuildLogFile);
  struct stat named;
  if (stat(path.c_str(), &named) != 0) {
    closeFeed(view);
    state.logExists = false;
    note(state, Gone);
    return;
  }
  state.logExists = true;
  if (!S_ISREG(named.st_mode)) {
    closeFeed(view);
    note(state, NotAFile);
    return;
  }
  const bool known = view.feedDevice != 0 || view.feedInode != 0;
  const bool replaced = view.feedFd >= 0 && (named.st_dev != view.feedDevice || named.st_ino != view.feedInode);
  if (replaced) closeFeed(view);
  if (view.feedFd < 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      if (fd >= 0) close(fd);
      note(state, fd < 0 ? Unreadable : NotAFile);
      return;
    }
    const bool another = known && (opened.st_dev != view.feedDevice || opened.st_ino != view.feedInode);
    view.feedFd = fd;
    view.feedDevice = opened.st_dev;
    view.feedInode = opened.st_ino;
    note(state, Fine);
    // The same file again (it came back, or this is the first look) goes on
    // where it was; another starts afresh.
    if (!known || another || static_cast<uint64_t>(opened.st_size) < view.feedOffset) {
      readAfresh(state, static_cast<uint64_t>(opened.st_size));
      if (another) view.message = kReplacedText;
    }
    return;
  }
  note(state, Fine);
  if (static_cast<uint64_t>(named.st_size) < view.feedOffset) {
    readAfresh(state, 0);
    view.feedOffset = 0;
    view.message = kTruncatedText;
  }
}

}  // namespace

void startLogFeed(LauncherState& state, uint64_t now) {
  stopLogFeed(state);
  look(state, now);
  pollLogFeed(state, now);
}

void pollLogFeed(LauncherState& state, uint64_t now) {
  LogView& view = state.logView;
  if (view.feedFd < 0 || now >= view.nextLook) look(state, now);
  view.feedBehind = false;
  if (view.feedFd < 0) return;
  view.feedBuffer.resize(kLogFeedBytes);
  const ssize_t got = pread(view.feedFd, view.feedBuffer.data(), kLogFeedBytes, static_cast<off_t>(view.feedOffset));
  if (got <= 0) return;
  appendLog(view.model, std::string_view(view.feedBuffer.data(), static_cast<size_t>(got)));
  view.feedOffset += static_cast<uint64_t>(got);
  view.feedBehind = static_cast<size_t>(got) == kLogFeedBytes;
}

void stopLogFeed(LauncherState& state) {
  LogView& view = state.logView;
  closeFeed(view);
  view.model = LogModel{};  // nothing is held while the view is closed
  view.feedBuffer = std::string();
  view.feedDevice = view.feedInode = view.feedOffset = view.nextLook = 0;
  view.feedBehind = false;
  view.feedProblem = Fine;
}

uint64_t logFeedDeadline(const LauncherState& state, uint64_t now) {
  const LogView& view = state.logView;
  return view.feedBehind ? now : view.nextLook;
}
