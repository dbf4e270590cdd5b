// The frame loop. Each pass reads the window's focus, drains the event queue
// through the input handlers, acts on held gamepad directions, lets the
// update and build tasks make progress, and draws, in that order. Vertical
// sync paces it: every other wait is a deadline in LauncherState compared
// with the tick read at the top of the pass. Only where presents do not wait
// for the display does the loop wait itself, until the next frame's deadline
// (app/pacing.h decides when).
#include "app/frame_loop.h"

#include <optional>

#include "app/play.h"
#include "app/report.h"
#include "app/signals.h"
#include "tasks/build.h"
#include "tasks/update.h"
#include "ui/draw.h"
#include "ui/log_view.h"

namespace {

// The refresh period of the display the window is on.
uint64_t refreshPeriodNs(SDL_Window* window) {
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
  if (!mode) return kFallbackRefreshNs;
  if (mode->refresh_rate_numerator > 0 && mode->refresh_rate_denominator > 0)
    return SDL_NS_PER_SECOND * static_cast<uint64_t>(mode->refresh_rate_denominator) /
           static_cast<uint64_t>(mode->refresh_rate_numerator);
  if (mode->refresh_rate > 0) return static_cast<uint64_t>(static_cast<double>(SDL_NS_PER_SECOND) / mode->refresh_rate);
  return kFallbackRefreshNs;
}

// After the present: waits where presents do not, and only for a loop that
// asked for vsync (tests and the bench turn it off to run unpaced).
void pace(LauncherState& state, FramePacing& pacing) {
  const uint64_t refresh = pacing.vsync ? refreshPeriodNs(state.window) : kFallbackRefreshNs;
  const uint64_t deadline = paceAfterPresent(pacing, refresh, SDL_GetTicksNS());
  if (!pacing.selfPaced) return;
  // A present that does not wait need not draw either: on the offscreen
  // driver it swaps an EGL pbuffer, which does not even flush, and every
  // frame would wait in the driver until the renderer is destroyed. Reading
  // a pixel back makes the renderer finish the frame now. Its time is the
  // driver's, not the loop's: it is spent inside the wait, not measured.
  const SDL_Rect pixel{0, 0, 1, 1};
  if (SDL_Surface* finished = SDL_RenderReadPixels(state.renderer, &pixel)) SDL_DestroySurface(finished);
  const uint64_t now = SDL_GetTicksNS();
  if (deadline > now) SDL_DelayPrecise(deadline - now);
}

}  // namespace

void setVSync(LauncherState& state, LoopState& loop, bool on) {
  // Whether SDL takes it or not: a renderer that refuses vsync presents
  // unpaced, and the loop then paces itself.
  SDL_SetRenderVSync(state.renderer, on ? 1 : 0);
  loop.pacing.vsync = on;
}

bool runFrame(LauncherState& state, LoopState& loop) {
  startPass(loop.pacing, SDL_GetTicksNS());
  uint64_t now = SDL_GetTicks();
  loop.windowFocused = (SDL_GetWindowFlags(state.window) & SDL_WINDOW_INPUT_FOCUS) != 0;

  // A quit signal since the last pass ends the launcher, a build or not.
  if (takeQuitSignal()) loop.exitStatus = signalledQuit(state, loop);
  else if (loop.quitSignalled && !installRunning(state)) loop.exitStatus = 1;
  // Once an exit status is decided, the rest of the queue is left unread.
  // Events pushed while draining (a dialog that fails at once) come after
  // SDL's poll sentinel and are read in the next pass.
  SDL_Event event;
  while (loop.exitStatus == kKeepRunning && SDL_PollEvent(&event)) {
    SDL_ConvertEventToRenderCoordinates(state.renderer, &event);
    handleEvent(state, loop, event, now);
  }
  updateGamepadDirections(state, loop, now);
  pollUpdate(state);
  // The build also lets a refused quit lapse at its deadline.
  if (const std::optional<BuildOutcome> ended = pollBuild(state, now)) selectAfterBuild(state, ended->end);
  pollDiscDialog(state, now);
  pollDiscSearch(state, now);
  pollLogView(state, now);
  pollReport(state, now);
  if (loop.exitStatus == kKeepRunning && quitForLostDisplay(state, loop)) loop.exitStatus = 1;

  if (loop.exitStatus != kKeepRunning) return false;
  drawFrame(state, now);
  pace(state, loop.pacing);
  return true;
}

void runFrameLoop(LauncherState& state, LoopState& loop) {
  while (runFrame(state, loop)) {
  }
}
