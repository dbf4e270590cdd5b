// The floor the launcher's start-up and memory are measured against: a bare
// SDL program that starts SDL as the launcher does (video and gamepads),
// opens the same 1280 x 800 window with a renderer and presents one cleared
// frame, then, for the memory figure, as many more cleared frames as asked.
//   bench_bare [FRAMES]
// Prints one line, "first_frame_ns=N peak_kib=N renderer=NAME": the
// CLOCK_MONOTONIC time at which the first present returned (the bench
// subtracts the moment it started this process) and VmHWM at the end.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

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

void clearAndPresent(SDL_Renderer* renderer) {
  SDL_SetRenderDrawColor(renderer, 14, 16, 24, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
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
  clearAndPresent(renderer);
  const long long firstFrame = monotonicNs();
  for (int i = 0; i < frames; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    clearAndPresent(renderer);
  }
  std::printf("first_frame_ns=%lld peak_kib=%ld renderer=%s\n", firstFrame, peakResidentKib(),
              SDL_GetRendererName(renderer));
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
