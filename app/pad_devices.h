// The devices of the open gamepads, as the loop's sleep watches them. SDL
// reads a pad only when it pumps its events, and a press wakes no sleep by
// itself; a sleep that looked at the pads every few milliseconds would cost
// a Steam Deck, which always has one, a wake-up 250 times a second. So the
// sleep watches each pad's device node (an evdev or hidraw node, what SDL
// itself reads) on a descriptor of its own, which becomes readable with the
// same input SDL's does. A pad SDL names no node for, or whose node does not
// open (SDL's virtual pads), is looked at every kPadLookMs instead. Opening
// and closing the pads is app/input.cpp's; the sleep is frame_loop.cpp's.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <vector>

// How often a pad without a device to watch is looked at, and the least
// time between two wake-ups by a device: a pad that streams its reports
// (a PlayStation pad on hidraw sends them at 250 Hz or more, changed or
// not) wakes the sleep no more often than this.
inline constexpr uint64_t kPadLookMs = 4;

struct PadDevice {
  SDL_JoystickID id = 0;
  int fd = -1;  // our own read-only descriptor on its node, -1 when there is none
};

struct PadDevices {
  std::vector<PadDevice> pads;  // one for each gamepad the loop opened
  uint64_t deafUntil = 0;       // tick before which the nodes wake nothing (a streaming pad)
};

// A pad the loop has opened, with the node SDL names for it (nullptr or one
// that does not open: looked at every kPadLookMs).
void watchPadDevice(PadDevices& devices, SDL_JoystickID id, const char* path);
// A pad closed: its descriptor goes.
void forgetPadDevice(PadDevices& devices, SDL_JoystickID id);
void forgetPadDevices(PadDevices& devices);
// True when some open pad has no node to watch.
bool padsNeedLooking(const PadDevices& devices);
// Reads away what a woken node holds (SDL reads its own copy when it pumps).
// A node that has gone (unplugged) is closed and its pad looked at from then
// on, until SDL reports it removed.
void drainPadDevice(PadDevice& pad, short revents);
