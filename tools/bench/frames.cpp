// Frames: CPU per frame of the real frame loop on each page and during a
// running build, against clearing and presenting alone (and beside clearing,
// drawing the picture and presenting) on the same software renderer with
// vsync off; a frame that changes against the same frames painted straight
// onto the screen; and the heap allocations of the steady frames, counted by
// the bench's own malloc. Measured in a child of the bench (mode frames).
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

// mode frames: CPU per frame on each page and during a build, against
// clearing and presenting alone and against clearing, drawing the picture
// and presenting, on the same renderer, interleaved in blocks

void clearAndPresent(SDL_Renderer* renderer) {
  SDL_SetRenderDrawColor(renderer, 14, 16, 24, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

void clearPictureAndPresent(SDL_Renderer* renderer, SDL_Texture* picture) {
  SDL_SetRenderDrawColor(renderer, 14, 16, 24, 255);
  SDL_RenderClear(renderer);
  SDL_RenderTexture(renderer, picture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

// CPU per frame of each contender, block after block in turn, so that a
// change of the machine's load falls on all of them alike.
struct Blocks {
  std::vector<std::vector<double>> ns;  // [contender][block]
  long allocations = 0;                 // in the first contender's frames
};

template <class... Frame>
Blocks interleave(int blocks, int framesPerBlock, Frame... frame) {
  Blocks out;
  out.ns.resize(sizeof...(frame));
  for (int b = 0; b < blocks; ++b) {
    size_t who = 0;
    auto run = [&](auto& one) {
      const long before = gAllocations.load();
      const long long t = cpuNs();
      for (int i = 0; i < framesPerBlock; ++i) one();
      const long long spent = cpuNs() - t;
      if (who == 0) out.allocations += gAllocations.load() - before;
      out.ns[who++].push_back(static_cast<double>(spent) / framesPerBlock);
    };
    (run(frame), ...);
  }
  return out;
}

// Median and quartiles of a contender's time over another's, block by block.
std::string ratioLine(const std::vector<double>& a, const std::vector<double>& b, const std::string& prefix = "") {
  const Spread r = ratioSpread(a, b);
  char line[128];
  std::snprintf(line, sizeof line, "%sratio=%.4f %slo=%.4f %shi=%.4f", prefix.c_str(), r.median, prefix.c_str(),
                r.lo, prefix.c_str(), r.hi);
  return line;
}

constexpr int kBlocks = 25, kFramesPerBlock = 20;

void steadyFrames(RealLauncher& app, const char* page) {
  for (int i = 0; i < 30; ++i) app.frame();  // warm: textures, scratch strings, caches
  SDL_Renderer* renderer = app.state().renderer;
  SDL_Texture* picture = app.state().background;
  const Blocks b = interleave(
      kBlocks, kFramesPerBlock, [&] { app.frame(); }, [&] { clearAndPresent(renderer); },
      [&] { clearPictureAndPresent(renderer, picture); });
  std::printf("frame page=%s launcher_ns=%.0f floor_ns=%.0f picture_ns=%.0f %s %s allocations=%ld frames=%d\n",
              page, median(b.ns[0]), median(b.ns[1]), median(b.ns[2]), ratioLine(b.ns[0], b.ns[1]).c_str(),
              ratioLine(b.ns[2], b.ns[1], "picture_").c_str(), kCountsAllocations ? b.allocations : -1,
              kBlocks * kFramesPerBlock);
}

}  // namespace

int framesMode(const std::string& root) {
  RealLauncher app(root);
  if (!app.running) return 1;
  setVSync(app.state(), app.launcher.loop, false);
  settleUpdateCheck(app);
  for (int32_t page = 0; page < kPageCount; ++page) {
    steadyFrames(app, pageDef(page).name);
    switchPage(app.state(), 1);
  }
  // A running build on the Game page: the demo's build script, its log
  // read every 500 ms by the real pollBuild.
  startBuild(app.state(), SDL_GetTicks());
  if (!app.state().buildProcess) return 1;
  steadyFrames(app, "build");
  std::printf("build progress=%d\n", app.state().buildProgress.rfind("BUILDING ", 0) == 0);
  stopBuild(app.state());
  return 0;
}

void frameRows(const std::string& installation, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: frames...\n");
  std::vector<std::string> env = kSoftware;
  env.push_back("DEMO_BUILD_SECONDS=600");
  const ChildRun frames = runChild({selfPath(), "frames", installation}, childEnv(env));
  if (frames.status != 0) std::fprintf(stderr, "bench: the frames child exited %d\n", frames.status);
  double allocations = 0, measuredFrames = 0;
  bool allCounted = true;
  size_t from = 0;
  std::string pictureLine;
  while ((from = frames.out.find("frame page=", from)) != std::string::npos) {
    const std::string line = frames.out.substr(from, frames.out.find('\n', from) - from);
    from += line.size();
    const Spread r = ratioField(line);
    const std::string page = field(line, "page");
    rows.push_back({"Frame CPU, " + (page == "build" ? std::string("Game page, build running") : page + " page") +
                        ", steady",
                    us(number(line, "launcher_ns")), us(number(line, "floor_ns")), times(r), "<= 1.50x",
                    verdict(true, r.median <= 1.5)});
    allCounted = allCounted && number(line, "allocations") >= 0;
    allocations += number(line, "allocations");
    measuredFrames += number(line, "frames");
    if (pictureLine.empty()) pictureLine = line;
  }
  if (!pictureLine.empty()) {
    rows.push_back({"Frame CPU floor: clear + picture + present (Game page's blocks)",
                    us(number(pictureLine, "picture_ns")), us(number(pictureLine, "floor_ns")),
                    times(ratioField(pictureLine, "picture_")), "", ""});
  }
  rows.push_back({"Heap allocations in " + format("%.0f", measuredFrames) + " steady frames (all of the above)",
                  allCounted ? format("%.0f", allocations) : "n/a", "0", "", "0",
                  verdict(measuredFrames > 0 && allCounted, allocations == 0)});
}

}  // namespace bench
