// The pacing decision and the frame deadlines; the frame loop reads the clock
// and the display and does the waiting.
#include "app/pacing.h"

void startPass(FramePacing& pacing, uint64_t now) { pacing.passStart = now; }

uint64_t paceAfterPresent(FramePacing& pacing, uint64_t refreshNs, uint64_t now) {
  if (!pacing.vsync) {
    // Asked to run unpaced (tests, the bench): measured afresh if vsync
    // comes back.
    pacing.measured = 0;
    pacing.selfPaced = false;
    return 0;
  }
  if (refreshNs == 0 || refreshNs > kLongestRefreshNs) refreshNs = kFallbackRefreshNs;
  // A frame after a rest (the loop slept: nothing changed for a while) is
  // neither measured nor held back: a present after a pause returns at once
  // even where presents wait for the display, and there is no cadence to keep.
  const uint64_t previous = pacing.lastPresent;
  pacing.lastPresent = now;
  if (previous == 0 || pacing.passStart > previous + 2 * refreshNs) return 0;
  pacing.lengths[pacing.measured % kPacedPasses] = now - pacing.passStart;
  ++pacing.measured;
  if (pacing.measured < kPacedPasses) return 0;

  // A present that waits for the display makes every pass last a refresh;
  // the loop's own waits are not in the lengths, so once it paces itself the
  // passes stay short and it goes on pacing.
  uint64_t total = 0;
  for (uint64_t length : pacing.lengths) total += length;
  const bool wasSelfPaced = pacing.selfPaced;
  pacing.selfPaced = 4 * total < 3 * kPacedPasses * refreshNs;
  if (!pacing.selfPaced) return 0;

  // One refresh after the last deadline, keeping the cadence through small
  // oversleeps; a pass that ran late starts the next at once rather than
  // hurrying the ones after it.
  uint64_t next = (wasSelfPaced ? pacing.deadline : pacing.passStart) + refreshNs;
  if (next < now) next = now;
  pacing.deadline = next;
  if (next > now) ++pacing.waits;
  return next;
}
