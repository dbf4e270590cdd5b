// Pacing the frame loop where presenting does not wait for the display (SDL's
// offscreen driver with OpenGL, a driver that ignores the swap interval):
// passes that come faster than the display refreshes show that nothing waits
// for it, and the loop then waits itself until each frame's deadline. Where
// vsync paces the passes, or vsync was not asked for, nothing waits. The
// clock and the refresh period are the caller's; the waiting is the loop's.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kPacedPasses = 8;                // passes measured for the decision
inline constexpr uint64_t kFallbackRefreshNs = 16666667;   // 60 Hz, where the display does not say
inline constexpr uint64_t kLongestRefreshNs = 50000000;    // 20 Hz: a longer period is no display's

struct FramePacing {
  bool vsync = false;      // the loop asked the renderer for vsync (setVSync)
  uint64_t passStart = 0;  // ns: when the current pass began
  uint64_t deadline = 0;   // ns: when the pass after the last paced one was to begin
  std::array<uint64_t, kPacedPasses> lengths{};  // ns from a pass's start to the end of its present
  uint32_t measured = 0;   // passes measured since vsync was last off; lengths is a ring
  bool selfPaced = false;  // presents do not wait for the display: the loop waits itself
  uint64_t waits = 0;      // passes after which the loop waited
  uint64_t lastPresent = 0;  // ns: when the last drawn frame's present returned
};

// At the start of a pass, after any wait.
void startPass(FramePacing& pacing, uint64_t now);

// After the pass has presented: the time before which the next pass must
// not begin, or 0 where the loop need not wait (`selfPaced` is then false
// too). `refreshNs` is the display's refresh period; one it cannot have
// (0, or longer than kLongestRefreshNs) counts as 60 Hz, so that no wait
// is ever longer than kLongestRefreshNs.
uint64_t paceAfterPresent(FramePacing& pacing, uint64_t refreshNs, uint64_t now);
