// The build log view's inputs: while it is open it takes every press,
// click, wheel step and gamepad direction (app/input.cpp hands them over),
// and the page under it keeps its status line. What the view does with them
// is ui/log_view's; what its buttons ask of the shell (a report saved or
// copied, the log's folder opened) is done here, through app/report.h.
#include "app/log_input.h"

#include "app/report.h"
#include "ui/log_view.h"

namespace {

// Shift and the lock keys are left out on purpose: Caps Lock or Num Lock must not disable the
// letter keys, and Shift has to get through for Shift+Tab.
constexpr SDL_Keymod kCommandMods = SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI;

bool plain(SDL_Keymod mod) { return (mod & kCommandMods) == 0; }

// Carries out what the view cannot do itself. None means the press asks nothing of the shell.
void logAct(LauncherState& state, LogAction action, uint64_t now) {
  switch (action) {
    case LogAction::SaveReport: startReport(state, ReportUse::Save, now); break;
    case LogAction::Copy:       startReport(state, ReportUse::Copy, now); break;
    case LogAction::OpenFolder: openLogFolder(state); break;
    case LogAction::None:       break;
  }
}

void pressLog(LauncherState& state, int32_t button, uint64_t now) { logAct(state, pressLogButton(state, button), now); }

}  // namespace

// Runs before a press is acted on, so a message that the press itself sets survives the clearing.
// An armed reset is dropped only once its deadline is reached (now equal to it counts); before
// that it stays armed. logStep and logHover do not run this.
void logPrologue(LauncherState& state, bool fromGamepad, uint64_t now) {
  state.gamepadPrompts = fromGamepad;
  state.logView.message.clear();
  if (now >= state.resetDeadline) state.resetArmedPage = -1;
}

// The check comes before the prologue, so a refused opening returns false with the prompts, the
// message and an armed reset untouched.
bool openLog(LauncherState& state, bool fromGamepad, uint64_t now) {
  if (!state.logExists) return false;
  logPrologue(state, fromGamepad, now);
  openLogView(state, now);
  return true;
}

void logKey(LauncherState& state, LoopState& loop, SDL_Keycode key, SDL_Keymod mod, uint64_t now) {
  logPrologue(state, false, now);
  const bool isPlain = plain(mod);
  // Ctrl alone gives equal sides and a set Ctrl bit: true. Ctrl+Alt leaves Alt on the left side
  // only: false. With no modifier both sides are 0 and equal, which is why the second test is
  // needed. Ctrl+Shift still passes, as Shift is outside the mask.
  const bool ctrlOnly = (mod & kCommandMods) == (mod & SDL_KMOD_CTRL) && (mod & SDL_KMOD_CTRL);
  switch (key) {
    case SDLK_F11:       toggleFullscreen(state, loop); break;
    case SDLK_RETURN:
      if (mod & SDL_KMOD_ALT) toggleFullscreen(state, loop);
      else pressLog(state, state.logView.focus, now);
      break;
    case SDLK_SPACE:     pressLog(state, state.logView.focus, now); break;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: closeLogView(state); break;
    case SDLK_L:         if (isPlain) closeLogView(state); break;
    case SDLK_UP:        scrollLog(state, -1); break;
    case SDLK_DOWN:      scrollLog(state, 1); break;
    case SDLK_W:         if (isPlain) scrollLog(state, -1); break;
    case SDLK_S:         if (isPlain) scrollLog(state, 1); break;
    case SDLK_PAGEUP:    pageLog(state, -1); break;
    case SDLK_PAGEDOWN:  pageLog(state, 1); break;
    case SDLK_HOME:      scrollLogToStart(state); break;
    case SDLK_END:       scrollLogToEnd(state); break;
    case SDLK_LEFT:      moveLogFocus(state, -1); break;
    case SDLK_RIGHT:     moveLogFocus(state, 1); break;
    case SDLK_A:         if (isPlain) moveLogFocus(state, -1); break;
    case SDLK_D:         if (isPlain) moveLogFocus(state, 1); break;
    // plain() lets Shift through, so Shift+Tab steps back, while Tab with Ctrl, Alt or GUI is
    // ignored.
    case SDLK_TAB:       if (isPlain) moveLogFocus(state, (mod & SDL_KMOD_SHIFT) ? -1 : 1); break;
    case SDLK_F:         if (isPlain) pressLog(state, LogFirstError, now); break;
    case SDLK_N:         if (isPlain) pressLog(state, LogNextError, now); break;
    case SDLK_R:         if (isPlain) pressLog(state, LogSaveReport, now); break;
    case SDLK_C:         if (isPlain || ctrlOnly) pressLog(state, LogCopy, now); break;
    case SDLK_O:         if (isPlain) pressLog(state, LogOpenFolder, now); break;
    default:             break;
  }
}

void logGamepadButton(LauncherState& state, SDL_GamepadButton button, uint64_t now) {
  logPrologue(state, true, now);
  switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH:          pressLog(state, state.logView.focus, now); break;  // Xbox A, PS Cross
    case SDL_GAMEPAD_BUTTON_EAST:           closeLogView(state); break;                      // Xbox B, PS Circle
    case SDL_GAMEPAD_BUTTON_WEST:           pressLog(state, LogFirstError, now); break;       // Xbox X, PS Square
    case SDL_GAMEPAD_BUTTON_NORTH:          pressLog(state, LogNextError, now); break;        // Xbox Y, PS Triangle
    case SDL_GAMEPAD_BUTTON_START:          pressLog(state, LogSaveReport, now); break;       // Menu, Options
    case SDL_GAMEPAD_BUTTON_BACK:           pressLog(state, LogCopy, now); break;             // View, Share
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER:  pageLog(state, -1); break;                        // LB, L1
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: pageLog(state, 1); break;                         // RB, R1
    default:                                break;  // the d-pad acts through the held directions
  }
}

// One axis per step, sideways first: a diagonal (1, 1) moves the focus and does not scroll.
void logStep(LauncherState& state, int32_t dx, int32_t dy) {
  if (dx != 0) {
    moveLogFocus(state, dx);
  } else {
    scrollLog(state, dy);
  }
}

void logHover(LauncherState& state, float px, float py) {
  LogView& view = state.logView;
  view.hovered = logButtonAt(state, px, py);
  // The scroll track counts as clickable because a click there pages the log.
  const bool overSomething = view.hovered >= 0 || rectContains(view.trackRect, px, py);
  if (overSomething != state.pointerShown) setCursor(state, overSomething);
}

void logClick(LauncherState& state, float px, float py, uint64_t now) {
  logPrologue(state, false, now);
  LogView& view = state.logView;
  if (const int32_t button = logButtonAt(state, px, py); button >= 0) {
    // The focus follows the click, so a later Enter, Space or South press acts on the same button.
    view.focus = button;
    pressLog(state, button, now);
  } else if (rectContains(view.trackRect, px, py)) {
    // With a thumb at y 100 and 40 high, a click at 99 pages up, one at 140 pages down, and one
    // from 100 to just under 140 does nothing.
    if (py < view.thumbRect.y) pageLog(state, -1);
    else if (py >= view.thumbRect.y + view.thumbRect.h) pageLog(state, 1);
  } else if (!rectContains(view.panelRect, px, py)) {
    // Reached only outside the panel; a click inside it that hits neither a button nor the track
    // leaves the view open.
    closeLogView(state);
  }
  // The click may have closed the view under a still mouse. Without this the pointer cursor would
  // stay until some later movement corrected it.
  if (!view.open && state.pointerShown) setCursor(state, false);
}
