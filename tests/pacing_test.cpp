// Frame pacing: where presents wait for the display nothing else waits; where
// they do not (SDL's offscreen driver with OpenGL), the loop waits itself
// until each frame's deadline, and the real launcher there keeps its memory
// flat and quits at once; a loop that turned vsync off is never slowed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/pacing.h"
#include "tests/support.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t k60Hz = 16666667, k120Hz = 8333333;

// Passes of the loop on a made-up clock, as runFrame makes them: each works
// for its time and presents; a present that waits for the display ends at
// the next refresh; the loop's own waits end a little late, as sleeps do.
struct Simulated {
  bool vsync = true;
  bool presentWaits = false;
  uint64_t refresh = k60Hz;
  std::vector<uint64_t> work;  // per pass
  int vsyncOffFrom = -1;       // the pass from which vsync is turned off
};
struct Outcome {
  std::vector<uint64_t> starts;
  uint64_t waits = 0;
  bool selfPaced = false;
};

Outcome simulate(const Simulated& run) {
  constexpr uint64_t kOversleep = 100000;  // 0.1 ms
  FramePacing pacing;
  pacing.vsync = run.vsync;
  Outcome out;
  uint64_t now = 5000 * kMs;
  for (size_t i = 0; i < run.work.size(); ++i) {
    if (static_cast<int>(i) == run.vsyncOffFrom) pacing.vsync = false;
    startPass(pacing, now);
    out.starts.push_back(now);
    now += run.work[i];
    if (run.presentWaits) now = (now / run.refresh + 1) * run.refresh;
    const uint64_t deadline = paceAfterPresent(pacing, run.refresh, now);
    if (deadline > now) now = deadline + kOversleep;
  }
  out.waits = pacing.waits;
  out.selfPaced = pacing.selfPaced;
  return out;
}

std::vector<uint64_t> passesOf(uint64_t each, size_t count) { return std::vector<uint64_t>(count, each); }

std::string launcherRoot(const test::TempDir& dir) {
  const std::string root = dir / "root";
  test::copyDemoRoot(root);
  test::makeDirs(root + "/private");
  return root;
}

// The real launcher on the offscreen driver with Mesa's OpenGL, whose
// presents swap an EGL pbuffer and wait for nothing.
test::Spawned startOnOffscreenOpenGl(const std::string& root) {
  test::Spawned launcher = test::spawnProgram(
      {LAUNCHER_EXE, root}, {"SDL_VIDEO_DRIVER=offscreen", "SDL_RENDER_DRIVER=opengl"});
  EXPECT_TRUE(test::waitForSignalHandler(launcher.pid, SIGTERM, 60)) << launcher.err();
  return launcher;
}

long residentMib(pid_t pid) {
  const std::string status = test::readFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6)) / 1024;
}

// A pass whose frame differs from the last (the mouse over the other of two
// rows): an unchanged one would not be drawn, and pacing is for drawn frames.
bool changingPass(test::InProcessLauncher& app) {
  static bool upper = false;
  upper = !upper;
  app.mouseMove(2 * 300, 2 * (upper ? 200.0f : 230.0f));
  return app.frame() && app.loop().presented;
}

// SIGTERM, as a session ends the launcher: a quit, ended within a second.
void expectQuickQuit(test::Spawned& launcher) {
  const uint64_t asked = SDL_GetTicks();
  ASSERT_EQ(kill(launcher.pid, SIGTERM), 0);
  int status = -1;
  const bool ended = test::waitUntil([&] { return test::programEnded(launcher, &status); }, 30);
  const uint64_t took = SDL_GetTicks() - asked;
  ASSERT_TRUE(ended) << "still running 30 s after SIGTERM";
  EXPECT_EQ(status, 1) << launcher.err();
  EXPECT_LE(took, 1000u) << "the quit took " << took << " ms";
}

}  // namespace

TEST(FramePacing, PassesAreSpacedOneRefreshApartOnlyWhereNothingElseWaits) {
  struct Case {
    const char* name;
    Simulated run;
    uint64_t spacing;   // between the starts of passes 10 and on
    bool waits;         // whether the loop paces itself
  } cases[] = {
      {"presents wait for a 60 Hz display", {true, true, k60Hz, passesOf(1 * kMs, 60)}, k60Hz, false},
      {"presents wait, the passes' work is most of a refresh", {true, true, k60Hz, passesOf(14 * kMs, 60)}, k60Hz,
       false},
      {"presents do not wait: 60 Hz", {true, false, k60Hz, passesOf(1 * kMs, 60)}, k60Hz, true},
      {"presents do not wait: 120 Hz", {true, false, k120Hz, passesOf(1 * kMs, 60)}, k120Hz, true},
      {"vsync turned off: unpaced", {false, false, k60Hz, passesOf(1 * kMs, 60)}, 1 * kMs, false},
      {"a display that says 1 Hz is paced at 60", {true, false, 1000 * kMs, passesOf(1 * kMs, 60)}, k60Hz, true},
      {"a display that says 0 Hz is paced at 60", {true, false, 0, passesOf(1 * kMs, 60)}, k60Hz, true},
      {"passes longer than a refresh: nothing to wait for", {true, false, k60Hz, passesOf(20 * kMs, 60)},
       20 * kMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = simulate(c.run);
    EXPECT_EQ(out.selfPaced, c.waits);
    EXPECT_EQ(out.waits > 0, c.waits) << out.waits << " waits";
    // The cadence holds to the deadline: sleeping late does not add up.
    const uint64_t span = out.starts.back() - out.starts[10];
    const uint64_t expected = c.spacing * (out.starts.size() - 11);
    EXPECT_NEAR(static_cast<double>(span), static_cast<double>(expected), 0.2 * kMs);
  }
}

TEST(FramePacing, ALatePassIsNotMadeUpForAndVsyncOffStopsTheWaiting) {
  Simulated run{true, false, k60Hz, passesOf(1 * kMs, 60)};
  run.work[30] = 50 * kMs;
  Outcome out = simulate(run);
  EXPECT_TRUE(out.selfPaced);
  // The pass after the late one starts at once; none comes sooner than a
  // refresh after the one before, as a deadline caught up would make them.
  EXPECT_LT(out.starts[31] - out.starts[30], 50 * kMs + kMs);
  for (size_t i = 32; i < out.starts.size(); ++i)
    EXPECT_GE(out.starts[i] - out.starts[i - 1], k60Hz) << "pass " << i;

  run.work[30] = 1 * kMs;
  run.vsyncOffFrom = 40;
  out = simulate(run);
  EXPECT_FALSE(out.selfPaced);
  for (size_t i = 41; i < out.starts.size(); ++i) EXPECT_EQ(out.starts[i] - out.starts[i - 1], 1 * kMs);
}

// The software renderer simulates vsync at 60 Hz: every pass of the real
// loop then lasts a refresh, and the loop's own wait is never used.
TEST(FramePacing, WhereVsyncPacesTheLoopNeverWaits) {
  test::TempDir dir;
  test::InProcessLauncher app(launcherRoot(dir));
  ASSERT_EQ(app.startStatus, kKeepRunning);
  ASSERT_STREQ(SDL_GetRendererName(app.state().renderer), "software");
  setVSync(app.state(), app.loop(), true);
  constexpr int kPasses = 40;
  const uint64_t start = SDL_GetTicks();
  for (int i = 0; i < kPasses; ++i) ASSERT_TRUE(changingPass(app));
  const uint64_t took = SDL_GetTicks() - start;
  EXPECT_GE(took, kPasses * 16 * 8 / 10) << "vsync did not pace the passes";
  EXPECT_EQ(app.loop().pacing.waits, 0u);
  EXPECT_FALSE(app.loop().pacing.selfPaced);
}

// OpenGL on the offscreen driver presents without waiting: with vsync asked
// for, the real loop runs at 60 passes a second; with vsync off, as the
// tests and the bench run it, as fast as it can.
TEST(FramePacing, WherePresentsDoNotWaitTheLoopWaitsUntilEachDeadline) {
  if (!test::kOpenGlDraws) GTEST_SKIP() << test::kNoOpenGlHere;
  test::ScopedEnv driver("SDL_RENDER_DRIVER", "opengl");
  test::TempDir dir;
  test::InProcessLauncher app(launcherRoot(dir));
  ASSERT_EQ(app.startStatus, kKeepRunning);
  ASSERT_STREQ(SDL_GetRendererName(app.state().renderer), "opengl");

  setVSync(app.state(), app.loop(), true);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(changingPass(app));  // measured, then paced
  int passes = 0;
  uint64_t start = SDL_GetTicks();
  while (SDL_GetTicks() - start < 1000) {
    ASSERT_TRUE(changingPass(app));
    ++passes;
  }
  EXPECT_LE(passes, 62);
  EXPECT_GE(passes, 20);  // a loaded machine draws fewer
  EXPECT_TRUE(app.loop().pacing.selfPaced);

  setVSync(app.state(), app.loop(), false);
  constexpr int kUnpaced = 120;
  start = SDL_GetTicks();
  for (int i = 0; i < kUnpaced; ++i) ASSERT_TRUE(changingPass(app));
  EXPECT_LT(SDL_GetTicks() - start, kUnpaced * 16 / 2) << "a loop with vsync off was paced";
  EXPECT_FALSE(app.loop().pacing.selfPaced);
}

TEST(FramePacing, OnOffscreenOpenGlTheLauncherQuitsWithinASecond) {
  if (!test::kOpenGlDraws) GTEST_SKIP() << test::kNoOpenGlHere;
  test::TempDir dir;
  test::Spawned launcher = startOnOffscreenOpenGl(launcherRoot(dir));
  SDL_Delay(2000);
  expectQuickQuit(launcher);
}

TEST(FramePacing, OnOffscreenOpenGlTheLauncherHoldsItsMemoryFlatFor30Seconds) {
  if (!test::kOpenGlDraws) GTEST_SKIP() << test::kNoOpenGlHere;
  test::TempDir dir;
  test::Spawned launcher = startOnOffscreenOpenGl(launcherRoot(dir));
  SDL_Delay(1000);
  const long first = residentMib(launcher.pid);
  ASSERT_GT(first, 0);
  long most = first;
  for (int second = 0; second < 30; ++second) {
    SDL_Delay(1000);
    most = std::max(most, residentMib(launcher.pid));
  }
  EXPECT_LE(most - first, 12) << "VmRSS went from " << first << " MiB to " << most << " MiB";
  expectQuickQuit(launcher);
}
