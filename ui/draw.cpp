// STUB: replaced by the screen drawing implementation.
#include "ui/draw.h"

void paintFrame(LauncherState& state, uint64_t) {
  SDL_SetRenderDrawColor(state.renderer, 16, 13, 12, 255);
  SDL_RenderClear(state.renderer);
}
void drawFrame(LauncherState& state, uint64_t now) {
  paintFrame(state, now);
  SDL_RenderPresent(state.renderer);
}
