// The kept frame against painting straight onto the screen: every situation
// of the screenshot tool at window sizes that scale by 1 or 2 and letterbox,
// and every frame of a seeded storm through the real frame loop (resizes
// through scales of 1, 2 and 3, fullscreen, a build coming and going), must
// give the same screen byte for byte; after a lost or reset render target, or a window event
// asking for it, the whole frame is painted again. Each on the software
// renderer and on Mesa's two OpenGL renderers, which draw a render target
// the other way up from the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"
#include "ui/draw.h"

namespace {

std::string screenshotTool() {
  const std::string launcher = LAUNCHER_EXE;
  return launcher.substr(0, launcher.rfind('/') + 1) + "screenshot";
}

// The whole output as the renderer holds it before presenting, letterbox
// included, in its own pixel format, one row after the other without padding.
struct Screen {
  int w = 0, h = 0;
  SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN;
  std::vector<uint8_t> bytes;
  bool operator==(const Screen&) const = default;
};

Screen readScreen(SDL_Renderer* renderer) {
  Screen screen;
  // Read through the logical presentation, SDL would give the 640 x 400
  // area alone; the viewport is set again for SDL 3.2 to take the change.
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
  SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_SetRenderViewport(renderer, nullptr);
  SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
  SDL_SetRenderLogicalPresentation(renderer, w, h, mode);
  SDL_SetRenderViewport(renderer, nullptr);
  if (!surface) return screen;
  screen.w = surface->w;
  screen.h = surface->h;
  screen.format = surface->format;
  const size_t row = static_cast<size_t>(surface->w) * SDL_BYTESPERPIXEL(surface->format);
  screen.bytes.resize(row * static_cast<size_t>(surface->h));
  for (int y = 0; y < surface->h; ++y)
    std::memcpy(&screen.bytes[row * static_cast<size_t>(y)],
                static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch, row);
  SDL_DestroySurface(surface);
  return screen;
}

// Where two screens first differ, for the failure message.
std::string firstDifference(const Screen& a, const Screen& b) {
  std::ostringstream out;
  if (a.w != b.w || a.h != b.h || a.format != b.format) {
    out << a.w << "x" << a.h << " against " << b.w << "x" << b.h;
    return out.str();
  }
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (a.bytes[i] != b.bytes[i]) {
      const size_t pixel = i / SDL_BYTESPERPIXEL(a.format);
      out << "pixel (" << pixel % static_cast<size_t>(a.w) << ", " << pixel / static_cast<size_t>(a.w) << ") of "
          << a.w << "x" << a.h;
      return out.str();
    }
  }
  return "nothing";
}

// The screen as the frame loop leaves it before presenting, against the same
// frame painted straight onto the screen at the same moment. False when the
// screen cannot be read back: while a window's surface has not caught up
// with a resize, SDL reads the new size from the old surface and refuses.
bool sameBothWays(LauncherState& state, uint64_t now, const std::string& where) {
  composeFrame(state, now);
  const Screen kept = readScreen(state.renderer);
  paintFrame(state, now);
  const Screen direct = readScreen(state.renderer);
  if (kept.w == 0 && direct.w == 0) return false;
  EXPECT_TRUE(kept == direct) << where << ": first differs at " << firstDifference(kept, direct);
  return true;
}

// A build that prints a line now and then and ends by itself.
const char* const kBuildScript = R"(i=0
while [ $i -lt 6 ]; do
  i=$((i + 1))
  echo "[$i/6] Recompiling overlay $i"
  sleep 0.15
done
)";

struct Root {
  test::ScriptRoot dir;
  Root() {
    test::makeDirs(dir / "private");
    dir.buildScript(kBuildScript);
    dir.buildScript(kBuildScript, "build_steamdeck.sh");
    test::writeFile(dir / "Disc 2.iso", "image");
    test::writeFile(dir / "tools/launcher-background.png",
                    test::readFile(std::string(LAUNCHER_SOURCE_DIR) + "/demo/tools/launcher-background.png"));
  }
};

SDL_Event windowEvent(SDL_EventType type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

// Where the frames are drawn: SDL's software renderer on the offscreen
// driver, as in the rest of the suite, and on an X server the software
// renderer and Mesa's OpenGL and OpenGL ES renderers.
struct Drawer {
  const char* name;
  const char* renderDriver;
  bool xServer;
};
constexpr Drawer kDrawers[] = {
    {"software", "software", false},
    {"software_x11", "software", true},
    {"opengl", "opengl", true},
    {"opengles2", "opengles2", true},
};

// Window sizes at which a 1.5-scale text's edges fall on pixel centres
// (a scale of 1 or 3) or not (2), with and without a letterbox: the storm
// goes through all of them, the screenshot situations through the first five
// (a picture at each size costs its PNG's encoding).
constexpr SDL_Point kSizes[] = {{900, 600}, {1000, 700}, {700, 450},   {640, 400},  {1280, 800},
                                {641, 401}, {600, 380},  {1920, 1080}, {700, 1200}, {1920, 1200}};
constexpr size_t kScreenshotSizes = 5;

// SDL in this process, and the programs the test starts, on the drawer's
// renderer; an X server of its own where it needs one.
class KeptFrame : public ::testing::TestWithParam<Drawer> {
 protected:
  void SetUp() override {
    const Drawer& drawer = GetParam();
    if (std::string(drawer.renderDriver) != "software" && !test::kOpenGlDraws) GTEST_SKIP() << test::kNoOpenGlHere;
    childEnv = {std::string("SDL_RENDER_DRIVER=") + drawer.renderDriver};
    if (drawer.xServer) {
      xServer = std::make_unique<test::Xvfb>("1920x1080x24");
      ASSERT_FALSE(xServer->display.empty());
      childEnv.push_back("SDL_VIDEO_DRIVER=x11");
      childEnv.push_back("DISPLAY=" + xServer->display);
    }
    for (const std::string& entry : childEnv) {
      const size_t eq = entry.find('=');
      env.push_back(std::make_unique<test::ScopedEnv>(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1));
    }
  }
  // The launcher started in-process, on the drawer's renderer.
  static void expectRenderer(test::InProcessLauncher& app) {
    ASSERT_EQ(app.startStatus, kKeepRunning);
    ASSERT_STREQ(SDL_GetRendererName(app.state().renderer), GetParam().renderDriver);
  }
  std::unique_ptr<test::Xvfb> xServer;
  std::vector<std::unique_ptr<test::ScopedEnv>> env;
  std::vector<std::string> childEnv;
};

std::string drawerName(const ::testing::TestParamInfo<Drawer>& info) { return info.param.name; }
void PrintTo(const Drawer& drawer, std::ostream* out) { *out << drawer.name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Renderers, KeptFrame, ::testing::ValuesIn(kDrawers), drawerName);

TEST_P(KeptFrame, EveryScreenshotSituationIsTheSameAsPaintedStraight) {
  test::TempDir dir;
  const std::string picture = std::string(LAUNCHER_SOURCE_DIR) + "/demo/tools/launcher-background.png";
  std::vector<std::string> sizeNames;
  std::string sizes;
  for (size_t i = 0; i < kScreenshotSizes; ++i) {
    sizeNames.push_back(std::to_string(kSizes[i].x) + "x" + std::to_string(kSizes[i].y));
    sizes += (sizes.empty() ? "" : ",") + sizeNames.back();
  }
  for (const bool withPicture : {true, false}) {
    SCOPED_TRACE(withPicture ? "with the background picture" : "without a picture");
    const std::string straight = dir / (withPicture ? "straight" : "straight-flat");
    const std::string kept = dir / (withPicture ? "kept" : "kept-flat");
    std::vector<std::string> extra = {"--window", sizes};
    if (withPicture) extra.insert(extra.end(), {"--background", picture});
    std::vector<std::string> argv = {screenshotTool(), "--all", straight};
    argv.insert(argv.end(), extra.begin(), extra.end());
    test::RunResult run = test::runProgram(argv, childEnv);
    ASSERT_EQ(run.status, 0) << run.err;
    argv = {screenshotTool(), "--all", kept, "--kept-frame"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    run = test::runProgram(argv, childEnv);
    ASSERT_EQ(run.status, 0) << run.err;

    const test::RunResult list = test::runProgram({screenshotTool(), "--list"});
    std::istringstream names(list.out);
    int compared = 0;
    for (std::string line; std::getline(names, line);) {
      const std::string name = line.substr(0, line.find(' '));
      for (const std::string& size : sizeNames) {
        const std::string file = name + "-" + size + ".png";
        const std::string a = test::readFile(straight + "/" + file);
        ASSERT_FALSE(a.empty()) << file;
        EXPECT_TRUE(a == test::readFile(kept + "/" + file)) << file << " differs";
        ++compared;
      }
    }
    EXPECT_GE(compared, 12 * static_cast<int>(kScreenshotSizes));
  }
}

// Keys, the mouse and the wheel anywhere, exposures, target resets and a
// build whose log changes, every window size in turn, and fullscreen: after
// every frame of the real loop, the kept frame copied to the screen must be
// what painting the same frame straight onto the screen gives.
TEST_P(KeptFrame, EveryFrameOfAStormIsTheSameAsPaintedStraight) {
  Root root;
  std::mt19937 rng(20261221u);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const SDL_Keycode keys[] = {SDLK_TAB, SDLK_DOWN, SDLK_UP,        SDLK_LEFT,   SDLK_RIGHT, SDLK_Q,
                              SDLK_E,   SDLK_SPACE, SDLK_BACKSPACE, SDLK_RETURN, SDLK_F11,   SDLK_X};
  constexpr int kFrames = 400;
  int frames = 0, compared = 0, launchers = 0, resized = 0;
  while (frames < kFrames) {
    test::InProcessLauncher app(root.dir.path);
    expectRenderer(app);
    if (HasFatalFailure()) return;
    ++launchers;
    LauncherState& state = app.state();
    state.discPath = root.dir / "Disc 2.iso";
    bool running = true;
    while (running && frames < kFrames) {
      std::string what;
      const int kind = below(20);
      if (kind < 8) {
        SDL_Keycode key = keys[below(static_cast<int>(std::size(keys)))];
        // Activating Start Game would hand over to the game: stay in the launcher.
        const bool onStart = state.page == 0 && state.selectedRow == 0;
        if ((key == SDLK_RETURN || key == SDLK_SPACE) && onStart) key = SDLK_DOWN;
        app.key(key);
        what = "key " + std::to_string(key);
      } else if (kind < 13) {
        const float x = static_cast<float>(below(1400)) - 60, y = static_cast<float>(below(900)) - 50;
        app.mouseMove(x, y);
        what = "mouse at " + std::to_string(x) + ", " + std::to_string(y);
      } else if (kind < 15) {
        SDL_Event wheel{};
        wheel.type = SDL_EVENT_MOUSE_WHEEL;
        wheel.wheel.y = below(2) ? 1.0f : -1.0f;
        app.push(wheel);
        what = "wheel";
      } else if (kind < 17) {
        const SDL_Point size = kSizes[static_cast<size_t>(resized) % std::size(kSizes)];
        SDL_SetWindowSize(state.window, size.x, size.y);
        SDL_SyncWindow(state.window);
        ++resized;
        what = "window " + std::to_string(size.x) + "x" + std::to_string(size.y);
      } else if (kind < 18) {
        app.push(windowEvent(below(2) ? SDL_EVENT_WINDOW_EXPOSED : SDL_EVENT_RENDER_TARGETS_RESET));
        what = "repaint asked";
      } else if (kind < 19 && !state.buildProcess) {
        state.page = 0;
        state.rowsFocused = true;
        state.selectedRow = 2;  // Build Game
        app.key(SDLK_RETURN);
        what = "build";
      } else {
        what = "nothing";
      }
      running = app.frame();
      ++frames;
      if (!running) break;
      int w = 0, h = 0;
      SDL_GetRenderOutputSize(state.renderer, &w, &h);
      std::ostringstream where;
      where << "frame " << frames << " after " << what << " (page " << state.page << ", " << w << "x" << h
            << ")";
      if (sameBothWays(state, SDL_GetTicks(), where.str())) ++compared;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(compared, kFrames * 9 / 10);
  EXPECT_GE(resized, 2 * static_cast<int>(std::size(kSizes)));  // every size, twice
  std::printf("kept frame storm: %d frames (%d compared) in %d launchers, %d resizes\n", frames, compared,
              launchers, resized);
}

// What the kept frame holds is lost (a device reset, a target reset) or gone:
// the next frame paints it whole again rather than copying what is left.
TEST_P(KeptFrame, AFrameAfterALostTargetIsPaintedWhole) {
  Root root;
  struct Case {
    const char* name;
    SDL_EventType event;  // 0: the target is destroyed instead
  } cases[] = {
      {"render targets reset", SDL_EVENT_RENDER_TARGETS_RESET},
      {"render device reset", SDL_EVENT_RENDER_DEVICE_RESET},
      {"window exposed", SDL_EVENT_WINDOW_EXPOSED},
      {"pixel size changed", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED},
      {"target destroyed", static_cast<SDL_EventType>(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::InProcessLauncher app(root.dir.path);
    expectRenderer(app);
    if (HasFatalFailure()) return;
    LauncherState& state = app.state();
    // The first frame is painted straight, the second fills the kept frame.
    ASSERT_TRUE(app.frame());
    ASSERT_TRUE(app.frame());
    ASSERT_NE(state.keptFrame, nullptr);
    // The target's contents lost as a reset loses them: painted over.
    SDL_SetRenderTarget(state.renderer, state.keptFrame);
    SDL_SetRenderDrawColor(state.renderer, 255, 0, 255, 255);
    SDL_RenderClear(state.renderer);
    SDL_SetRenderTarget(state.renderer, nullptr);
    if (c.event) {
      app.push(windowEvent(c.event));
    } else {
      SDL_DestroyTexture(state.keptFrame);
      state.keptFrame = nullptr;
    }
    // The frame after it is painted straight; the first steady frame after
    // that must fill the kept frame again rather than copy what is left.
    ASSERT_TRUE(app.frame());
    EXPECT_TRUE(sameBothWays(state, SDL_GetTicks(), c.name));
  }
}

// Where no kept frame could be made at the window's size, every frame is
// painted straight onto the screen; at another size it is made again.
TEST_P(KeptFrame, WithoutAKeptFrameFramesArePaintedStraight) {
  Root root;
  test::InProcessLauncher app(root.dir.path);
  expectRenderer(app);
  if (HasFatalFailure()) return;
  LauncherState& state = app.state();
  int w = 0, h = 0;
  SDL_GetRenderOutputSize(state.renderer, &w, &h);
  releaseKeptFrame(state);
  state.keptFrameRefused = {w, h};  // as a failed SDL_CreateTexture leaves it
  for (int i = 0; i < 3; ++i) {
    app.mouseMove(2 * 60, 2 * static_cast<float>(50 + 30 * i));
    ASSERT_TRUE(app.frame());
    EXPECT_TRUE(sameBothWays(state, SDL_GetTicks(), "frame " + std::to_string(i)));
    EXPECT_EQ(state.keptFrame, nullptr);
  }
  SDL_SetWindowSize(state.window, 1000, 700);
  SDL_SyncWindow(state.window);
  // The frame at the new size is painted straight; the one that repeats it
  // makes the target.
  ASSERT_TRUE(app.frame());
  ASSERT_TRUE(app.frame());
  EXPECT_NE(state.keptFrame, nullptr);
  EXPECT_TRUE(sameBothWays(state, SDL_GetTicks(), "at 1000x700"));
}

// Marks what the kept frame holds, so that a copy of it shows on the screen.
void markKeptFrame(LauncherState& state) {
  SDL_SetRenderTarget(state.renderer, state.keptFrame);
  SDL_SetRenderDrawColor(state.renderer, 255, 0, 255, 255);
  SDL_RenderClear(state.renderer);
  SDL_SetRenderTarget(state.renderer, nullptr);
}
constexpr uint32_t kMarked = 0xFF00FFFFu;

// Without a window event the unchanged frame is copied, not painted: what the
// kept frame holds is what the screen shows. A frame that changes is painted
// straight onto the screen and leaves the kept frame alone, so that it costs
// no more than painting it; the first frame that repeats it fills the kept
// frame, and the ones after that copy it.
TEST_P(KeptFrame, AChangedFrameIsPaintedStraightAndTheNextSteadyOneKept) {
  Root root;
  test::InProcessLauncher app(root.dir.path);
  expectRenderer(app);
  if (HasFatalFailure()) return;
  LauncherState& state = app.state();
  ASSERT_TRUE(app.frame());
  ASSERT_TRUE(app.frame());
  ASSERT_NE(state.keptFrame, nullptr);
  markKeptFrame(state);
  composeFrame(state, SDL_GetTicks());
  EXPECT_EQ(test::readLogicalPixels(state.renderer).at(320, 200), kMarked) << "steady frame not copied";

  // The mouse over another page's entry changes the frame.
  app.mouseMove(2 * 60, 2 * 81);
  ASSERT_TRUE(app.frame());
  const SDL_Rect rect{0, 0, 1, 1};
  SDL_SetRenderTarget(state.renderer, state.keptFrame);
  SDL_Surface* kept = SDL_RenderReadPixels(state.renderer, &rect);
  SDL_SetRenderTarget(state.renderer, nullptr);
  ASSERT_NE(kept, nullptr);
  uint8_t r = 0, g = 0, b = 0, a = 0;
  SDL_ReadSurfacePixel(kept, 0, 0, &r, &g, &b, &a);
  SDL_DestroySurface(kept);
  EXPECT_EQ((uint32_t{r} << 24) | (uint32_t{g} << 16) | (uint32_t{b} << 8) | a, kMarked)
      << "the changed frame was painted into the kept frame";

  // The first steady frame after the change fills the kept frame, the next copies it.
  EXPECT_TRUE(sameBothWays(state, SDL_GetTicks(), "first steady frame after the mouse moved"));
  EXPECT_TRUE(sameBothWays(state, SDL_GetTicks(), "second steady frame after the mouse moved"));
}

// A window that opens at another size than the launcher asks for (fullscreen
// in Steam mode, on a display that is no whole multiple of the screen: the
// offscreen driver's 1024 x 768) shows its first frame letterboxed like every
// later one.
TEST(FirstFrame, AFullscreenWindowIsLetterboxedFromItsFirstFrame) {
  Root root;
  test::ScopedEnv steam("SteamDeck", "1");
  test::InProcessLauncher app(root.dir.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  int w = 0, h = 0;
  SDL_GetRenderOutputSize(state.renderer, &w, &h);
  ASSERT_TRUE(w != 1280 || h != 800) << "the window opened at the size asked for";
  composeFrame(state, 0);
  const Screen first = readScreen(state.renderer);
  SDL_RenderPresent(state.renderer);
  paintFrame(state, 0);
  const Screen next = readScreen(state.renderer);
  ASSERT_GT(first.w, 0);
  EXPECT_TRUE(first == next) << w << "x" << h << ": first differs at " << firstDifference(first, next);
}
