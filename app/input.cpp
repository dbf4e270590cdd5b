// Every input device: the event dispatch and its handlers, and the held
// gamepad directions with their own repeat. Navigation itself is in
// ui/pages, the hand-over to the game in play.cpp; this file decides which
// of them an input means.
#include "app/input.h"

#include <dlfcn.h>

#include <atomic>

#include "app/log_input.h"
#include "app/play.h"
#include "settings/settings_file.h"
#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "tasks/nearby_search.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "ui/disc_status.h"
#include "ui/log_view.h"
#include "ui/nearby_status.h"
#include "ui/pages.h"

namespace {

constexpr SDL_Keymod kCommandMods = SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI;
constexpr float kSmallestScrollRange = 0.5f;  // below this the wheel does nothing

const char* const kBuildRunningText = "A build is running. Exit again (or click Cancel) to stop it";
const char* const kChooseDiscText = "Choose your Disc 2 .iso or .xiso image";
const char* const kDialogFailedPrefix = "Cannot open a file dialog: ";
const char* const kDialogOpenText = "The file dialog is already open";
const char* const kLookingText = "Looking for disc images...";
const char* const kUnkeptNameText = "The settings cannot keep this name: rename the file";
constexpr uint64_t kDialogEndGraceMs = 300;  // after SIGTERM to the dialog, before SIGKILL

bool plain(SDL_Keymod mod) { return (mod & kCommandMods) == 0; }

// Does what a navigation step, an activation or the main action asked. Only
// a request decides the exit status: a step with nothing to ask leaves one
// already decided in this frame as it is.
void act(LauncherState& state, LoopState& loop, uint64_t now, ShellAction action) {
  if (action != ShellAction::None) loop.exitStatus = performAction(state, action, now);
}

size_t pageRowCount(const LauncherState& state) { return shownRows(state, state.page).size(); }

void mouseLeft(LauncherState& state) {
  state.hoveredPage = state.hoveredRow = state.hoveredOption = state.logView.hovered = -1;
  state.cancelHover = state.playHover = state.resetHover = state.communityHover = false;
  if (state.pointerShown) setCursor(state, false);
}

// Index of the first rectangle holding the point, -1 for none. Only indices
// below `limit` count, so rectangles left by an earlier page never select a
// row the shown page does not have.
template <typename Rects>
int32_t hitIndex(const Rects& rects, float px, float py, size_t limit) {
  for (size_t i = 0; i < rects.size() && i < limit; ++i)
    if (rectContains(rects[i], px, py)) return static_cast<int32_t>(i);
  return -1;
}

bool inRowBand(const LauncherState& state, float py) {
  return rowBandTop(state) <= py && py < rowBandBottom(state);
}

// Gamepads that were already open (SDL 3.2.10 announces a pad twice) are not
// opened again, so one close on removal releases them.
void gamepadAdded(LoopState& loop, SDL_JoystickID id) {
  if (SDL_GetGamepadFromID(id)) return;
  if (SDL_Gamepad* pad = SDL_OpenGamepad(id)) watchPadDevice(loop.padDevices, id, SDL_GetGamepadPath(pad));
}

void gamepadRemoved(LoopState& loop, SDL_JoystickID id) {
  if (SDL_Gamepad* pad = SDL_GetGamepadFromID(id)) {
    SDL_CloseGamepad(pad);
    forgetPadDevice(loop.padDevices, id);
  }
}

// Answers given so far, so that shutdown can tell when the backend's thread
// is done with a dialog it ended.
std::atomic<int> dialogAnswers{0};

// Runs on whatever thread the dialog backend uses: it only copies its
// arguments into an event. A zenity cancel arrives as one empty path.
void SDLCALL discDialogDone(void*, const char* const* files, int) {
  SDL_Event event{};
  event.type = SDL_EVENT_USER;
  if (!files) {
    event.user.code = kDialogError;
    event.user.data1 = SDL_strdup(SDL_GetError());
  } else if (!files[0] || !files[0][0]) {
    event.user.code = kDialogCancel;
  } else {
    event.user.code = kDialogPath;
    event.user.data1 = SDL_strdup(files[0]);
  }
  if (!SDL_PushEvent(&event)) SDL_free(event.user.data1);
  ++dialogAnswers;
}

// Kept alive for the dialog's whole life: SDL reads them from its thread.
const SDL_DialogFileFilter kDiscFilters[] = {
    {"Xbox disc image", "iso;xiso"},
    {"All files", "*"},
};

void showDiscDialog(LauncherState& state) {
  SDL_ShowOpenFileDialog(discDialogDone, nullptr, state.window, kDiscFilters, SDL_arraysize(kDiscFilters),
                         nullptr, false);
}

// Where no desktop portal answers, SDL asks zenity for its version before
// its first dialog, and waits for the answer on the calling thread. The
// launcher asks first, in a child it polls: while SDL has no dialog backend
// yet and may come to zenity.
bool zenityMayBeAsked(const LauncherState& state) {
  const char* driver = SDL_GetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  return !state.dialogBackendFound && (!driver || SDL_strcmp(driver, "zenity") == 0);
}

bool startZenityProbe(LauncherState& state, uint64_t now) {
  const char* args[] = {"zenity", "--version", nullptr};
  const SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, args);
  SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDIN_NUMBER, SDL_PROCESS_STDIO_NULL);
  SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER, SDL_PROCESS_STDIO_NULL);
  SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDERR_NUMBER, SDL_PROCESS_STDIO_NULL);
  state.dialogProbe = SDL_CreateProcessWithProperties(props);
  SDL_DestroyProperties(props);
  state.dialogProbeDeadline = now + kZenityAnswerMs;
  return state.dialogProbe != nullptr;  // no zenity at all: SDL finds that out at once too
}

// Open until its answer has been handled; a backend that cannot show one
// answers at once, from inside this call, with an error. Where zenity is to
// be asked first, the dialog comes once it has answered (pollDiscDialog).
void openDiscDialog(LauncherState& state, uint64_t now) {
  state.dialogOpen = true;
  if (state.dialogProbe || (zenityMayBeAsked(state) && startZenityProbe(state, now))) return;
  showDiscDialog(state);
}

// Takes the next image of a search that has answered. After the last one
// the round starts again: in Steam mode the file dialog opens first, so that
// a file elsewhere can still be chosen; where the search stood in for a
// dialog that failed, the dialog's error text stays to say why. Only an
// image actually taken counts as taken.
void discSearchEnded(LauncherState& state, const NearbySearchResult& result, uint64_t now) {
  const int32_t next = nextNearbyImage(result.images, state.nearbyTaken);
  if (next < 0) {
    state.nearbyTaken.clear();
    if (!result.stuck.empty()) state.status = stuckStatus(result.stuck);
    if (state.dialogOpen) {
      if (result.stuck.empty()) state.status = kDialogOpenText;
    } else if (!result.forFailedDialog) {
      openDiscDialog(state, now);
    }
    return;
  }
  const NearbyImage& image = result.images[static_cast<size_t>(next)];
  if (!acceptDiscPath(state, image.path.c_str(), now)) return;  // gone meanwhile: the acceptance says so
  state.nearbyTaken.push_back(image.path);
  const std::string_view name = std::string_view(image.path).substr(image.path.rfind('/') + 1);
  state.status = nearbyStatus(name, image.from, next + 1, static_cast<int32_t>(result.images.size()), result.stuck);
}

// A disc the player chose, dropped or from the dialog, answers every request
// still open: a search running for one is forgotten.
void acceptChosenDisc(LauncherState& state, const char* path, uint64_t now) {
  if (acceptDiscPath(state, path, now)) abandonNearbySearch(state);
}

// Outside Steam mode the search is the way out only once SDL has said that
// no dialog can be shown; its error text stands until an image is taken, or
// says why the search could not start either.
void discDialogFailed(LauncherState& state, const char* reason, uint64_t now) {
  state.status = kDialogFailedPrefix;
  if (reason) state.status += reason;
  std::string failure;
  if (!state.steamMode && !startNearbySearch(state, true, now, &failure) && !failure.empty()) state.status = failure;
}

// The dialog's answer, pushed by its callback: a chosen path, a cancel or an
// error. Any of them ends the dialog, and with it a note that it was open.
void dialogResult(LauncherState& state, const SDL_UserEvent& user, uint64_t now) {
  if (user.code != kDialogPath && user.code != kDialogError && user.code != kDialogCancel)
    return;  // not ours: its pointer is not ours to free either
  if (state.status == kDialogOpenText) state.status.clear();
  const char* text = static_cast<const char*>(user.data1);
  if (user.code == kDialogPath || user.code == kDialogCancel) state.dialogBackendFound = true;
  if (user.code == kDialogPath && text) acceptChosenDisc(state, text, now);
  if (user.code == kDialogError) discDialogFailed(state, text, now);
  state.dialogOpen = false;
  SDL_free(user.data1);
}

// A gamepad direction acting for the first time: it counts as a press.
void freshStep(LauncherState& state, LoopState& loop, int32_t dx, int32_t dy, uint64_t now) {
  if (state.logView.open) {
    logPrologue(state, true, now);
    logStep(state, dx, dy);
    return;
  }
  inputPrologue(state, true, now);
  act(state, loop, now, move(state, dx, dy, now));
}

void repeatStep(LauncherState& state, LoopState& loop, int32_t dx, int32_t dy, uint64_t now) {
  loop.nextRepeat = now + kRepeatIntervalMs;
  state.gamepadPrompts = true;
  if (state.logView.open) {
    logStep(state, dx, dy);
    return;
  }
  act(state, loop, now, move(state, dx, dy, now));
}

void releaseDirections(LoopState& loop, uint64_t now) {
  if (loop.heldH == 0 && loop.heldV == 0) return;
  loop.heldH = loop.heldV = 0;
  loop.nextRepeat = now + kFirstRepeatMs;
}

// Direction of one pad on one axis: the stick strictly beyond the threshold
// or the d-pad; 0 when neither.
int32_t padDirection(SDL_Gamepad* pad, SDL_GamepadAxis axis, SDL_GamepadButton negative,
                     SDL_GamepadButton positive) {
  Sint16 value = SDL_GetGamepadAxis(pad, axis);
  if (value < -kStickThreshold || SDL_GetGamepadButton(pad, negative)) return -1;
  if (value > kStickThreshold || SDL_GetGamepadButton(pad, positive)) return 1;
  return 0;
}

}  // namespace

void toggleFullscreen(LauncherState& state, LoopState& loop) {
  loop.fullscreen = !loop.fullscreen;
  SDL_SetWindowFullscreen(state.window, loop.fullscreen);
}

void setCursor(LauncherState& state, bool pointer) {
  SDL_Cursor* cursor = pointer ? state.pointerCursor : state.defaultCursor;
  if (!cursor) return;
  SDL_SetCursor(cursor);
  state.pointerShown = pointer;
}

void inputPrologue(LauncherState& state, bool fromGamepad, uint64_t now) {
  state.gamepadPrompts = fromGamepad;
  state.status.clear();
  if (now >= state.resetDeadline) state.resetArmedPage = -1;
}

void handleKey(LauncherState& state, LoopState& loop, SDL_Keycode key, SDL_Keymod mod, uint64_t now) {
  if (state.logView.open) {
    logKey(state, loop, key, mod, now);
    return;
  }
  if (key == SDLK_L && plain(mod) && openLog(state, false, now)) return;
  inputPrologue(state, false, now);
  bool isPlain = plain(mod);
  switch (key) {
    case SDLK_F11:       toggleFullscreen(state, loop); break;
    case SDLK_RETURN:
      if (mod & SDL_KMOD_ALT) toggleFullscreen(state, loop);
      else if (mod & SDL_KMOD_CTRL) loop.exitStatus = playRequest(state);
      else act(state, loop, now, activate(state, now));
      break;
    case SDLK_F5:        loop.exitStatus = playRequest(state); break;
    case SDLK_TAB:       if (isPlain) switchPage(state, (mod & SDL_KMOD_SHIFT) ? -1 : 1); break;
    case SDLK_ESCAPE:    loop.exitStatus = backAction(state, now); break;
    case SDLK_BACKSPACE: state.rowsFocused = false; break;
    case SDLK_SPACE:     act(state, loop, now, activate(state, now)); break;
    case SDLK_W:         if (isPlain) act(state, loop, now, move(state, 0, -1, now)); break;
    case SDLK_S:         if (isPlain) act(state, loop, now, move(state, 0, 1, now)); break;
    case SDLK_A:         if (isPlain) act(state, loop, now, move(state, -1, 0, now)); break;
    case SDLK_D:         if (isPlain) act(state, loop, now, move(state, 1, 0, now)); break;
    case SDLK_Q:         if (isPlain) switchPage(state, -1); break;
    case SDLK_E:         if (isPlain) switchPage(state, 1); break;
    case SDLK_UP:        act(state, loop, now, move(state, 0, -1, now)); break;
    case SDLK_DOWN:      act(state, loop, now, move(state, 0, 1, now)); break;
    case SDLK_LEFT:      act(state, loop, now, move(state, -1, 0, now)); break;
    case SDLK_RIGHT:     act(state, loop, now, move(state, 1, 0, now)); break;
    case SDLK_PAGEUP:    switchPage(state, -1); break;
    case SDLK_PAGEDOWN:  switchPage(state, 1); break;
    default:             break;
  }
}

void handleGamepadButton(LauncherState& state, LoopState& loop, SDL_GamepadButton button, uint64_t now) {
  if (state.logView.open) {
    logGamepadButton(state, button, now);
    return;
  }
  if (button == SDL_GAMEPAD_BUTTON_NORTH && openLog(state, true, now)) return;  // Xbox Y, PS Triangle
  inputPrologue(state, true, now);
  switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH:          act(state, loop, now, activate(state, now)); break;  // Xbox A, PS Cross
    case SDL_GAMEPAD_BUTTON_EAST:           loop.exitStatus = backAction(state, now); break;    // Xbox B, PS Circle
    case SDL_GAMEPAD_BUTTON_BACK:           loop.exitStatus = backAction(state, now); break;    // View, Share
    case SDL_GAMEPAD_BUTTON_START:          loop.exitStatus = playRequest(state); break;        // Menu, Options
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER:  switchPage(state, -1); break;                       // LB, L1
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: switchPage(state, 1); break;                        // RB, R1
    default:                                break;  // the d-pad acts through the held directions
  }
}

void handleHover(LauncherState& state, float px, float py) {
  if (state.logView.open) {
    logHover(state, px, py);
    return;
  }
  state.hoveredPage = hitIndex(state.pageRects, px, py, kPageCount);
  state.hoveredRow = -1;
  state.hoveredOption = -1;
  if (inRowBand(state, py)) {
    state.hoveredRow = hitIndex(state.rowRects, px, py, pageRowCount(state));
    size_t row = static_cast<size_t>(state.hoveredRow);
    if (state.hoveredRow >= 0 && row < state.optionRects.size())
      state.hoveredOption = hitIndex(state.optionRects[row], px, py, state.optionRects[row].size());
  }
  state.cancelHover = rectContains(state.cancelRect, px, py);
  state.playHover = rectContains(state.playRect, px, py);
  state.resetHover = rectContains(state.resetRect, px, py);
  state.communityHover = rectContains(state.communityRect, px, py);

  // The row under the mouse becomes the selection, without scrolling.
  if (state.hoveredRow >= 0) {
    state.rowsFocused = true;
    state.selectedRow = state.hoveredRow;
  }

  bool overSomething = state.hoveredRow >= 0 || state.hoveredPage >= 0 || state.cancelHover ||
                       state.playHover || state.resetHover || state.communityHover ||
                       rectContains(state.logStripRect, px, py) || rectContains(state.logStatusRect, px, py);
  if (overSomething != state.pointerShown) setCursor(state, overSomething);
}

void handleClick(LauncherState& state, LoopState& loop, float px, float py, uint64_t now) {
  if (state.logView.open) {
    logClick(state, px, py, now);
    return;
  }
  // A build's progress strip and its status line open its log.
  if ((rectContains(state.logStripRect, px, py) || rectContains(state.logStatusRect, px, py)) &&
      openLog(state, false, now)) {
    if (state.pointerShown) setCursor(state, false);
    return;
  }
  inputPrologue(state, false, now);
  if (rectContains(state.communityRect, px, py)) {
    openCommunityLink();
    return;
  }
  if (rectContains(state.playRect, px, py)) {
    act(state, loop, now, mainAction(state, now));
    return;
  }
  if (rectContains(state.resetRect, px, py)) {
    resetDefaults(state, now);
    return;
  }
  if (rectContains(state.cancelRect, px, py)) {
    cancelBuild(state, now);
    return;
  }
  if (int32_t page = hitIndex(state.pageRects, px, py, kPageCount); page >= 0) {
    if (page != state.page) switchPage(state, page - state.page);
    state.rowsFocused = true;
    return;
  }
  if (!inRowBand(state, py)) return;
  int32_t k = hitIndex(state.rowRects, px, py, pageRowCount(state));
  if (k < 0) return;

  state.selectedRow = k;
  state.rowsFocused = true;
  int32_t id = shownRows(state, state.page)[static_cast<size_t>(k)];
  if (isActionRow(id)) {
    act(state, loop, now, activateRow(state, id, now));
    return;
  }
  const RowDef& def = rowDef(id);
  int32_t n = def.optionCount;
  size_t row = static_cast<size_t>(k);
  int32_t chip = -1;
  if (!def.isToggle && row < state.optionRects.size())
    chip = hitIndex(state.optionRects[row], px, py, n > 0 ? static_cast<size_t>(n) : 0);
  if (chip >= 0) state.values[static_cast<size_t>(id)] = chip;
  else stepValue(state, id, 1);
}

// One step per event whatever its amount; a positive amount scrolls up.
void handleWheel(LauncherState& state, float amountY) {
  if (state.logView.open) {
    scrollLog(state, amountY > 0 ? -kLogWheelRows : kLogWheelRows);
    return;
  }
  if (state.maxScroll <= kSmallestScrollRange) return;
  state.scroll += amountY > 0 ? -kWheelStep : kWheelStep;
  state.scroll = SDL_clamp(state.scroll, 0.0f, state.maxScroll);
}

int32_t quitRequest(LauncherState& state, uint64_t now) {
  if (installRunning(state)) return showUpdateWait(state);
  if (!state.buildProcess) return 1;
  if (state.quitArmed && now < state.quitDeadline) return 1;  // shutdown stops the build
  state.quitArmed = true;
  state.quitDeadline = now + kExitAgainMs;
  state.status = kBuildRunningText;
  return kKeepRunning;
}

int32_t signalledQuit(LauncherState& state, LoopState& loop) {
  // An install cut short could leave a half-installed release: it alone is
  // waited for, and the quit follows its end.
  if (installRunning(state)) {
    loop.quitSignalled = true;
    return showUpdateWait(state);
  }
  return 1;  // shutdown stops a build with its group, as Cancel does
}

namespace {

// Whether the window's Wayland connection has ended. libwayland-client is
// SDL's, loaded at run time: it is looked up here, never loaded. On X11
// there is nothing to ask: Xlib ends the process itself.
bool displayLost(const LauncherState& state) {
  using GetError = int (*)(void*);
  static const GetError getError = [] {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<GetError>(dlsym(library, "wl_display_get_error")) : nullptr;
  }();
  void* display = getError ? SDL_GetPointerProperty(SDL_GetWindowProperties(state.window),
                                                    SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr)
                           : nullptr;
  return display && getError(display) != 0;
}

}  // namespace

bool quitForLostDisplay(const LauncherState& state, const LoopState& loop) {
  return loop.quitRefused && !installRunning(state) && displayLost(state);
}

int32_t backAction(LauncherState& state, uint64_t now) {
  if (!state.rowsFocused) return quitRequest(state, now);
  state.rowsFocused = false;
  return kKeepRunning;
}

bool acceptDiscPath(LauncherState& state, const char* path, uint64_t now) {
  if (state.buildProcess) {
    state.status = kWaitForBuildText;
    return false;
  }
  if (installRunning(state)) {
    state.status = kWaitForUpdateText;
    return false;
  }
  SDL_PathInfo info;
  const bool qualifies = discImageName(path) && SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE;
  // The path goes into the settings file as it is; the game and every other
  // strict reader refuse a file with raw control bytes or broken UTF-8.
  const bool keepable = qualifies && plainText(path);
  if (keepable) {
    state.discPath = path;  // written to the settings file at exit
    startDiscCheck(state, now);
    showRow(state, RowBuildGame);
    state.status = discStatus(state);
    if (state.discCheck) state.discCheck->statusLine = state.status;
  } else {
    showRow(state, RowDisc);
    state.status = qualifies ? kUnkeptNameText : kChooseDiscText;
  }
  return keepable;
}

// Every request gets an answer. While a search runs it opens the dialog, so
// a file elsewhere can be chosen at once. While the dialog is open (Game
// Mode may never show it), in Steam mode the round goes on as if it had been
// cancelled, and elsewhere the footer says so; a held Return's repeats never
// open a second one.
void chooseDisc(LauncherState& state, uint64_t now) {
  if (state.dialogOpen) {
    if (!state.steamMode) {
      state.status = kDialogOpenText;
    } else if (state.nearbySearch) {
      state.status = kLookingText;  // its answer is the next image
    } else if (std::string failure; !startNearbySearch(state, false, now, &failure)) {
      state.status = failure.empty() ? kDialogOpenText : failure;
    }
    return;
  }
  if (!state.nearbySearch && state.steamMode) {
    std::string failure;
    if (startNearbySearch(state, false, now, &failure)) return;
    state.status = failure;  // and the dialog stands in
  }
  openDiscDialog(state, now);
}

void pollDiscSearch(LauncherState& state, uint64_t now) {
  NearbySearchResult result;
  if (pollNearbySearch(state, now, result)) discSearchEnded(state, result, now);
  if (!state.nearbySearch) {
    if (state.status == kLookingText) state.status.clear();
  } else if (state.status.empty() && nearbySearchShown(state, now)) {
    state.status = kLookingText;
  }
}

void pollDiscCheckStatus(LauncherState& state, uint64_t now) {
  if (!pollDiscCheck(state, now)) return;
  // The status line the disc's acceptance set follows the check; any other
  // message stands, and the Disc 2 ISO row still says it.
  DiscCheck* check = state.discCheck.get();
  if (check && !state.status.empty() && state.status == check->statusLine)
    state.status = check->statusLine = discStatus(state);
}

void pollDiscDialog(LauncherState& state, uint64_t now) {
  if (!state.dialogProbe) return;
  int exitCode = 0;
  if (SDL_WaitProcess(state.dialogProbe, false, &exitCode)) {
    SDL_DestroyProcess(state.dialogProbe);
    state.dialogProbe = nullptr;
    showDiscDialog(state);  // whatever it said, SDL's own detection decides now, at once
    return;
  }
  if (now < state.dialogProbeDeadline) return;
  // A zenity that does not answer counts as none: SDL may use the desktop
  // portal still, and is never let ask zenity again. Without a portal the
  // dialog fails at once, and the disc search stands in.
  stopChild(state, state.dialogProbe);
  SDL_SetHintWithPriority(SDL_HINT_FILE_DIALOG_DRIVER, "portal", SDL_HINT_OVERRIDE);
  showDiscDialog(state);
}

void endDiscDialog(LauncherState& state) {
  if (state.dialogProbe) stopChild(state, state.dialogProbe);
  if (!state.dialogOpen) return;
  // The dialog is the backend's own child process (zenity); it would stay
  // on the screen beside the game, or over it in gamescope.
  const int answered = dialogAnswers.load();
  if (!endChildProcesses("zenity", kDialogEndGraceMs)) return;
  // Its thread answers once the process has gone; SDL must not quit under it.
  const uint64_t until = SDL_GetTicks() + kDialogEndGraceMs;
  while (dialogAnswers.load() == answered && SDL_GetTicks() < until) SDL_Delay(1);
}

void handleEvent(LauncherState& state, LoopState& loop, SDL_Event& event, uint64_t now) {
  switch (event.type) {
    case SDL_EVENT_QUIT:
      loop.exitStatus = quitRequest(state, now);
      loop.quitRefused = loop.quitRefused || loop.exitStatus == kKeepRunning;
      break;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: mouseLeft(state); break;
    case SDL_EVENT_KEY_DOWN:           handleKey(state, loop, event.key.key, event.key.mod, now); break;
    case SDL_EVENT_MOUSE_MOTION:       handleHover(state, event.motion.x, event.motion.y); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (event.button.button == SDL_BUTTON_LEFT) handleClick(state, loop, event.button.x, event.button.y, now);
      break;
    case SDL_EVENT_MOUSE_WHEEL:        handleWheel(state, event.wheel.y); break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      if (loop.windowFocused)
        handleGamepadButton(state, loop, static_cast<SDL_GamepadButton>(event.gbutton.button), now);
      break;
    case SDL_EVENT_GAMEPAD_ADDED:      gamepadAdded(loop, event.gdevice.which); break;
    case SDL_EVENT_GAMEPAD_REMOVED:    gamepadRemoved(loop, event.gdevice.which); break;
    case SDL_EVENT_DROP_FILE:          if (event.drop.data) acceptChosenDisc(state, event.drop.data, now); break;
    case SDL_EVENT_USER:               dialogResult(state, event.user, now); break;
    // The system may have lost what the window showed (an X server without
    // a compositor keeps nothing of a covered window; a new display, a new
    // size or a reset renderer has nothing of it): the next pass presents
    // it again, changed or not.
    case SDL_EVENT_WINDOW_SHOWN:
    case SDL_EVENT_WINDOW_EXPOSED:
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
    case SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED:
    case SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED:
    case SDL_EVENT_RENDER_TARGETS_RESET:
    case SDL_EVENT_RENDER_DEVICE_RESET:    state.repaintAsked = true; break;
    default:                           break;
  }
}

// Horizontal wins over vertical; among pads, the later one in SDL's list
// with a direction wins. A held direction acts at once, again after 350 ms,
// then every 120 ms.
void updateGamepadDirections(LauncherState& state, LoopState& loop, uint64_t now) {
  int count = 0;
  bool readPads = loop.windowFocused && !loop.padDevices.pads.empty();
  SDL_JoystickID* ids = readPads ? SDL_GetGamepads(&count) : nullptr;
  if (!ids) {
    releaseDirections(loop, now);
    return;
  }
  int32_t h = 0, v = 0;
  for (int i = 0; i < count; ++i) {
    SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i]);
    if (!pad) continue;
    if (int32_t dv = padDirection(pad, SDL_GAMEPAD_AXIS_LEFTY, SDL_GAMEPAD_BUTTON_DPAD_UP,
                                  SDL_GAMEPAD_BUTTON_DPAD_DOWN))
      v = dv;
    if (int32_t dh = padDirection(pad, SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                                  SDL_GAMEPAD_BUTTON_DPAD_RIGHT))
      h = dh;
  }
  SDL_free(ids);

  if (h != 0) {
    if (h != loop.heldH || loop.heldV != 0) {
      loop.heldV = 0;
      loop.nextRepeat = now + kFirstRepeatMs;
      freshStep(state, loop, h, 0, now);
      loop.heldH = h;
    } else if (now >= loop.nextRepeat) {
      repeatStep(state, loop, h, 0, now);
    }
    return;
  }
  if (loop.heldH != 0 || v != loop.heldV) {
    loop.nextRepeat = now + kFirstRepeatMs;
    loop.heldH = 0;
    loop.heldV = v;
    if (v != 0) freshStep(state, loop, 0, v, now);
  } else if (v != 0 && now >= loop.nextRepeat) {
    repeatStep(state, loop, 0, v, now);
  }
}
