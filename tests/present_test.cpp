// What the window shows against painting the frame now: every situation of
// the screenshot tool at window sizes that scale by 1 or 2 and letterbox, and
// after every pass of a seeded storm through the real frame loop (resizes
// through scales of 1, 2 and 3, fullscreen, a build coming and going), the
// window must show what painting the frame now gives, byte for byte, whether
// the pass drew or found nothing changed; an unchanged frame is not drawn
// again, and after a window or renderer event it is presented again. Each on
// the software renderer and on Mesa's two OpenGL renderers; on an X server
// the window's pixels are the server's.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tasks/nearby_search.h"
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
  SDL_Surface* surface = readWholeWindow(renderer);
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
  if (a.w == b.w && a.h == b.h && a.format == b.format) {
    for (size_t i = 0; i + 3 < a.bytes.size(); i += 4)
      if (std::memcmp(&a.bytes[i], &b.bytes[i], 4) != 0) {
        out << std::hex << (int)a.bytes[i] << "," << (int)a.bytes[i+1] << "," << (int)a.bytes[i+2] << " vs "
            << (int)b.bytes[i] << "," << (int)b.bytes[i+1] << "," << (int)b.bytes[i+2] << std::dec << " ";
        break;
      }
  }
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

// The window's own pixels, what the player sees: the X server's where the
// window is on one (once it has handled everything SDL sent), else the
// offscreen window's surface, which the software renderer presents into
// and which keeps the last picture.
Screen shownScreen(LauncherState& state, bool xServer, const std::string& display) {
  Screen screen;
  if (!xServer) {
    screen = readScreen(state.renderer);
  } else {
    const SDL_PropertiesID props = SDL_GetWindowProperties(state.window);
    test::syncX(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto id = SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    const test::Screenshot shot = test::windowPixels(display, std::to_string(id));
    screen.w = shot.w;
    screen.h = shot.h;
    screen.format = SDL_PIXELFORMAT_XRGB8888;
    screen.bytes.resize(shot.rgb.size() * 4);
    if (!screen.bytes.empty()) std::memcpy(screen.bytes.data(), shot.rgb.data(), screen.bytes.size());
    return screen;
  }
  return screen;
}

// In XRGB8888 with the unused byte cleared: X gives no alpha, only the
// colour counts.
Screen asXrgb(Screen screen) {
  if (screen.w == 0) return screen;
  if (screen.format != SDL_PIXELFORMAT_XRGB8888) {
    SDL_Surface* raw = SDL_CreateSurfaceFrom(screen.w, screen.h, screen.format, screen.bytes.data(),
                                             screen.w * SDL_BYTESPERPIXEL(screen.format));
    SDL_Surface* xrgb = raw ? SDL_ConvertSurface(raw, SDL_PIXELFORMAT_XRGB8888) : nullptr;
    Screen out;
    if (xrgb) {
      out.w = xrgb->w;
      out.h = xrgb->h;
      out.format = SDL_PIXELFORMAT_XRGB8888;
      const size_t row = static_cast<size_t>(out.w) * 4;
      out.bytes.resize(row * static_cast<size_t>(out.h));
      for (int y = 0; y < out.h; ++y)
        std::memcpy(&out.bytes[row * static_cast<size_t>(y)], static_cast<const uint8_t*>(xrgb->pixels) + y * xrgb->pitch,
                    row);
      SDL_DestroySurface(xrgb);
    }
    if (raw) SDL_DestroySurface(raw);
    screen = std::move(out);
  }
  for (size_t i = 3; i < screen.bytes.size(); i += 4) screen.bytes[i] = 0;
  return screen;
}

// The window shows what painting the frame of the last pass gives. False
// when either cannot be read: while a window's surface has not caught up
// with a resize, SDL reads the new size from the old surface and refuses.
bool showsPainted(LauncherState& state, const LoopState& loop, const std::string& display, const std::string& where) {
  const Screen shown = asXrgb(shownScreen(state, !display.empty(), display));
  paintFrame(state, loop.passTick);
  const Screen painted = asXrgb(readScreen(state.renderer));
  if (shown.w == 0 || painted.w == 0) return false;
  EXPECT_TRUE(shown == painted) << where << ": first differs at " << firstDifference(shown, painted);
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
class Presenting : public ::testing::TestWithParam<Drawer> {
 protected:
  void SetUp() override {
    const Drawer& drawer = GetParam();
    if (std::string(drawer.renderDriver) != "software" && !test::kOpenGlDraws) GTEST_SKIP() << test::kNoOpenGlHere;
    childEnv = {std::string("SDL_RENDER_DRIVER=") + drawer.renderDriver};
    if (drawer.xServer) {
      xServer = std::make_unique<test::Xvfb>("1920x1080x24");
      ASSERT_FALSE(xServer->display.empty());
      display = xServer->display;
      childEnv.push_back("SDL_VIDEO_DRIVER=x11");
      childEnv.push_back("DISPLAY=" + display);
    }
    for (const std::string& entry : childEnv) {
      const size_t eq = entry.find('=');
      env.push_back(std::make_unique<test::ScopedEnv>(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1));
    }
    // A press on Disc 2 ISO looks for no dialog backend, neither a real
    // dialog over the window nor the test desktop's stand-in: it fails at
    // once, as where there is none.
    env.push_back(std::make_unique<test::ScopedEnv>("SDL_FILE_DIALOG_DRIVER", "none"));
  }
  // The launcher started in-process, on the drawer's renderer.
  static void expectRenderer(test::InProcessLauncher& app) {
    ASSERT_EQ(app.startStatus, kKeepRunning);
    ASSERT_STREQ(SDL_GetRendererName(app.state().renderer), GetParam().renderDriver);
  }
  std::unique_ptr<test::Xvfb> xServer;
  std::string display;  // empty on the offscreen driver
  std::vector<std::unique_ptr<test::ScopedEnv>> env;
  std::vector<std::string> childEnv;
};

std::string drawerName(const ::testing::TestParamInfo<Drawer>& info) { return info.param.name; }
void PrintTo(const Drawer& drawer, std::ostream* out) { *out << drawer.name; }

// Passes of the real loop, each followed by its wait, until the window shows
// what painting the frame gives or `seconds` are up: the milliseconds from
// the start to the end of the pass that presented what it shows (the reading
// of the window's pixels between passes is not counted), 0 when it already
// showed it, or -1; and how many passes presented on the way.
struct Shown {
  double ms = -1;
  int presents = 0;
};
Shown passesUntilShown(test::InProcessLauncher& app, const std::string& display, double seconds) {
  const uint64_t start = SDL_GetTicksNS();
  const uint64_t limit = SDL_GetTicks() + static_cast<uint64_t>(seconds * 1000);
  uint64_t presented = start;
  Shown result;
  while (SDL_GetTicks() < limit) {
    if (!app.frame()) return result;
    if (app.loop().presented) presented = SDL_GetTicksNS(), ++result.presents;
    const Screen shown = asXrgb(shownScreen(app.state(), !display.empty(), display));
    paintFrame(app.state(), app.loop().passTick);
    if (shown.w > 0 && shown == asXrgb(readScreen(app.state().renderer))) {
      result.ms = static_cast<double>(presented - start) / 1e6;
      return result;
    }
    waitForChange(app.state(), app.loop(), std::min(limit, SDL_GetTicks() + 20));
  }
  return result;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Renderers, Presenting, ::testing::ValuesIn(kDrawers), drawerName);

TEST_P(Presenting, EveryScreenshotSituationIsShownAsPainted) {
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
    const std::string painted = dir / (withPicture ? "painted" : "painted-flat");
    const std::string presented = dir / (withPicture ? "presented" : "presented-flat");
    std::vector<std::string> extra = {"--window", sizes};
    if (withPicture) extra.insert(extra.end(), {"--background", picture});
    std::vector<std::string> argv = {screenshotTool(), "--all", painted};
    argv.insert(argv.end(), extra.begin(), extra.end());
    test::RunResult run = test::runProgram(argv, childEnv);
    ASSERT_EQ(run.status, 0) << run.err;
    argv = {screenshotTool(), "--all", presented, "--presented"};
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
        const std::string a = test::readFile(painted + "/" + file);
        ASSERT_FALSE(a.empty()) << file;
        EXPECT_TRUE(a == test::readFile(presented + "/" + file)) << file << " differs";
        ++compared;
      }
    }
    EXPECT_GE(compared, 12 * static_cast<int>(kScreenshotSizes));
  }
}

// Keys, the mouse and the wheel anywhere, exposures, target resets and a
// build whose log changes, every window size in turn, and fullscreen: after
// every pass of the real loop, drawn or not, the window must show what
// painting the frame now gives. Passes that change nothing draw nothing.
TEST_P(Presenting, EveryPassOfAStormShowsWhatPaintingGives) {
  Root root;
  std::mt19937 rng(20261221u);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const SDL_Keycode keys[] = {SDLK_TAB, SDLK_DOWN, SDLK_UP,        SDLK_LEFT,   SDLK_RIGHT, SDLK_Q,
                              SDLK_E,   SDLK_SPACE, SDLK_BACKSPACE, SDLK_RETURN, SDLK_F11,   SDLK_X};
  constexpr int kFrames = 400;
  int frames = 0, compared = 0, launchers = 0, resized = 0, drawn = 0, undrawnAfterNothing = 0;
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
      if (app.loop().presented) ++drawn;
      else if (what == "nothing" && !state.buildProcess) ++undrawnAfterNothing;
      int w = 0, h = 0;
      SDL_GetRenderOutputSize(state.renderer, &w, &h);
      std::ostringstream where;
      where << "frame " << frames << " after " << what << " (page " << state.page << ", " << w << "x" << h
            << (app.loop().presented ? ", drawn" : ", not drawn") << ")";
      // The frame of a request for disc images waits a moment for the answer.
      if (nearbySearchFresh(state, app.loop().passTick)) continue;
      if (showsPainted(state, app.loop(), display, where.str())) ++compared;
      if (HasFailure()) return;
    }
  }
  // An X window mid-resize (SDL 3.4 resizes it asynchronously) or a pass
  // whose frame waits for a search cannot be compared.
  EXPECT_GT(compared, display.empty() ? kFrames * 9 / 10 : kFrames * 3 / 4);
  EXPECT_GE(resized, 2 * static_cast<int>(std::size(kSizes)));  // every size, twice
  EXPECT_LT(drawn, frames) << "every pass drew";
  EXPECT_GT(undrawnAfterNothing, 0) << "a pass with nothing new drew";
  std::printf("present storm: %d passes (%d compared, %d drawn) in %d launchers, %d resizes\n", frames, compared,
              drawn, launchers, resized);
}

// Whenever the system may have lost what the window shows, the next pass
// presents it again though nothing in it changed; a pass with nothing new
// presents nothing, and leaves the screen as it was: on the offscreen
// driver a mark painted onto the window's surface stays.
TEST_P(Presenting, AWindowOrRendererEventPresentsTheFrameAgainAndNothingElseDoes) {
  Root root;
  const SDL_EventType events[] = {
      SDL_EVENT_RENDER_TARGETS_RESET,    SDL_EVENT_RENDER_DEVICE_RESET,         SDL_EVENT_WINDOW_EXPOSED,
      SDL_EVENT_WINDOW_SHOWN,            SDL_EVENT_WINDOW_RESTORED,             SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
      SDL_EVENT_WINDOW_DISPLAY_CHANGED,  SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED, SDL_EVENT_WINDOW_ENTER_FULLSCREEN,
      SDL_EVENT_WINDOW_LEAVE_FULLSCREEN, SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED, SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED,
  };
  test::InProcessLauncher app(root.dir.path);
  expectRenderer(app);
  if (HasFatalFailure()) return;
  LauncherState& state = app.state();
  ASSERT_TRUE(app.frame());
  EXPECT_TRUE(app.loop().presented) << "the first frame";
  for (const SDL_EventType type : events) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(app.frame());
    EXPECT_FALSE(app.loop().presented) << "nothing changed, and it was presented";
    if (display.empty()) {
      SDL_SetRenderDrawColor(state.renderer, 255, 0, 255, 255);
      SDL_RenderClear(state.renderer);
      ASSERT_TRUE(app.frame());
      EXPECT_EQ(test::readLogicalPixels(state.renderer).at(320, 200), 0xFF00FFFFu) << "an unchanged frame was drawn";
    }
    app.push(windowEvent(type));
    ASSERT_TRUE(app.frame());
    EXPECT_TRUE(app.loop().presented);
    EXPECT_TRUE(showsPainted(state, app.loop(), display, "after the event"));
  }
}

// What the system itself does to a window on an X server: covered by another
// and uncovered, unmapped and mapped again (minimised and restored), resized,
// fullscreen toggled, a compositing manager started, ended and started
// again, on a server with backing store and on one without: the first frame
// presented after it, by the pass the system's event wakes, is the current
// picture; never what covered it, never black. (The first present after a
// map takes SDL 15 to 35 ms on Xvfb, more under load. Leaving fullscreen
// where no window manager answers, SDL waits 100 ms inside
// SDL_SetWindowFullscreen for one; the window never changed, and there is
// nothing to draw again.)
TEST_P(Presenting, WhatTheXServerLosesIsShownAgain) {
  if (display.empty()) GTEST_SKIP() << "for an X server";
  Root root;
  const bool compositor = test::runProgram({"sh", "-c", "command -v xcompmgr"}).status == 0;
  double slowest = 0;
  for (const bool backingStore : {true, false}) {
    SCOPED_TRACE(backingStore ? "the server's default backing store" : "no backing store (-bs)");
    std::unique_ptr<test::Xvfb> plain;
    std::unique_ptr<test::ScopedEnv> onPlain;
    std::string shown = display;
    if (!backingStore) {
      plain = std::make_unique<test::Xvfb>("1920x1080x24", std::vector<std::string>{"-bs"});
      ASSERT_FALSE(plain->display.empty());
      shown = plain->display;
      onPlain = std::make_unique<test::ScopedEnv>("DISPLAY", shown.c_str());
    }
    test::InProcessLauncher app(root.dir.path);
    expectRenderer(app);
    if (HasFatalFailure()) return;
    LauncherState& state = app.state();
    const std::string window =
        std::to_string(SDL_GetNumberProperty(SDL_GetWindowProperties(state.window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    // The pointer away from the window, so that no hover redraws it by chance.
    ASSERT_EQ(test::xdotool(shown, {"mousemove", "--sync", "1915", "1075"}), 0);
    ASSERT_GE(passesUntilShown(app, shown, 5).ms, 0) << "the first frame";
    int x = 0, y = 0;
    SDL_GetWindowPosition(state.window, &x, &y);
    test::XCover cover(shown, x + 100, y + 100, 600, 400, {255, 0, 255});
    test::Spawned manager;
    // xcompmgr redirects every window as it starts: given a moment, the
    // window is drawn through it.
    auto startCompositor = [&] {
      if (!compositor) return true;
      manager = test::spawnProgram({"xcompmgr"}, {"DISPLAY=" + shown});
      SDL_Delay(300);
      return manager.pid > 0;
    };
    struct Step {
      const char* name;
      std::function<bool()> act;
    };
    const std::vector<Step> steps = {
        {"covered", [&] { return cover.show(); }},
        {"uncovered", [&] { return cover.hide(); }},
        {"unmapped", [&] { return test::xdotool(shown, {"windowunmap", "--sync", window}) == 0; }},
        {"mapped again", [&] { return test::xdotool(shown, {"windowmap", "--sync", window}) == 0; }},
        {"resized", [&] { return test::xdotool(shown, {"windowsize", "--sync", window, "1000", "700"}) == 0; }},
        {"fullscreen", [&] { app.key(SDLK_F11); return true; }},
        {"windowed again", [&] { app.key(SDLK_F11); return true; }},
        {"a compositor started", [&] { return startCompositor(); }},
        {"the compositor ended",
         [&] { return !compositor || (kill(manager.pid, SIGTERM) == 0 && test::waitProgram(manager, 5) != -1); }},
        {"a compositor started again", [&] { return startCompositor(); }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      ASSERT_TRUE(step.act());
      const std::string name = step.name;
      if (name == "covered" || name == "unmapped") {
        // Nothing of it to see meanwhile; the loop goes on.
        passesUntilShown(app, shown, 0.1);
        continue;
      }
      const Shown again = passesUntilShown(app, shown, 3);
      const double took = again.ms;
      EXPECT_GE(took, 0) << "the window does not show the current picture";
      // Drawn again by the first pass that presents after it, the pass the
      // system's event woke: none where nothing was lost.
      EXPECT_LE(again.presents, 1) << "the first frame presented after it was not the current picture";
      std::printf("%s, %s: shown again in %.1f ms\n", backingStore ? "backing store" : "no backing store",
                  step.name, took);
      slowest = std::max(slowest, took);
      // Nothing covers it any more: no pixel of what did may show.
      const test::Screenshot pixels = test::windowPixels(shown, window);
      EXPECT_EQ(pixels.count({255, 0, 255}), 0);
    }
    manager = test::Spawned();
  }
  std::printf("the slowest to show the picture again: %.1f ms\n", slowest);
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
  ASSERT_TRUE(drawFrame(state, 0));
  const Screen first = readScreen(state.renderer);
  paintFrame(state, 0);
  const Screen next = readScreen(state.renderer);
  ASSERT_GT(first.w, 0);
  EXPECT_TRUE(first == next) << w << "x" << h << ": first differs at " << firstDifference(first, next);
}
