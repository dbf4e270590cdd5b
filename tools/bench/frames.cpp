// Frames: CPU per drawn frame of the real frame loop on each page and during
// a running build, each pass a key press that moves the selection (so every
// pass draws), against the least a drawn frame can cost on the same renderer:
// one 1:1 copy of a finished picture of the whole window, and its present;
// both with vsync on, as the player runs it, interleaved in blocks; and the
// heap allocations of the launcher's frames, counted by the bench's own
// malloc. Measured in a child of the bench (mode frames), on the offscreen
// driver's software renderer and, on the bench's Xvfb, Mesa's OpenGL.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tasks/build.h"
#include "tasks/process.h"
#include "tools/bench/bench.h"
#include "ui/draw.h"
#include "ui/pages.h"

// ---------------------------------------------------------------------------
// heap allocations: every malloc of the process (the launcher's strings and
// vectors, SDL, the video driver) passes through here and is counted. A
// sanitizer brings its own allocator, so a sanitized build counts nothing.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BENCH_SANITIZED 1
#endif
#endif

namespace {
std::atomic<long> gAllocations{0};
#ifdef BENCH_SANITIZED
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
void counted() { gAllocations.fetch_add(1, std::memory_order_relaxed); }
#endif
}  // namespace

#ifndef BENCH_SANITIZED
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) noexcept { counted(); return __libc_malloc(size); }
void* calloc(size_t count, size_t size) noexcept { counted(); return __libc_calloc(count, size); }
void* realloc(void* pointer, size_t size) noexcept { counted(); return __libc_realloc(pointer, size); }
void* memalign(size_t alignment, size_t size) noexcept { counted(); return __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { counted(); return __libc_memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  counted();
  void* pointer = __libc_memalign(alignment, size);
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}
void free(void* pointer) noexcept { __libc_free(pointer); }
}
#endif

namespace bench {

namespace {

// The floor's frame: a finished picture of the whole output copied 1:1 and
// presented, with the logical presentation off so that nothing scales.
struct Copy {
  SDL_Renderer* renderer;
  SDL_Texture* picture = nullptr;
  int w = 0, h = 0;
  explicit Copy(SDL_Renderer* r) : renderer(r) {
    SDL_GetRenderOutputSize(renderer, &w, &h);
    picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    SDL_SetRenderTarget(renderer, picture);
    SDL_SetRenderDrawColor(renderer, 40, 30, 20, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
  }
  ~Copy() { SDL_DestroyTexture(picture); }
  void frame() const {
    const SDL_FRect all{0, 0, static_cast<float>(w), static_cast<float>(h)};
    SDL_RenderTexture(renderer, picture, &all, &all);
    SDL_RenderPresent(renderer);
  }
};

constexpr int kBlocks = 12, kFramesPerBlock = 15;

// A block of each in turn: the launcher's passes, each moving the selection
// by a key press through SDL's queue, then the floor's copies with the
// logical presentation off.
void drawnFrames(RealLauncher& app, const char* page) {
  LauncherState& state = app.state();
  SDL_Renderer* renderer = state.renderer;
  const Copy copy(renderer);
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
  std::vector<double> launcherNs, floorNs;
  long allocations = 0, frames = 0, drawn = 0;
  bool down = true;
  for (int b = -1; b < kBlocks; ++b) {  // block -1 warms both
    long before = gAllocations.load();
    long long t = cpuNs();
    for (int i = 0; i < kFramesPerBlock; ++i) {
      SDL_Event key{};
      key.type = SDL_EVENT_KEY_DOWN;
      key.key.key = (down = !down) ? SDLK_DOWN : SDLK_UP;
      key.key.down = true;
      SDL_PushEvent(&key);
      app.frame();
      drawn += app.launcher.loop.presented;
    }
    const double launcher = static_cast<double>(cpuNs() - t) / kFramesPerBlock;
    if (b >= 0) allocations += gAllocations.load() - before, frames += kFramesPerBlock;
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    t = cpuNs();
    for (int i = 0; i < kFramesPerBlock; ++i) copy.frame();
    const double floor = static_cast<double>(cpuNs() - t) / kFramesPerBlock;
    SDL_SetRenderLogicalPresentation(renderer, w, h, mode);
    state.repaintAsked = true;  // the copy covered the launcher's picture
    if (b < 0) continue;
    launcherNs.push_back(launcher);
    floorNs.push_back(floor);
  }
  const Spread r = ratioSpread(launcherNs, floorNs);
  std::printf("frame page=%s launcher_ns=%.0f floor_ns=%.0f ratio=%.4f lo=%.4f hi=%.4f allocations=%ld frames=%ld "
              "undrawn=%ld renderer=%s\n",
              page, median(launcherNs), median(floorNs), r.median, r.lo, r.hi, kCountsAllocations ? allocations : -1,
              frames, (kBlocks + 1) * kFramesPerBlock - drawn, SDL_GetRendererName(renderer));
}

}  // namespace

int framesMode(const std::string& root) {
  RealLauncher app(root);
  if (!app.running) return 1;
  setVSync(app.state(), app.launcher.loop, true);
  settleUpdateCheck(app);
  app.state().rowsFocused = true;
  for (int32_t page = 0; page < kPageCount; ++page) {
    drawnFrames(app, pageDef(page).name);
    switchPage(app.state(), 1);
  }
  // A running build on the Game page: the demo's build script, its log
  // read every 500 ms by the real pollBuild.
  startBuild(app.state(), SDL_GetTicks());
  if (!app.state().buildProcess) return 1;
  drawnFrames(app, "build");
  std::printf("build progress=%d\n", app.state().buildProgress.rfind("BUILDING ", 0) == 0);
  stopBuild(app.state());
  return 0;
}

void frameRows(const Options& o, const std::string& installation, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: frames...\n");
  std::vector<std::pair<std::string, std::vector<std::string>>> places = {{"offscreen", kSoftware}};
  if (!o.xvfb.empty()) {
    std::vector<std::string> gl = xvfbEnv(o);
    gl.insert(gl.end(), kOpenGl.begin(), kOpenGl.end());
    places.push_back({"Xvfb", gl});
  }
  double allocations = 0, measuredFrames = 0;
  bool allCounted = true, allDrawn = true;
  for (const auto& [where, video] : places) {
    std::vector<std::string> env = video;
    env.push_back("DEMO_BUILD_SECONDS=600");
    const ChildRun frames = runChild({selfPath(), "frames", installation}, childEnv(env));
    if (frames.status != 0) std::fprintf(stderr, "bench: the frames child exited %d\n", frames.status);
    size_t from = 0;
    while ((from = frames.out.find("frame page=", from)) != std::string::npos) {
      const std::string line = frames.out.substr(from, frames.out.find('\n', from) - from);
      from += line.size();
      const std::string page = field(line, "page");
      rows.push_back({"Frame CPU, drawn, " + (page == "build" ? std::string("Game page, build running") : page + " page") +
                          ", " + where + " (" + field(line, "renderer") + "), vsync, against one 1:1 copy + present",
                      us(number(line, "launcher_ns")), us(number(line, "floor_ns")), times(ratioField(line)), "",
                      kNoGoal});
      allCounted = allCounted && number(line, "allocations") >= 0;
      allDrawn = allDrawn && number(line, "undrawn") == 0;
      allocations += number(line, "allocations");
      measuredFrames += number(line, "frames");
    }
  }
  rows.push_back({"Heap allocations in " + format("%.0f", measuredFrames) + " drawn frames (all of the above" +
                      (allDrawn ? "" : "; SOME PASSES DREW NOTHING") + ")",
                  allCounted ? format("%.0f", allocations) : "n/a", "", "", kNoGoal, ""});
}

}  // namespace bench
