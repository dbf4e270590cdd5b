// Waiting for the saving helper: each step it reports renews the time it
// has for the next, so a slow disk that answers gets its seconds and a
// folder that does not answer costs the exit a third of one.
#include "tasks/settings_save.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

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
                      std::vector<LeftBehind>& leftBehind) {
  std::vector<std::string> args = {"save", path};
  for (const SettingWrite& w : settingWrites(s)) {
    args.push_back(w.always ? "set" : "heal");
    args.push_back(w.key);
    args.push_back(w.value);
  }
  Helper saver;
  if (startHelper(saver, helper, args) != 0) return saveSettings(path, s);

  bool saved = false;
  uint64_t deadline = monotonicMs() + kSaveStartMs;
  const auto take = [&](std::string_view record) {
    if (record.size() != 1) return false;
    if (record[0] == kSaveStarted) deadline = monotonicMs() + kSaveAnswerMs;
    else if (record[0] == kSaveAnswered) deadline = monotonicMs() + kSaveWriteMs;
    else if (record[0] == kSaveSucceeded || record[0] == kSaveNotWritten) saver.finished = true;
    else return false;
    saved = record[0] == kSaveSucceeded;
    return true;
  };
  while (!saver.finished && !saver.ended) {
    const uint64_t now = monotonicMs();
    if (now >= deadline) break;
    pollfd answer{saver.reports, POLLIN, 0};
    if (poll(&answer, 1, static_cast<int>(deadline - now)) < 0 && errno != EINTR) break;
    readHelper(saver, take);
  }
  // A helper that has said how the save ended ends of itself, unkilled.
  if (!saver.finished) saved = false;  // no word in time: the file system does not answer
  letHelperGo(saver, leftBehind, path, saver.finished ? kEndedExitWaitMs : 0);
  return saved;
}
