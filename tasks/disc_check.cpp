// The disc check beside the frame loop: launcher-disc-check started for the
// chosen disc through the launcher's helper machinery (tasks/helper.h), its
// records read without waiting, its silence bounded, and the texts the
// screen shows of it renewed only when they change.
#include "tasks/disc_check.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>

#include "settings/utf8.h"

namespace {

constexpr size_t kDetailMaxBytes = 80;  // strerror's texts are shorter

bool parseNumber(std::string_view text, uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// What the screen says of the check, renewed when that changes.
void show(DiscCheck& check, std::string shown, std::string word) {
  if (shown == check.shown && word == check.word) return;
  check.shown = std::move(shown);
  check.word = std::move(word);
  ++check.shownSerial;
}

void ended(DiscCheck& check, DiscVerdict verdict) {
  check.running = false;
  check.verdict = std::move(verdict);
  show(check, verdictText(check.verdict), std::string(verdictWord(check.verdict)));
}

// One record of the checking program; false for one that is not its. What
// the footer will show of it must be text the footer can show.
bool takeRecord(LauncherState& state, DiscCheck& check, std::string_view record, uint64_t now) {
  if (record.empty()) return false;
  const char kind = record.front();
  record.remove_prefix(1);
  std::string_view a, b, c, d, e;
  uint64_t x = 0, y = 0;
  if (kind == kDiscReportSpace && takeCounted(record, a) && parseNumber(a, x)) {
    state.buildSpaceNeeded = x;
  } else if (kind == kDiscReportProgress && takeCounted(record, a) && takeCounted(record, b) && parseNumber(a, x) &&
             parseNumber(b, y) && x <= y) {
    check.done = x;
    check.total = y;
  } else if (kind == kDiscReportVerdict && takeCounted(record, a) && takeCounted(record, b) &&
             takeCounted(record, c) && takeCounted(record, d) && takeCounted(record, e) && parseNumber(a, x) &&
             x <= static_cast<uint64_t>(DiscVerdictKind::NoAnswer) && parseNumber(b, y) && plainText(c) &&
             plainText(d) && d.size() <= kLabelMaxBytes && plainText(e) && e.size() <= kDetailMaxBytes) {
    DiscVerdict verdict;
    verdict.kind = static_cast<DiscVerdictKind>(x);
    verdict.offset = y;
    verdict.sha1.assign(c);
    verdict.label.assign(d);
    verdict.detail.assign(e);
    ended(check, std::move(verdict));
    check.helper.finished = true;  // it has said all: it ends of itself, unkilled
  } else {
    return false;
  }
  check.heardAt = now;
  return true;
}

void letCheckGo(LauncherState& state, DiscCheck& check, bool stuck) {
  letHelperGo(check.helper, state.discChecksLeftBehind, stuck ? check.disc : std::string());
  check.running = false;
}

int32_t percentRead(const DiscCheck& check) {
  if (check.total == 0) return 0;
  return static_cast<int32_t>(100.0 * static_cast<double>(check.done) / static_cast<double>(check.total));
}

}  // namespace

void startDiscCheck(LauncherState& state, uint64_t now) {
  reapLeftBehind(state.discChecksLeftBehind);
  if (DiscCheck* old = state.discCheck.get(); old && old->running) letCheckGo(state, *old, false);
  state.discCheck.reset();
  if (state.discPath.empty()) return;
  auto check = std::make_shared<DiscCheck>();
  check->disc = state.discPath;
  check->startedAt = check->heardAt = now;
  // A check still held in this very image would only be joined by another.
  const bool stuck = std::any_of(state.discChecksLeftBehind.begin(), state.discChecksLeftBehind.end(),
                                 [&](const LeftBehind& child) { return child.stuckIn == state.discPath; });
  if (stuck) {
    DiscVerdict verdict;
    verdict.kind = DiscVerdictKind::NoAnswer;
    ended(*check, std::move(verdict));
  } else if (startHelper(check->helper, state.discCheckProgram,
                         {state.discPath, rootPath(state, kKnownDiscsFile), rootPath(state, kCheckedDiscsFile)}) == 0) {
    check->running = true;
  } else {
    return;  // no program to check with: the disc goes unchecked, as it always did
  }
  state.discCheck = std::move(check);
}

bool pollDiscCheck(LauncherState& state, uint64_t now) {
  reapLeftBehind(state.discChecksLeftBehind);
  DiscCheck* check = state.discCheck.get();
  if (!check || !check->running) return false;
  const uint32_t serial = check->shownSerial;
  readHelper(check->helper, [&](std::string_view record) {
    return check->running && takeRecord(state, *check, record, now);
  });
  if (!check->running) {
    letCheckGo(state, *check, false);  // only its own end is left, reaped once it comes
  } else if (check->helper.ended) {
    // Gone without a verdict (killed, or it broke its records): unchecked.
    letCheckGo(state, *check, false);
    show(*check, {}, {});
  } else if (now >= check->heardAt + kDiscAnswerMs) {
    letCheckGo(state, *check, true);
    DiscVerdict verdict;
    verdict.kind = DiscVerdictKind::NoAnswer;
    ended(*check, std::move(verdict));
  } else if (now >= check->startedAt + kDiscCheckShownMs) {
    const int32_t percent = percentRead(*check);
    show(*check, checkingText(percent), "Checking " + std::to_string(percent) + "%");
  }
  return check->shownSerial != serial;
}

void stopDiscCheck(LauncherState& state) {
  DiscCheck* check = state.discCheck.get();
  if (!check || !check->running) return;
  letCheckGo(state, *check, false);
  state.discCheck.reset();
}

void endDiscChecks(LauncherState& state) {
  stopDiscCheck(state);
  letLeftBehindGo(state.discChecksLeftBehind);
}

uint64_t discCheckDeadline(const LauncherState& state, uint64_t now) {
  const DiscCheck* check = state.discCheck.get();
  if (!check || !check->running) return 0;
  uint64_t deadline = std::min(now + kDiscCheckPollMs, check->heardAt + kDiscAnswerMs);
  if (check->shown.empty()) deadline = std::min(deadline, check->startedAt + kDiscCheckShownMs);
  return std::max(deadline, now);
}

const DiscVerdict* discVerdict(const LauncherState& state) {
  const DiscCheck* check = state.discCheck.get();
  if (!check || check->running || check->disc != state.discPath || check->verdict.kind == DiscVerdictKind::None)
    return nullptr;
  return &check->verdict;
}

bool freeSpaceAtRoot(const LauncherState& state, uint64_t& bytes) {
  struct statvfs info;
  if (statvfs(state.rootDir.c_str(), &info) != 0) return false;
  bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}
