// Prompts that follow the controller in use: the footer's key hint (keyboard,
// Xbox-style or PlayStation-style, from gamepadPrompts and the types of the
// open gamepads, worked out afresh each frame), the Play label, and loading
// the PlayStation glyph pictures the installation ships.
#include "ui/prompts.h"

#include "ui/png.h"

namespace {

constexpr const char* kKeyboardHint = "Q/E Tab - Arrows - F5 Play";
constexpr const char* kXboxHint = "LB/RB Tab - D-Pad - Start Play";
constexpr const char* kPlayStationHint = "L1/R1 Tab - D-Pad - Start Play";
// While a build log exists the hint names the button that opens it, in the
// room of the arrows (no longer than the pages' hint), and in the view the
// buttons that work there.
constexpr const char* kKeyboardLogHint = "Q/E Tab - L Log - F5 Play";
constexpr const char* kXboxLogHint = "LB/RB Tab - Y Log - Start Play";
constexpr const char* kPlayStationLogHint = "L1/R1 Tab - \x04 Log - Start Play";
constexpr const char* kKeyboardViewHint = "Arrows - F/N Errors - Esc Close";
constexpr const char* kXboxViewHint = "X/Y Errors - A Press - B Close";
constexpr const char* kPlayStationViewHint = "\x03/\x04 Errors - \x01 Press - \x02 Close";
static_assert(kPlayStationLogHint[12] == kGlyphTriangle && kPlayStationViewHint[0] == kGlyphSquare &&
              kPlayStationViewHint[2] == kGlyphTriangle && kPlayStationViewHint[13] == kGlyphCross &&
              kPlayStationViewHint[23] == kGlyphCircle);

// One hint of each kind per style: keyboard, Xbox-style, PlayStation-style.
const char* byStyle(InputStyle style, const char* keyboard, const char* xbox, const char* playStation) {
  switch (style) {
    case InputStyle::Keyboard:       return keyboard;
    case InputStyle::PlayStationPad: return playStation;
    case InputStyle::XboxPad:        break;
  }
  return xbox;
}

bool isPlayStation(SDL_GamepadType type) {
  return type == SDL_GAMEPAD_TYPE_PS3 || type == SDL_GAMEPAD_TYPE_PS4 ||
         type == SDL_GAMEPAD_TYPE_PS5;
}

}  // namespace

InputStyle inputStyle(const LauncherState& state) {
  if (!state.gamepadPrompts) return InputStyle::Keyboard;
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (!ids) return InputStyle::XboxPad;
  // Any open PlayStation pad decides, whichever pad was used last.
  InputStyle style = InputStyle::XboxPad;
  for (int i = 0; i < count; ++i) {
    SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i]);
    if (pad && isPlayStation(SDL_GetGamepadType(pad))) {
      style = InputStyle::PlayStationPad;
      break;
    }
  }
  SDL_free(ids);
  return style;
}

const char* footerHint(const LauncherState& state) { return footerHint(state, inputStyle(state)); }

const char* footerHint(const LauncherState& state, InputStyle style) {
  if (state.logView.open) return byStyle(style, kKeyboardViewHint, kXboxViewHint, kPlayStationViewHint);
  if (state.logExists) return byStyle(style, kKeyboardLogHint, kXboxLogHint, kPlayStationLogHint);
  return footerHintFor(style);
}

const char* footerHintFor(InputStyle style) { return byStyle(style, kKeyboardHint, kXboxHint, kPlayStationHint); }

const char* playLabel(const LauncherState& state) {
  return state.gamepadPrompts ? "PLAY" : "PLAY (F5)";
}

SDL_Texture* loadGlyph(SDL_Renderer* renderer, const std::string& root, const char* name) {
  const std::string path = root + kGlyphDir + name + ".png";
  SDL_Surface* surface = loadPng(path.c_str());
  if (!surface) return nullptr;  // a missing glyph is silently left out
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_DestroySurface(surface);
  return texture;
}
