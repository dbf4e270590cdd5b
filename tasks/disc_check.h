// The disc check as a background task, the frame loop's side of it: every
// disc the launcher takes (chosen, dropped, found nearby, or the saved
// game_source at start-up) is checked by launcher-disc-check, a small
// program installed beside the launcher, which reads the image once and
// reports as it goes; the frame loop reads its reports and never waits for
// it. A new disc or a build begun ends a check that runs. One whose reports
// stop for kDiscAnswerMs (a share or a card that stopped answering) is let
// go and left behind, and the image "did not answer". What a check finds
// is tasks/disc_image.h's and tasks/disc_verdict.h's; the texts on the
// screen are ui/disc_status.h's.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"
#include "tasks/disc_image.h"
#include "tasks/disc_verdict.h"
#include "tasks/helper.h"

// The checking program's file name, beside the launcher's executable.
inline constexpr const char* kDiscCheckProgram = "launcher-disc-check";

inline constexpr uint64_t kDiscAnswerMs = 2000;      // a check silent for this long has stopped answering
inline constexpr uint64_t kDiscCheckShownMs = 250;   // from then on the footer says it checks
inline constexpr uint64_t kDiscCheckPollMs = 100;    // while it runs, the loop looks this often

// The check of one image: running, or ended with its verdict.
struct DiscCheck {
  std::string disc;             // the image: discPath when it began
  Helper helper;                // the checking program while it runs
  bool running = false;
  uint64_t startedAt = 0;       // ms
  uint64_t heardAt = 0;         // its last report, ms
  uint64_t done = 0;            // bytes of the image read
  uint64_t total = 0;
  DiscVerdict verdict;          // once it has ended
  // What the screen says of it, renewed when that changes: the footer's
  // words ("Checking the disc... 45%", or the verdict; empty until it has
  // run kDiscCheckShownMs) and the Disc 2 ISO row's ("Checking 45%").
  std::string shown;
  std::string word;
  uint32_t shownSerial = 0;     // counts the changes of `shown`, for what is made of it
  // Made of it: the status line it last set, and the Disc 2 ISO row's
  // description, made of `lineSummary` and `shown` as of `lineSerial`.
  std::string statusLine;
  std::string line;
  std::string lineSummary;
  uint32_t lineSerial = UINT32_MAX;
};

// Starts the check of discPath (nothing for an empty one); a check that
// runs for another disc is let go first.
void startDiscCheck(LauncherState& state, uint64_t now);
// Reads what the check has reported; true when what the screen says of it
// changed. Also reaps the checks left behind.
bool pollDiscCheck(LauncherState& state, uint64_t now);
// A build begun: a check still running is let go, and the disc has no
// verdict. One that has ended keeps its verdict.
void stopDiscCheck(LauncherState& state);
// At shutdown: the running check and those left behind are let go; none is
// waited for.
void endDiscChecks(LauncherState& state);
// When the frame loop must look at the check again, or 0 when none runs.
uint64_t discCheckDeadline(const LauncherState& state, uint64_t now);

// The verdict on discPath, or null while there is none.
const DiscVerdict* discVerdict(const LauncherState& state);
// Bytes free for an unprivileged writer on the drive that holds the root;
// false when the system cannot say.
bool freeSpaceAtRoot(const LauncherState& state, uint64_t& bytes);
