// Plugging in a virtual gamepad, for the test support and for the preload
// that plugs one into the real launcher; opening, pressing and unplugging it
// is each caller's.
#pragma once

#include <SDL3/SDL.h>

// A pad of the make the USB ids name (they decide the type SDL reports),
// with every gamepad button and axis: button i is SDL_GamepadButton i, axis
// i is SDL_GamepadAxis i. 0 when SDL refuses it.
inline SDL_JoystickID attachVirtualGamepad(Uint16 vendor, Uint16 product) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;  // without it SDL has no gamepad mapping for it
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  return SDL_AttachVirtualJoystick(&desc);
}
