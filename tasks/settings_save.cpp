// Waiting for the saving helper: each step it reports renews the time it
// has for the next, so a slow disk that answers gets its seconds and a
// folder that does not answer costs the exit a third of one.
#include "tasks/settings_save.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "settings/settings_file.h"
#include "tasks/helper.h"

namespace {

uint64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

constexpr uint64_t kEndedExitWaitMs = 2000;  // for a helper that has said how it ended to end

}  // namespace

bool saveSettingsAway(const std::string& helper, const std::string& path, const Settings& s,
                      std::vector<pid_t>& leftBehind) {
  std::vector<std::string> args = {"save", path};
  for (const SettingWrite& w : settingWrites(s)) {
    args.push_back(w.always ? "set" : "heal");
    args.push_back(w.key);
    args.push_back(w.value);
  }
  HelperChild child;
  if (!startHelper(helper, args, true, false, child)) return saveSettings(path, s);

  bool saved = false, ended = false;
  uint64_t deadline = monotonicMs() + kSaveStartMs;
  while (!ended) {
    const uint64_t now = monotonicMs();
    if (now >= deadline) break;
    pollfd answer{child.output, POLLIN, 0};
    if (poll(&answer, 1, static_cast<int>(deadline - now)) < 0 && errno != EINTR) break;
    char said[8];
    const ssize_t n = read(child.output, said, sizeof said);
    if (n == 0) break;  // ended without a word: not written
    for (ssize_t i = 0; i < n; ++i) {
      if (said[i] == kSaveStarted) deadline = monotonicMs() + kSaveAnswerMs;
      if (said[i] == kSaveAnswered) deadline = monotonicMs() + kSaveWriteMs;
      if (said[i] == kSaveSucceeded || said[i] == kSaveNotWritten) {
        saved = said[i] == kSaveSucceeded;
        ended = true;
      }
    }
  }
  if (ended) (void)waitForHelper(child, kEndedExitWaitMs, leftBehind);
  else (void)letHelperGo(child, 0, leftBehind);
  return saved;
}
