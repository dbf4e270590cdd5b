// The floors the launcher's start-up, memory and idle CPU are measured
// against: a bare SDL program that starts SDL as the launcher does (video and
// gamepads) and opens the same 1280 x 800 window with the same 640 x 400
// logical presentation. Each frame it clears and presents; with --picture it
// also draws that picture over the whole screen, one translucent fill and one
// text, the least a frame of the launcher's screen has to show.
//   bench_bare [--picture PNG] [FRAMES]   first frame, then FRAMES more at 60 Hz
//   bench_bare [--picture PNG] --idle     frames with vsync until SIGTERM
//   bench_bare [--picture PNG] --on-change  one frame, then another only when the
//                                           window asks (exposed, resized, a reset
//                                           renderer), sleeping in SDL's wait until
//                                           SIGTERM: the least an idle program can do
// The first mode prints one line, "first_frame_ns=N ready_ns=N peak_kib=N
// renderer=NAME": the CLOCK_MONOTONIC times at which the first present
// returned and at which its drawing began (the bench subtracts the moment it
// started this process), and VmHWM at the end.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ui/png.h"

namespace {

constexpr long long kFrameNs = 16666667;  // one refresh at 60 Hz

long long monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// VmHWM from /proc/self/status in KiB, 0 when it cannot be read.
long peakResidentKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

void drawFrame(SDL_Renderer* renderer, SDL_Texture* picture) {
  SDL_SetRenderDrawColor(renderer, 16, 13, 12, 255);
  SDL_RenderClear(renderer);
  if (picture) {
    SDL_RenderTexture(renderer, picture, nullptr, nullptr);
    const SDL_FRect panel{136, 26, 504, 374};
    SDL_SetRenderDrawColor(renderer, 16, 13, 12, 228);
    SDL_RenderFillRect(renderer, &panel);
    SDL_SetRenderDrawColor(renderer, 206, 196, 187, 255);
    SDL_RenderDebugText(renderer, 12, 9, "VARKONA ZELTHAR");
  }
  SDL_RenderPresent(renderer);
}

// Sleeps to the next 60 Hz tick after `since`, as vsync would wait.
void paceFrom(long long since) {
  const long long left = since + kFrameNs - monotonicNs();
  if (left > 0) SDL_DelayPrecise(static_cast<Uint64>(left));
}

}  // namespace

int main(int argc, char** argv) {
  std::string picturePath;
  bool idle = false, onChange = false;
  int frames = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) picturePath = argv[++i];
    else if (std::strcmp(argv[i], "--idle") == 0) idle = true;
    else if (std::strcmp(argv[i], "--on-change") == 0) onChange = true;
    else frames = std::atoi(argv[i]);
  }
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    std::fprintf(stderr, "bench_bare: SDL_Init(): %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  if (!SDL_CreateWindowAndRenderer("Varkona Zelthar", 1280, 800, SDL_WINDOW_RESIZABLE, &window,
                                   &renderer)) {
    std::fprintf(stderr, "bench_bare: SDL_CreateWindowAndRenderer(): %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_SetRenderLogicalPresentation(renderer, 640, 400, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_Texture* picture = nullptr;
  if (!picturePath.empty()) {
    SDL_Surface* surface = loadPng(picturePath.c_str());
    if (!surface) {
      std::fprintf(stderr, "bench_bare: cannot read %s\n", picturePath.c_str());
      SDL_Quit();
      return 1;
    }
    picture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_DestroySurface(surface);
  }

  if (onChange) {
    SDL_SetRenderVSync(renderer, 1);
    drawFrame(renderer, picture);
    for (bool running = true; running;) {
      SDL_Event event;
      if (!SDL_WaitEvent(&event)) continue;
      bool redraw = false;
      do {
        if (event.type == SDL_EVENT_QUIT) running = false;
        redraw = redraw || event.type == SDL_EVENT_WINDOW_EXPOSED || event.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED ||
                 event.type == SDL_EVENT_RENDER_TARGETS_RESET || event.type == SDL_EVENT_RENDER_DEVICE_RESET;
      } while (SDL_PollEvent(&event));
      if (running && redraw) drawFrame(renderer, picture);
    }
  } else if (idle) {
    SDL_SetRenderVSync(renderer, 1);
    for (bool running = true; running;) {
      SDL_Event event;
      while (SDL_PollEvent(&event))
        if (event.type == SDL_EVENT_QUIT) running = false;
      drawFrame(renderer, picture);
    }
  } else {
    const long long ready = monotonicNs();  // start-up done, before the first frame
    drawFrame(renderer, picture);
    const long long firstFrame = monotonicNs();
    for (int i = 0; i < frames; ++i) {
      const long long start = monotonicNs();
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
      }
      drawFrame(renderer, picture);
      paceFrom(start);
    }
    std::printf("first_frame_ns=%lld ready_ns=%lld peak_kib=%ld renderer=%s\n", firstFrame, ready,
                peakResidentKib(), SDL_GetRendererName(renderer));
  }
  if (picture) SDL_DestroyTexture(picture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
