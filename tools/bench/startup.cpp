// Start-up and memory: the time from process start to the first presented
// frame, split into start-up and that frame's painting, and peak resident
// memory after a few frames of every page at 60 Hz, each against the bare
// program beside the bench (bench_bare), in fresh processes run after run in
// turn, under the offscreen driver and on the bench's Xvfb.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/bench/bench.h"
#include "ui/pages.h"

namespace bench {

namespace {

constexpr long long kRefreshNs = 16666667;  // one refresh at 60 Hz

// Sleeps to the next 60 Hz tick after `since`, as vsync would wait: where a
// driver cannot pace frames (OpenGL on the offscreen driver), memory would
// otherwise grow with the number of frames drawn, whatever draws them.
void paceFrom(long long since) {
  const long long left = since + kRefreshNs - wallNs();
  if (left > 0) SDL_DelayPrecise(static_cast<Uint64>(left));
}

// First frame and peak memory of the launcher against the bare program that
// shows the same picture, one fill and one text, run after run in turn.
void firstFrameRows(const Options& o, const std::string& root, const std::string& driver,
                    std::vector<std::string> env, std::vector<Row>& rows) {
  const std::string self = selfPath();
  const std::string bare = besideBench("bench_bare");
  const std::string picture = root + kBackgroundFile2;
  constexpr int kFramesAfter = 20;  // a few frames of every page before memory is read
  env = childEnv(env);
  std::vector<double> launcherMs, bareMs, ratios, launcherKib, bareKib, extraKib;
  std::vector<double> launcherReady, bareReady, readyRatios, launcherDraw, bareDraw;
  std::string renderer;
  for (int run = -1; run < o.runs; ++run) {  // run -1 warms the caches and writes the settings
    const ChildRun a = runChild({self, "first-frame", root, std::to_string(kFramesAfter)}, env);
    const ChildRun b = runChild({bare, "--picture", picture, std::to_string(kFramesAfter)}, env);
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "bench: first frame under %s: the launcher exited %d, the bare program %d\n",
                   driver.c_str(), a.status, b.status);
      return;
    }
    if (run < 0) continue;
    const double l = number(a.out, "first_frame_ns") - static_cast<double>(a.startedNs);
    const double f = number(b.out, "first_frame_ns") - static_cast<double>(b.startedNs);
    launcherMs.push_back(l);
    bareMs.push_back(f);
    ratios.push_back(l / f);
    const double lr = number(a.out, "ready_ns") - static_cast<double>(a.startedNs);
    const double fr = number(b.out, "ready_ns") - static_cast<double>(b.startedNs);
    launcherReady.push_back(lr);
    bareReady.push_back(fr);
    readyRatios.push_back(lr / fr);
    launcherDraw.push_back(l - lr);
    bareDraw.push_back(f - fr);
    launcherKib.push_back(number(a.out, "peak_kib"));
    bareKib.push_back(number(b.out, "peak_kib"));
    extraKib.push_back(launcherKib.back() - bareKib.back());
    // Both renderers when they differ. Appended, not "/" + name: in a build
    // with optimisation g++ 12 warns falsely of an overlapping copy there.
    renderer = field(a.out, "renderer");
    const std::string bareRenderer = field(b.out, "renderer");
    if (bareRenderer != renderer) renderer.append("/").append(bareRenderer);
  }
  const Spread ratio = spreadOf(ratios);
  rows.push_back({"First frame, " + driver + " (" + renderer + "), median of " + std::to_string(o.runs) +
                      ", against bench_bare (the window, picture, one fill and one text, presented once)",
                  ms(median(launcherMs)), ms(median(bareMs)), times(ratio), "<= 1.20x",
                  judge(ratio, 1.2)});
  // Where the time goes: start-up up to the first frame, then that frame.
  const Spread ready = spreadOf(readyRatios);
  rows.push_back({"  of which start-up before the first frame", ms(median(launcherReady)), ms(median(bareReady)),
                  times(ready), "", kNoGoal});
  rows.push_back({"  of which painting and presenting the first frame", ms(median(launcherDraw)),
                  ms(median(bareDraw)), "", "", kNoGoal});
  const Spread extra = spreadOf(extraKib);
  char more[64];
  std::snprintf(more, sizeof more, "+%.1f MiB (%.1f-%.1f)", extra.median / 1024, extra.lo / 1024, extra.hi / 1024);
  rows.push_back({"Peak resident memory (VmHWM), " + driver + " (" + renderer + "), 60 Hz, against bench_bare",
                  format("%.1f MiB", median(launcherKib) / 1024), format("%.1f MiB", median(bareKib) / 1024), more,
                  "<= +10 MiB", judge(extra, 10 * 1024)});
}

}  // namespace

// mode first-frame: process start to the first presented frame, then peak
// memory after a few frames of every page at 60 Hz
int firstFrameMode(const std::string& root, int frames) {
  RealLauncher app(root);
  if (!app.running) return 1;
  const long long ready = wallNs();  // start-up done, before the first frame
  // With the software renderer SDL simulates vsync by sleeping to the next
  // 60 Hz tick after the present; the bare program presents without vsync,
  // so both are timed on the present itself.
  setVSync(app.state(), app.launcher.loop, false);
  app.frame();
  const long long firstFrame = wallNs();
  for (int i = 0; i < frames; ++i) {
    if (i > 0 && i % (frames / kPageCount + 1) == 0) switchPage(app.state(), 1);
    const long long start = wallNs();
    app.frame();
    paceFrom(start);
  }
  std::printf("first_frame_ns=%lld ready_ns=%lld peak_kib=%ld renderer=%s\n", firstFrame, ready,
              peakResidentKib(), SDL_GetRendererName(app.state().renderer));
  return 0;
}

void startUpRows(const Options& o, const std::string& installation, std::vector<Row>& rows) {
  // Each driver with the renderer SDL picks for it (OpenGL through Mesa where
  // it is installed) and with the software renderer.
  std::vector<std::pair<std::string, std::vector<std::string>>> drivers = {
      {"offscreen", {"SDL_VIDEO_DRIVER=offscreen"}}};
  if (!o.xvfb.empty()) drivers.push_back({"Xvfb", {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + o.xvfb}});
  for (const auto& [driver, env] : drivers) {
    std::fprintf(stderr, "bench: first frame and memory, %s...\n", driver.c_str());
    firstFrameRows(o, installation, driver, env, rows);
    std::vector<std::string> software = env;
    software.insert(software.end(), {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"});
    firstFrameRows(o, installation, driver, software, rows);
  }
}

}  // namespace bench
