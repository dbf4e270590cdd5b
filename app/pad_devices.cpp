// The gamepads' device nodes on descriptors of the loop's own: opened as SDL
// opens them, read-only and never blocking, only ever drained.
#include "app/pad_devices.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

void watchPadDevice(PadDevices& devices, SDL_JoystickID id, const char* path) {
  forgetPadDevice(devices, id);  // SDL 3.2.10 announces a pad twice
  PadDevice pad;
  pad.id = id;
  // Only a path SDL gives as a file's (a libusb pad's is a bus address).
  if (path && path[0] == '/') pad.fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  devices.pads.push_back(pad);
}

void forgetPadDevice(PadDevices& devices, SDL_JoystickID id) {
  auto gone = std::remove_if(devices.pads.begin(), devices.pads.end(), [&](PadDevice& pad) {
    if (pad.id != id) return false;
    if (pad.fd >= 0) close(pad.fd);
    return true;
  });
  devices.pads.erase(gone, devices.pads.end());
}

void forgetPadDevices(PadDevices& devices) {
  for (PadDevice& pad : devices.pads)
    if (pad.fd >= 0) close(pad.fd);
  devices.pads.clear();
}

bool padsNeedLooking(const PadDevices& devices) {
  return std::any_of(devices.pads.begin(), devices.pads.end(), [](const PadDevice& pad) { return pad.fd < 0; });
}

void drainPadDevice(PadDevice& pad, short revents) {
  if (pad.fd < 0) return;
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    close(pad.fd);
    pad.fd = -1;
    return;
  }
  // evdev hands out whole events, hidraw one report a read; a bound keeps a
  // node that never runs dry from holding the loop.
  char buffer[4096];
  for (int i = 0; i < 64 && read(pad.fd, buffer, sizeof buffer) > 0; ++i) {
  }
}
