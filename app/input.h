// Every input device: keyboard, mouse, gamepads, quitting, and disc images
// from the file dialog or dropped on the window. The frame loop
// (app/frame_loop.h) hands each event to handleEvent and reads the held
// gamepad directions once a pass; what an input does to the pages is
// ui/pages.h's.
#pragma once

#include <SDL3/SDL.h>
#include <poll.h>

#include <cstdint>
#include <vector>

#include "app/pacing.h"
#include "app/pad_devices.h"
#include "state/state.h"

// What the entry function keeps for the loop besides LauncherState.
struct LoopState {
  int32_t exitStatus = kKeepRunning;
  bool fullscreen = false;      // last fullscreen state asked of the window
  bool windowFocused = false;   // read at the start of every pass
  int32_t heldH = 0;            // held gamepad directions already acted on
  int32_t heldV = 0;
  uint64_t nextRepeat = 0;
  PadDevices padDevices;        // the pads the added-event handler opened; none
                                // spares the per-frame gamepad list (an SDL allocation)
  bool quitRefused = false;     // SDL's quit event came while a build or an install ran
  bool quitSignalled = false;   // a quit signal waits for an install to end
  bool discCheckWaits = false;  // the saved disc's check begins once the first frame is up
  FramePacing pacing;           // where presents do not wait for the display
  uint64_t passTick = 0;        // the tick the last pass worked with
  bool presented = false;       // the last pass drew and presented a frame
  uint64_t looks = 0;           // times a sleep woke to look for a change
  std::vector<pollfd> watched;  // what the sleep waits on (kept: a sleep allocates nothing)
};

inline constexpr uint64_t kZenityAnswerMs = 2000;  // for `zenity --version`; a zenity that takes longer is none
inline constexpr uint64_t kFirstRepeatMs = 350;
inline constexpr uint64_t kRepeatIntervalMs = 120;
inline constexpr uint64_t kExitAgainMs = 4000;
inline constexpr int16_t kStickThreshold = 16000;  // pushed when strictly beyond
inline constexpr float kWheelStep = 36;

// Pushed by the file dialog's callback: code 0 carries a chosen path, code 1
// an error text, each an SDL_strdup copy in data1 that the loop frees; code 2
// a cancel, with nothing.
inline constexpr int32_t kDialogPath = 0;
inline constexpr int32_t kDialogError = 1;
inline constexpr int32_t kDialogCancel = 2;

void inputPrologue(LauncherState& state, bool fromGamepad, uint64_t now);
void toggleFullscreen(LauncherState& state, LoopState& loop);
// The pointer cursor over what can be clicked, the default one elsewhere.
void setCursor(LauncherState& state, bool pointer);
void handleEvent(LauncherState& state, LoopState& loop, SDL_Event& event, uint64_t now);
void handleKey(LauncherState& state, LoopState& loop, SDL_Keycode key, SDL_Keymod mod, uint64_t now);
void handleGamepadButton(LauncherState& state, LoopState& loop, SDL_GamepadButton button, uint64_t now);
void handleHover(LauncherState& state, float px, float py);
void handleClick(LauncherState& state, LoopState& loop, float px, float py, uint64_t now);
void handleWheel(LauncherState& state, float amountY);
void updateGamepadDirections(LauncherState& state, LoopState& loop, uint64_t now);

int32_t quitRequest(LauncherState& state, uint64_t now);
// A display that has gone away (Wayland's compositor ended: SDL sends one
// quit event and goes on with a dead connection) leaves nobody to confirm a
// quit that a build made wait, or to quit once an install is done: true when
// the launcher should quit of itself now. Asked only after a refused quit.
bool quitForLostDisplay(const LauncherState& state, const LoopState& loop);
// SIGTERM, SIGINT or SIGHUP (app/signals.h): the session ends, or Ctrl+C in
// the terminal. Nobody is there to confirm, so the answer is 1 at once (a
// running build is stopped by shutdown), unless an install runs: then the
// launcher quits once it has ended.
int32_t signalledQuit(LauncherState& state, LoopState& loop);
int32_t backAction(LauncherState& state, uint64_t now);
// True when the path was taken as the disc: an existing file named as a disc
// image, with a name the settings file can hold. Its check begins.
bool acceptDiscPath(LauncherState& state, const char* path, uint64_t now);
// The request to choose the disc: the file dialog, or in Steam mode the next
// image found nearby; the answer arrives in a later frame.
void chooseDisc(LauncherState& state, uint64_t now);
// Opens the file dialog once the launcher's own question to zenity has an
// answer, or once 2 s have passed without one; once a pass.
void pollDiscDialog(LauncherState& state, uint64_t now);
// At shutdown: a dialog still open goes, its process and everything it
// started, so that none of it stays on the screen after a quit or Play.
void endDiscDialog(LauncherState& state);
// Takes the answer of a search for disc images nearby, at its end or at its
// deadline, and says in the footer that one runs; once a pass.
void pollDiscSearch(LauncherState& state, uint64_t now);
// Reads what the disc check has found, and renews the status line that the
// disc's acceptance set; once a pass.
void pollDiscCheckStatus(LauncherState& state, uint64_t now);
