// A test-only preload for the real launcher executable. SDL makes a virtual
// gamepad only for the process that asks, so this library, loaded into the
// launcher with LD_PRELOAD, asks: right after the launcher's own SDL_Init it
// attaches a Steam Deck's controls, and a thread of its own presses the
// buttons a test names, one a line, in the FIFO named by LAUNCHER_TEST_PAD.
// "start" is pressed and never released: it ends the launcher. With
// LAUNCHER_TEST_PAD_NODE naming a FIFO, the pad has a device node as a real
// one has: SDL_GetGamepadPath names the FIFO, and each press and release
// makes it readable, as the kernel makes a pad's evdev node readable.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../virtual_gamepad.h"

namespace {

SDL_Joystick* gPad = nullptr;
const char* gNode = nullptr;  // the FIFO standing for the pad's node
int gNodeWriter = -1;

void setButton(SDL_GamepadButton button, bool down) {
  SDL_SetJoystickVirtualButton(gPad, button, down);
  if (gNodeWriter >= 0 && write(gNodeWriter, "e", 1) != 1) {
  }
}

struct ButtonName {
  const char* name;
  SDL_GamepadButton button;
};
constexpr ButtonName kButtons[] = {
    {"south", SDL_GAMEPAD_BUTTON_SOUTH},
    {"up", SDL_GAMEPAD_BUTTON_DPAD_UP},
    {"down", SDL_GAMEPAD_BUTTON_DPAD_DOWN},
    {"start", SDL_GAMEPAD_BUTTON_START},
};
constexpr useconds_t kHeldUs = 150000;  // several frames at any pace

void* pressButtons(void* path) {
  FILE* fifo = std::fopen(static_cast<const char*>(path), "r");  // waits for the test to open it
  char line[64];
  while (fifo && std::fgets(line, sizeof line, fifo)) {
    line[std::strcspn(line, "\n")] = '\0';
    for (const ButtonName& b : kButtons) {
      if (std::strcmp(line, b.name) != 0) continue;
      setButton(b.button, true);
      if (b.button == SDL_GAMEPAD_BUTTON_START) {
        std::fclose(fifo);
        return nullptr;  // the launcher is on its way out; SDL is not touched again
      }
      usleep(kHeldUs);
      setButton(b.button, false);
      usleep(kHeldUs);
    }
  }
  if (fifo) std::fclose(fifo);
  return nullptr;
}

}  // namespace

extern "C" SDL_DECLSPEC bool SDLCALL SDL_Init(SDL_InitFlags flags) {
  using Init = bool(SDLCALL*)(SDL_InitFlags);
  static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "SDL_Init"));
  if (!real || !real(flags)) return false;
  const char* fifo = std::getenv("LAUNCHER_TEST_PAD");
  if (fifo && !gPad && (flags & SDL_INIT_GAMEPAD)) {
    gPad = SDL_OpenJoystick(attachVirtualGamepad(0x28DE, 0x1205));  // a Steam Deck's own controls
    gNode = std::getenv("LAUNCHER_TEST_PAD_NODE");
    // Read and write: a FIFO so opened never blocks, and always has a writer.
    if (gNode) gNodeWriter = open(gNode, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    pthread_t thread;
    if (gPad && pthread_create(&thread, nullptr, pressButtons, const_cast<char*>(fifo)) == 0)
      pthread_detach(thread);
  }
  return true;
}

extern "C" SDL_DECLSPEC const char* SDLCALL SDL_GetGamepadPath(SDL_Gamepad* gamepad) {
  using Path = const char*(SDLCALL*)(SDL_Gamepad*);
  static const Path real = reinterpret_cast<Path>(dlsym(RTLD_NEXT, "SDL_GetGamepadPath"));
  if (gNode && gPad && SDL_GetGamepadID(gamepad) == SDL_GetJoystickID(gPad)) return gNode;
  return real ? real(gamepad) : nullptr;
}
