// STUB: replaced by the frame loop and input implementation.
#include "app/input.h"

void inputPrologue(LauncherState&, bool, uint64_t) {}
void handleEvent(LauncherState&, LoopState&, SDL_Event&, uint64_t) {}
void handleKey(LauncherState&, LoopState&, SDL_Keycode, SDL_Keymod, uint64_t) {}
void handleGamepadButton(LauncherState&, LoopState&, SDL_GamepadButton, uint64_t) {}
void handleHover(LauncherState&, float, float) {}
void handleClick(LauncherState&, LoopState&, float, float, uint64_t) {}
void handleWheel(LauncherState&, float) {}
void updateGamepadDirections(LauncherState&, LoopState&, uint64_t) {}
int32_t quitRequest(LauncherState&, uint64_t) { return 1; }
int32_t backAction(LauncherState&, uint64_t) { return kKeepRunning; }
void acceptDiscPath(LauncherState&, const char*) {}
void openDiscDialog(LauncherState&) {}
bool runFrame(LauncherState&, LoopState& loop) { return loop.exitStatus == kKeepRunning; }
void runFrameLoop(LauncherState& state, LoopState& loop) { while (runFrame(state, loop)) {} }
