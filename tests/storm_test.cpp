// Event storms: a seeded random stream of everything a player and a desktop
// can throw at the window (keys with any modifiers, the mouse anywhere and
// off the window, the wheel, dropped files with odd paths, dialog answers,
// virtual gamepads plugged in, pressed, pushed and pulled out) runs through
// the real frame loop for thousands of frames on every page, while builds and
// update checks start and end. After every frame the state must be in range:
// each value one of its row's options, the selection one of the page's rows,
// the scroll inside its limits and every hit rectangle on the 640 x 400 screen.
// A quit or Play ends that launcher the real way and a new one starts on the
// same root. LAUNCHER_STORM_SEED and LAUNCHER_STORM_FRAMES vary a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/input.h"
#include "settings/settings.h"
#include "tasks/build.h"
#include "tasks/log_model.h"
#include "tasks/update.h"
#include "tests/support.h"
#include "ui/log_view.h"
#include "ui/pages.h"

namespace {

// A build that ends on its own within a moment: it succeeds (sometimes with
// the game built), fails with a message, or fails without a word.
const char* const kBuildScript = R"(echo "Step 1/3: reading $1"
printf 'Unpacking 10%%\rUnpacking 60%%\rUnpacking 100%%\n'
sleep 0.1
case $(( $$ % 4 )) in
  0) mkdir -p "$root/build/recomp-program" && : > "$root/build/recomp-program/recomp_program_runner"
     echo "Build complete" ;;
  1) echo "Build failed: the image holds no game data"; exit 2 ;;
  2) sleep 0.3; exit 0 ;;
  *) exit 1 ;;
esac
)";

// An update script with every kind of answer: a newer version, none, a
// failure with and without a message, and more output than a pipe holds.
const char* const kUpdateScript = R"(mode = sys.argv[1] if len(sys.argv) > 1 else ""
pick = os.getpid() % 5
time.sleep(0.05 * pick)
if pick == 0:
    print("Fetching releases\n1.4.0" if mode == "check" else "1.4.0")
elif pick == 1:
    print("\n\n")
elif pick == 2:
    print("network unreachable \xff\xfe", flush=True)
    sys.exit(1)
elif pick == 3:
    sys.exit(2)
else:
    sys.stdout.write("x" * 100000 + "\n2.0.0\r\n")
)";

// The installation the storm runs on, with a few disc images and the odd
// paths that get dropped on the window. Dropped paths are pointers that must
// stay valid until the event is read, so they live as long as the storm.
struct StormRoot {
  test::ScriptRoot dir;
  std::vector<std::string> drops;
  // The player's home, where the reports the build log view saves go.
  test::TempDir home;
  test::ScopedEnv homeVariable{"HOME", home.path.c_str()};
  test::ScopedEnv configVariable{"XDG_CONFIG_HOME", nullptr};

  StormRoot() {
    dir.buildScript(kBuildScript);
    dir.buildScript(kBuildScript, "build_steamdeck.sh");
    dir.updateScript(kUpdateScript);
    test::writeFile(dir / "VERSION", "1.0.0\n");
    test::makeDirs(dir / "private");
    test::writeFile(dir / "Disc 2.iso", "image");
    test::writeFile(dir / "CAPS.XISO", "image");
    test::writeFile(dir / "-rf $(touch pwned) `id`.iso", "image");
    test::writeFile(dir / "\xC3\xA9t\xE9 \xFF.iso", "image");
    test::makeDirs(dir / "folder.iso");
    drops = {dir / "Disc 2.iso",
             dir / "CAPS.XISO",
             dir / "-rf $(touch pwned) `id`.iso",
             dir / "\xC3\xA9t\xE9 \xFF.iso",
             dir / "folder.iso",
             dir / "missing.iso",
             dir / "VERSION",
             ".iso",
             "",
             "/",
             "relative/path.xiso",
             "line\nbreak.iso",
             std::string(5000, 'a') + ".iso",
             dir / "Disc 2.iso\r"};
  }
  const std::string& disc() const { return drops[0]; }
};

// The random stream, and a short memory of what it sent for failure reports.
struct Storm {
  explicit Storm(uint32_t seed) : rng(seed) {}
  std::mt19937 rng;
  std::deque<std::string> recent;
  std::vector<test::VirtualPad> pads;

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int inN) { return below(inN) == 0; }
  float between(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

  void note(const std::string& what) {
    recent.push_back(what);
    if (recent.size() > 40) recent.pop_front();
  }
  std::string history() const {
    std::ostringstream out;
    for (const std::string& what : recent) out << "\n  " << what;
    return out.str();
  }
};

constexpr SDL_Keycode kKeys[] = {
    SDLK_RETURN, SDLK_F11,    SDLK_F5,     SDLK_TAB,      SDLK_ESCAPE,   SDLK_BACKSPACE, SDLK_SPACE,
    SDLK_W,      SDLK_A,      SDLK_S,      SDLK_D,        SDLK_Q,        SDLK_E,         SDLK_UP,
    SDLK_DOWN,   SDLK_LEFT,   SDLK_RIGHT,  SDLK_PAGEUP,   SDLK_PAGEDOWN, SDLK_X,         SDLK_F1,
    SDLK_UNKNOWN, SDLK_KP_ENTER, SDLK_HOME, SDLK_LSHIFT,  0x7FFFFFFF,
    SDLK_L,      SDLK_F,      SDLK_N,      SDLK_R,        SDLK_C,        SDLK_END};  // the build log view's

// A point in window units (the 640 x 400 screen at scale 2): anywhere,
// off the window included, or on something the last frame drew.
SDL_FPoint somewhere(Storm& storm, const LauncherState& state) {
  std::vector<SDL_FRect> targets(state.pageRects.begin(), state.pageRects.end());
  for (const SDL_FRect& r : {state.cancelRect, state.playRect, state.resetRect, state.communityRect})
    targets.push_back(r);
  targets.insert(targets.end(), state.rowRects.begin(), state.rowRects.end());
  for (const auto& chips : state.optionRects) targets.insert(targets.end(), chips.begin(), chips.end());
  const LogView& view = state.logView;
  targets.insert(targets.end(), view.buttonRects.begin(), view.buttonRects.end());
  for (const SDL_FRect& r : {view.trackRect, state.logStripRect, state.logStatusRect}) targets.push_back(r);
  std::erase_if(targets, [](const SDL_FRect& r) { return r.w <= 0 || r.h <= 0; });
  if (!targets.empty() && storm.chance(2)) {
    const SDL_FRect& r = targets[static_cast<size_t>(storm.below(static_cast<int>(targets.size())))];
    return {2 * storm.between(r.x, r.x + r.w), 2 * storm.between(r.y, r.y + r.h)};
  }
  const float edges[] = {-1, 0, 0.5f, 639.5f, 1279, 1280, 799, 800, 2000};
  if (storm.chance(8)) return {edges[storm.below(9)], edges[storm.below(9)]};
  return {storm.between(-400, 1700), storm.between(-400, 1200)};
}

void changePads(Storm& storm) {
  int what = storm.below(10);
  if (what == 0 && storm.pads.size() < 3) {
    const test::PadMake makes[] = {test::kDualSense, test::kXboxOne, test::kUnknownMake, test::kSwitchPro};
    test::VirtualPad pad(makes[storm.below(4)]);
    storm.note("gamepad attached " + std::to_string(pad.id));
    if (pad.joystick) storm.pads.push_back(std::move(pad));
  } else if (what == 1 && !storm.pads.empty()) {
    size_t i = static_cast<size_t>(storm.below(static_cast<int>(storm.pads.size())));
    storm.note("gamepad removed " + std::to_string(storm.pads[i].id));
    storm.pads.erase(storm.pads.begin() + static_cast<long>(i));
  } else if (!storm.pads.empty()) {
    const test::VirtualPad& pad = storm.pads[static_cast<size_t>(storm.below(static_cast<int>(storm.pads.size())))];
    if (storm.chance(2)) {
      int button = storm.below(SDL_GAMEPAD_BUTTON_COUNT);
      bool down = storm.chance(2);
      pad.button(static_cast<SDL_GamepadButton>(button), down);
      storm.note("gamepad button " + std::to_string(button) + (down ? " down" : " up"));
    } else {
      const Sint16 values[] = {-32768, -16001, -16000, 0, 16000, 16001, 32767};
      int axis = storm.below(SDL_GAMEPAD_AXIS_COUNT);
      Sint16 value = storm.chance(3) ? static_cast<Sint16>(storm.below(65536) - 32768) : values[storm.below(7)];
      pad.axis(static_cast<SDL_GamepadAxis>(axis), value);
      storm.note("gamepad axis " + std::to_string(axis) + " = " + std::to_string(value));
    }
  }
}

// Before a launcher shuts SDL down.
void removePads(Storm& storm) { storm.pads.clear(); }

// One random event of any kind the loop can meet.
void pushRandomEvent(Storm& storm, test::InProcessLauncher& app, const StormRoot& root) {
  const LauncherState& state = app.launcher.state;
  SDL_Event event{};
  int kind = storm.below(100);
  if (kind < 35) {
    bool plain = storm.chance(2);
    SDL_Keycode key = kKeys[storm.below(static_cast<int>(std::size(kKeys)))];
    SDL_Keymod mod = plain ? SDL_KMOD_NONE : static_cast<SDL_Keymod>(storm.below(0x10000));
    // Quitting ends a launcher; keep most of them alive long enough to matter.
    if (key == SDLK_ESCAPE && !storm.chance(8)) key = SDLK_BACKSPACE;
    event.type = storm.chance(10) ? SDL_EVENT_KEY_UP : SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = event.type == SDL_EVENT_KEY_DOWN;
    event.key.repeat = storm.chance(5);
    storm.note("key " + std::to_string(key) + " mod " + std::to_string(mod));
  } else if (kind < 60) {
    SDL_FPoint p = somewhere(storm, state);
    int what = storm.below(4);
    if (what == 0) {
      event.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
      event.button.button = static_cast<Uint8>(storm.chance(4) ? 1 + storm.below(5) : SDL_BUTTON_LEFT);
      event.button.down = true;
      event.button.clicks = static_cast<Uint8>(1 + storm.below(3));
      event.button.x = p.x;
      event.button.y = p.y;
    } else if (what == 1) {
      event.type = SDL_EVENT_MOUSE_BUTTON_UP;
      event.button.button = SDL_BUTTON_LEFT;
      event.button.x = p.x;
      event.button.y = p.y;
    } else {
      event.type = SDL_EVENT_MOUSE_MOTION;
      event.motion.x = p.x;
      event.motion.y = p.y;
      event.motion.xrel = storm.between(-50, 50);
    }
    std::ostringstream what_;
    what_ << "mouse " << event.type << " at " << p.x << ", " << p.y;
    storm.note(what_.str());
  } else if (kind < 70) {
    event.type = SDL_EVENT_MOUSE_WHEEL;
    const float amounts[] = {0, 1, -1, 0.25f, -120, 1e6f};
    event.wheel.y = amounts[storm.below(6)];
    event.wheel.x = storm.between(-2, 2);
    event.wheel.direction = storm.chance(4) ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    SDL_FPoint p = somewhere(storm, state);
    event.wheel.mouse_x = p.x;
    event.wheel.mouse_y = p.y;
    storm.note("wheel " + std::to_string(event.wheel.y));
  } else if (kind < 73) {
    const std::string& path = root.drops[static_cast<size_t>(storm.below(static_cast<int>(root.drops.size())))];
    if (storm.chance(2)) {
      event.type = SDL_EVENT_DROP_FILE;
      event.drop.data = path.c_str();
      event.drop.x = storm.between(0, 1280);
      event.drop.y = storm.between(0, 800);
    } else {
      // What the file dialog's callback hands over; the loop frees it.
      event.type = SDL_EVENT_USER;
      event.user.code = storm.chance(4) ? kDialogError : kDialogPath;
      event.user.data1 = SDL_strdup(path.c_str());
    }
    storm.note("drop or dialog (" + std::to_string(event.type) + "): " + path.substr(0, 80));
  } else if (kind < 92) {
    changePads(storm);
    return;
  } else if (kind < 96) {
    event.type = SDL_EVENT_WINDOW_MOUSE_LEAVE;
    storm.note("mouse left the window");
  } else if (kind < 98) {
    event.type = SDL_EVENT_WINDOW_RESIZED;
    event.window.data1 = storm.below(3000);
    event.window.data2 = storm.below(2000);
    storm.note("window resized event");
  } else {
    event.type = storm.chance(16) ? SDL_EVENT_QUIT : SDL_EVENT_WINDOW_FOCUS_LOST;
    storm.note("quit or focus lost (" + std::to_string(event.type) + ")");
  }
  app.push(event);
}

// Events left in the queue when a launcher ends are never read: free what
// the dialog events carry, as the loop would have.
void discardPendingEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (event.type == SDL_EVENT_USER) SDL_free(event.user.data1);
}

bool onScreen(const SDL_FRect& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) return false;
  if (r.w <= 0 || r.h <= 0) return true;  // not drawn, never hit
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= 640 && r.y + r.h <= 400;
}

std::string describe(const SDL_FRect& r) {
  std::ostringstream out;
  out << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
  return out.str();
}

// Everything that must hold after any frame; empty when it does.
std::string checkState(const LauncherState& state) {
  std::ostringstream bad;
  for (int32_t id = 0; id < kRowCount; ++id) {
    int32_t n = rowDef(id).optionCount;
    for (const RowArray* array : {&state.values, &state.defaults}) {
      int32_t v = (*array)[static_cast<size_t>(id)];
      bool fine = isActionRow(id) || n < 1 ? v == 0 : v >= 0 && v < n;
      if (!fine) bad << (array == &state.values ? " value" : " default") << " of row " << id << " is " << v << " of " << n;
    }
  }
  if (state.page < 0 || state.page >= kPageCount) {
    bad << " page " << state.page;
    return bad.str();
  }
  int32_t rows = static_cast<int32_t>(shownRows(state, state.page).size());
  if (state.selectedRow < 0 || state.selectedRow >= rows) bad << " selectedRow " << state.selectedRow << " of " << rows;
  if (!(state.maxScroll >= 0) || !(state.scroll >= 0) || !(state.scroll <= state.maxScroll))
    bad << " scroll " << state.scroll << " of " << state.maxScroll;
  if (state.hoveredPage < -1 || state.hoveredPage >= kPageCount) bad << " hoveredPage " << state.hoveredPage;
  // hoveredRow may outlive a page change until the mouse moves again; the
  // drawing and the click handling test it against the page's rows.
  if (state.hoveredRow < -1) bad << " hoveredRow " << state.hoveredRow;
  std::vector<SDL_FRect> rects(state.pageRects.begin(), state.pageRects.end());
  for (const SDL_FRect& r : {state.cancelRect, state.playRect, state.resetRect, state.communityRect}) rects.push_back(r);
  rects.insert(rects.end(), state.rowRects.begin(), state.rowRects.end());
  for (const auto& chips : state.optionRects) rects.insert(rects.end(), chips.begin(), chips.end());
  const LogView& view = state.logView;
  rects.insert(rects.end(), view.buttonRects.begin(), view.buttonRects.end());
  for (const SDL_FRect& r : {view.panelRect, view.trackRect, view.thumbRect, state.logStripRect, state.logStatusRect})
    rects.push_back(r);
  for (const SDL_FRect& r : rects)
    if (!onScreen(r)) bad << " hit rectangle " << describe(r) << " off the screen";
  if (view.open) {
    const LogModel& model = view.model;
    if (view.top < logFirstRow(model) || view.top > logEndTop(model))
      bad << " the log view's top " << view.top << " outside " << logFirstRow(model) << ".." << logEndTop(model);
    if (!logButtonShown(state, view.focus)) bad << " the log view's focus on button " << view.focus;
    if (logHeldBytes(model) > kLogKeptBytes) bad << " the log view holds " << logHeldBytes(model);
  } else if (!view.model.lines.empty() || view.feed.follower.pid > 0) {
    bad << " a closed log view holds the log";
  }
  return bad.str();
}

struct Tally {
  int launchers = 0, frames = 0, buildsStarted = 0, buildsEnded = 0, updatesStarted = 0, updatesEnded = 0;
  int logViewFrames = 0;
  std::array<int, kPageCount> framesOnPage{};
};

uint32_t stormSeed() {
  const char* text = std::getenv("LAUNCHER_STORM_SEED");
  return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20240611u;
}

int framesPerPage() {
  const char* text = std::getenv("LAUNCHER_STORM_FRAMES");
  return text ? std::atoi(text) : 1000;
}

TEST(Storm, RandomInputOnEveryPageKeepsTheStateInRange) {
  const uint32_t seed = stormSeed();
  const int wanted = framesPerPage();
  SCOPED_TRACE("LAUNCHER_STORM_SEED=" + std::to_string(seed));
  StormRoot root;
  test::StandInUrlOpener opener;  // the community link is clicked too
  Storm storm(seed);
  Tally tally;

  // One page after the other, until that page has been shown for `wanted`
  // frames; the storm is free to leave it and is called back now and then.
  for (int32_t page = 0; page < kPageCount; ++page) {
    while (tally.framesOnPage[static_cast<size_t>(page)] < wanted) {
      if (storm.chance(2)) std::remove((root.dir / "build/recomp-program/recomp_program_runner").c_str());
      test::InProcessLauncher app(root.dir.path);
      ASSERT_EQ(app.startStatus, kKeepRunning);
      ++tally.launchers;
      LauncherState& state = app.launcher.state;
      switchPage(state, page - state.page);
      if (state.updateProcess) ++tally.updatesStarted;  // the start-up check
      bool running = true;
      while (running && tally.framesOnPage[static_cast<size_t>(page)] < wanted) {
        bool building = state.buildProcess, updating = state.updateProcess;
        int events = storm.below(5);
        for (int i = 0; i < events; ++i) pushRandomEvent(storm, app, root);
        if (state.page != page && storm.chance(2) && state.pageRects[static_cast<size_t>(page)].w > 0) {
          const SDL_FRect& r = state.pageRects[static_cast<size_t>(page)];
          app.click(2 * (r.x + r.w / 2), 2 * (r.y + r.h / 2));
          storm.note("back to page " + std::to_string(page));
        }
        // Tasks through the player's own ways: a disc dropped, then Return
        // on the Build Game row it selects; and the Release Check row.
        if (!building && storm.chance(150)) {
          SDL_Event drop{};
          drop.type = SDL_EVENT_DROP_FILE;
          drop.drop.data = root.disc().c_str();
          app.push(drop);
          app.key(SDLK_RETURN);
          storm.note("disc dropped and Return");
        }
        if (!updating && storm.chance(150)) {
          activateRow(state, RowReleaseCheck, SDL_GetTicks());
          storm.note("Release Check");
        }
        if (!building && state.buildProcess) ++tally.buildsStarted;
        if (!updating && state.updateProcess) ++tally.updatesStarted;
        building = state.buildProcess;
        updating = state.updateProcess;

        running = app.frame();
        ++tally.frames;
        if (!building && state.buildProcess) ++tally.buildsStarted;
        if (!updating && state.updateProcess) ++tally.updatesStarted;
        if (building && !state.buildProcess) ++tally.buildsEnded;
        if (updating && !state.updateProcess) ++tally.updatesEnded;
        if (state.page >= 0 && state.page < kPageCount) ++tally.framesOnPage[static_cast<size_t>(state.page)];
        tally.logViewFrames += state.logView.open;

        std::string bad = checkState(state);
        if (!bad.empty()) {
          removePads(storm);
          discardPendingEvents();
          FAIL() << "after frame " << tally.frames << " of launcher " << tally.launchers << ":" << bad
                 << "\nlast input:" << storm.history();
        }
      }
      // The real shutdown stops a build or update that still runs.
      removePads(storm);
      discardPendingEvents();
      app.shutDown();
      EXPECT_EQ(state.buildProcess, nullptr);
      EXPECT_EQ(state.updateProcess, nullptr);
    }
  }

  std::ostringstream summary;
  summary << tally.frames << " frames in " << tally.launchers << " launchers; frames per page";
  for (int n : tally.framesOnPage) summary << " " << n;
  summary << "; builds " << tally.buildsStarted << " started, " << tally.buildsEnded << " ended; updates "
          << tally.updatesStarted << " started, " << tally.updatesEnded << " ended; " << tally.logViewFrames
          << " frames over the build log";
  std::printf("storm: %s\n", summary.str().c_str());
  EXPECT_GE(tally.buildsEnded, 3) << summary.str();
  EXPECT_GE(tally.updatesEnded, 3) << summary.str();
  EXPECT_GE(tally.logViewFrames, 100) << summary.str();
  EXPECT_FALSE(test::fileExists(root.dir / "pwned")) << "a dropped path reached a shell";
  EXPECT_FALSE(test::fileExists("pwned")) << "a dropped path reached a shell";
}

}  // namespace
