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

const char* footerHint(const LauncherState& state) { return footerHintFor(inputStyle(state)); }

const char* footerHintFor(InputStyle style) {
  switch (style) {
    case InputStyle::Keyboard:
      return kKeyboardHint;
    case InputStyle::PlayStationPad:
      return kPlayStationHint;
    case InputStyle::XboxPad:
      break;
  }
  return kXboxHint;
}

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
