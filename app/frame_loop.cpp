// The frame loop. Each pass reads the window's focus, drains the event queue
// through the input handlers, acts on held gamepad directions, lets the
// update and build tasks make progress, and draws, in that order. Vertical
// sync paces it and nothing sleeps: every wait is a deadline in
// LauncherState compared with the tick read at the top of the pass.
#include "app/frame_loop.h"

#include <optional>

#include "app/play.h"
#include "tasks/build.h"
#include "tasks/update.h"
#include "ui/draw.h"

bool runFrame(LauncherState& state, LoopState& loop) {
  uint64_t now = SDL_GetTicks();
  loop.windowFocused = (SDL_GetWindowFlags(state.window) & SDL_WINDOW_INPUT_FOCUS) != 0;

  // A hangup since the last pass is a quit request, as SIGTERM's quit event is.
  if (takeHangup()) loop.exitStatus = quitRequest(state, now);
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
  pollDiscSearch(state, now);
  if (loop.exitStatus == kKeepRunning && quitForLostDisplay(state, loop)) loop.exitStatus = 1;

  if (loop.exitStatus != kKeepRunning) return false;
  drawFrame(state, now);
  return true;
}

void runFrameLoop(LauncherState& state, LoopState& loop) {
  while (runFrame(state, loop)) {
  }
}
