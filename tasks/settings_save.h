// The settings saved by the launcher's helper (tasks/helper.h), so that a
// settings folder on a file system that stops answering holds a child and
// never the launcher's exit. The helper makes the very save of
// settings/settings_file.h; this side only waits for it, and for no longer
// than a file system that answers needs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "state/left_behind.h"

inline constexpr uint64_t kSaveStartMs = 2000;   // for the helper to run at all
inline constexpr uint64_t kSaveAnswerMs = 300;   // then for the settings folder to answer
inline constexpr uint64_t kSaveWriteMs = 10000;  // then for the save, its 2 s lock wait included

// What the saving helper reports, a record of one byte each: it runs, the
// file system answers, and how it ended.
inline constexpr char kSaveStarted = 'r';
inline constexpr char kSaveAnswered = 'o';
inline constexpr char kSaveSucceeded = 'y';
inline constexpr char kSaveNotWritten = 'n';

// True when the file was written. A helper that overstays is let go (into
// `leftBehind`) and the save counts as failed; where no helper can start
// (`helper` empty or missing), the save is made in this process.
bool saveSettingsAway(const std::string& helper, const std::string& path, const Settings& s,
                      std::vector<LeftBehind>& leftBehind);
