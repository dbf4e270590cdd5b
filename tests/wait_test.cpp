// The loop's sleep between passes: the next deadline each source of change
// gives, the real loop sleeping until an event, a deadline, a hangup or a
// child's end, and each timed change on screen within a refresh of its tick
// (vsync on, as the player runs it: SDL's software renderer presents at
// 60 Hz).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/deadlines.h"
#include "app/frame_loop.h"
#include "app/pad_devices.h"
#include "tasks/build_log.h"
#include "tasks/disc_check.h"
#include "tasks/log_feed.h"
#include "tasks/nearby_search.h"
#include "tasks/process.h"
#include "tests/support.h"
#include "ui/pages.h"

namespace {

constexpr double kRefreshMs = 1000.0 / 60;
// What a loaded test machine adds to a wake-up and a pass.
constexpr double kSlackMs = 6;

// A disc check under way, started and last heard at those ticks, the footer
// saying `shown` of it.
std::shared_ptr<DiscCheck> checkRunning(uint64_t startedAt, uint64_t heardAt, const char* shown) {
  auto check = std::make_shared<DiscCheck>();
  check->running = true;
  check->startedAt = startedAt;
  check->heardAt = heardAt;
  check->shown = shown;
  return check;
}

}  // namespace

TEST(Deadlines, TheNextIsTheEarliestThatASourceHasUnderWay) {
  struct Case {
    const char* name;
    std::function<void(LauncherState&, LoopState&)> setUp;
    uint64_t expected;  // with now = 10000
  } cases[] = {
      {"nothing under way", [](LauncherState&, LoopState&) {}, kNoDeadline},
      {"Reset Defaults waits for its second press",
       [](LauncherState& s, LoopState&) { s.resetArmedPage = 1, s.resetDeadline = 13000; }, 13000},
      {"a reset window already over", [](LauncherState& s, LoopState&) { s.resetArmedPage = 1, s.resetDeadline = 9000; },
       kNoDeadline},
      {"a refused quit lapses", [](LauncherState& s, LoopState&) { s.quitArmed = true, s.quitDeadline = 12000; }, 12000},
      {"a build: its child is asked first",
       [](LauncherState& s, LoopState&) { s.buildProcess = test::kFakeProcess, s.buildStarted = 9500, s.nextLogPoll = 10400; },
       10000 + kTaskPollMs},
      {"a build: its next second comes first",
       [](LauncherState& s, LoopState&) { s.buildProcess = test::kFakeProcess, s.buildStarted = 9030, s.nextLogPoll = 10400; },
       10030},
      {"a build: its log is read first",
       [](LauncherState& s, LoopState&) { s.buildProcess = test::kFakeProcess, s.buildStarted = 9500, s.nextLogPoll = 10020; },
       10020},
      {"a build's end waits for the log's last look",
       [](LauncherState& s, LoopState&) {
         s.buildProcess = test::kFakeProcess, s.buildStarted = 9500, s.nextLogPoll = 10400, s.buildEndedNs = 1;
       },
       10000 + kCatchUpPollMs},
      {"an update check runs", [](LauncherState& s, LoopState&) { s.updateProcess = test::kFakeProcess; },
       10000 + kTaskPollMs},
      {"an update script printing",
       [](LauncherState& s, LoopState&) { s.updateProcess = test::kFakeProcess, s.updateOutputFlowing = true; },
       10000 + kFlowingPollMs},
      {"a search left behind is reaped", [](LauncherState& s, LoopState&) { s.nearbyLeftBehind = {LeftBehind{12345, ""}}; },
       10000 + kTaskPollMs},
      {"a held direction repeats", [](LauncherState&, LoopState& l) { l.heldV = 1, l.nextRepeat = 10120; }, 10120},
      {"a direction let go", [](LauncherState&, LoopState& l) { l.heldV = 0, l.nextRepeat = 10120; }, kNoDeadline},
      {"the file dialog is open", [](LauncherState& s, LoopState&) { s.dialogOpen = true; }, 10000 + kTaskPollMs},
      {"a disc check reports as it reads",
       [](LauncherState& s, LoopState&) { s.discCheck = checkRunning(9000, 9990, "Checking the disc... 45%"); },
       10000 + kDiscCheckPollMs},
      {"a disc check says so once it has run a moment",
       [](LauncherState& s, LoopState&) { s.discCheck = checkRunning(9800, 9990, ""); }, 9800 + kDiscCheckShownMs},
      {"a disc check silent for nearly its bound",
       [](LauncherState& s, LoopState&) { s.discCheck = checkRunning(7000, 10050 - kDiscAnswerMs, "Checking"); }, 10050},
      {"a disc check with its verdict", [](LauncherState& s, LoopState&) {
         s.discCheck = checkRunning(9000, 9990, "Verified: Disc 2");
         s.discCheck->running = false;
       },
       kNoDeadline},
      {"a disc check left behind is reaped",
       [](LauncherState& s, LoopState&) { s.discChecksLeftBehind = {LeftBehind{12345, "/discs/Disc2.iso"}}; },
       10000 + kTaskPollMs},
      {"the Steam command runs", [](LauncherState& s, LoopState&) { s.steamProcess = test::kFakeProcess; },
       10000 + kTaskPollMs},
      {"the build log view reads its follower", [](LauncherState& s, LoopState&) { s.logView.open = true; },
       10000 + kLogFeedPollMs},
      {"the build log view has more to hand over",
       [](LauncherState& s, LoopState&) { s.logView.open = s.logView.feedBehind = true; }, 10001},
      {"the build log view closed", [](LauncherState& s, LoopState&) { s.logView.feedBehind = true; }, kNoDeadline},
      {"the earliest of several",
       [](LauncherState& s, LoopState& l) {
         s.resetArmedPage = 2, s.resetDeadline = 10300, s.quitArmed = true, s.quitDeadline = 10200;
         l.heldH = -1, l.nextRepeat = 10100;
       },
       10100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherState state;
    LoopState loop;
    c.setUp(state, loop);
    EXPECT_EQ(nextDeadline(state, loop, 10000), c.expected);
    state.buildProcess = state.updateProcess = state.steamProcess = nullptr;  // never started
  }
}

namespace {

std::string demoRoot(const test::TempDir& dir) {
  const std::string root = dir / "root";
  test::copyDemoRoot(root);
  test::makeDirs(root + "/private");
  return root;
}

// Milliseconds since `start` (SDL_GetTicksNS).
double msSince(uint64_t start) { return static_cast<double>(SDL_GetTicksNS() - start) / 1e6; }

}  // namespace

// Idle, the loop sleeps for as long as it is left alone: no pass, no frame.
// It wakes for an event pushed from another thread, for a hangup (a flag a
// signal handler sets, which SDL's wait cannot see) within 100 ms, and for
// a build's end within 100 ms of it.
TEST(Sleep, TheLoopSleepsUntilAnEventAHangupOrAChildsEnd) {
  test::ScriptRoot root;  // no update check at start-up
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  LoopState& loop = app.loop();
  ASSERT_TRUE(app.frame());

  uint64_t start = SDL_GetTicksNS();
  waitForChange(state, loop, SDL_GetTicks() + 400);
  EXPECT_GE(msSince(start), 395) << "the idle loop woke early";

  for (const bool hangup : {false, true}) {
    SCOPED_TRACE(hangup ? "a hangup" : "an event from another thread");
    ASSERT_TRUE(app.frame());
    std::thread poke([&] {
      SDL_Delay(100);
      if (hangup) {
        kill(getpid(), SIGHUP);
      } else {
        SDL_Event event{};
        event.type = SDL_EVENT_USER;
        event.user.code = 77;  // nobody's: ignored
        SDL_PushEvent(&event);
      }
    });
    start = SDL_GetTicksNS();
    waitForChange(state, loop, SDL_GetTicks() + 2000);
    const double woke = msSince(start);
    poke.join();
    EXPECT_GE(woke, 95);
    EXPECT_LE(woke, 100 + (hangup ? kSignalLookMs : 0) + kSlackMs);
  }
  EXPECT_FALSE(app.frame()) << "the hangup was not a quit";
}

// A pad's press wakes the sleep: at once through the pad's device node (a
// FIFO stands in for its evdev node, made readable by the press as the
// kernel makes the node), and within kPadLookMs for a pad without a node
// (SDL's virtual pads), the only one the sleep looks at that often. Idle,
// a pad with a node costs the sleep no look more than no pad does. On an X
// server: without a display the sleep naps in short steps in any case.
TEST(Sleep, APadsPressWakesTheSleep) {
  test::TempDir dir;
  const std::string node = dir / "event0";
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  test::Xvfb x("1280x800x24");
  ASSERT_FALSE(x.display.empty());
  test::ScopedEnv video("SDL_VIDEO_DRIVER", "x11"), onX("DISPLAY", x.display.c_str());
  test::ScriptRoot root;
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  LoopState& loop = app.loop();
  test::VirtualPad pad(test::kXboxOne);
  ASSERT_NE(pad.id, 0u);
  ASSERT_TRUE(app.frame());
  ASSERT_EQ(loop.padDevices.pads.size(), 1u) << "the pad was not opened";
  int writer = -1;
  for (const bool withNode : {false, true}) {
    SCOPED_TRACE(withNode ? "a pad with a device node" : "a pad without one");
    if (withNode) {
      watchPadDevice(loop.padDevices, pad.id, node.c_str());
      writer = open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
    }
    ASSERT_TRUE(app.frame());
    const uint64_t looksBefore = loop.looks;
    waitForChange(state, loop, SDL_GetTicks() + 400);
    const uint64_t looks = loop.looks - looksBefore;
    if (withNode) {
      EXPECT_LE(looks, 400 / kSignalLookMs + 2);
    } else {
      EXPECT_GE(looks, 400 / kPadLookMs / 2);
    }
    for (const bool down : {true, false}) {
      std::atomic<uint64_t> pressed{0};
      std::thread press([&] {
        SDL_Delay(100);
        pad.button(SDL_GAMEPAD_BUTTON_WEST, down);  // nothing but the prologue
        const bool written = !withNode || write(writer, "e", 1) == 1;
        pressed = SDL_GetTicksNS();
        EXPECT_TRUE(written);
      });
      waitForChange(state, loop, SDL_GetTicks() + 2000);
      const uint64_t woke = SDL_GetTicksNS();
      press.join();
      EXPECT_TRUE(SDL_HasEvent(down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP));
      ASSERT_GT(pressed.load(), 0u);
      EXPECT_LE(static_cast<double>(woke - std::min(woke, pressed.load())) / 1e6,
                static_cast<double>(withNode ? 1 : kPadLookMs) + kSlackMs);
      ASSERT_TRUE(app.frame());
    }
  }
  close(writer);
}

// A build's end is seen within 100 ms of the script's, and its result is on
// screen once the log follower has looked at the log since.
TEST(Sleep, ABuildsEndIsSeenWithin100Ms) {
  test::ScriptRoot root;
  test::prepareEndlessBuild(root);
  root.buildScript("sleep 0.3\nexit 3\n");
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr);
  const pid_t pid = state.buildGroup;
  uint64_t ended = 0, seen = 0;
  const uint64_t limit = SDL_GetTicks() + 10000;
  while (state.buildProcess && SDL_GetTicks() < limit) {
    ASSERT_TRUE(app.frame());
    // When the script has gone (a zombie until the launcher reaps it).
    if (!ended && !test::running(pid)) ended = SDL_GetTicksNS();
    if (!seen && (state.buildEndedNs != 0 || !state.buildProcess)) seen = SDL_GetTicksNS();
    if (state.buildProcess) waitForChange(state, app.loop(), limit);
  }
  ASSERT_EQ(state.buildProcess, nullptr);
  if (ended) {
    EXPECT_LE(static_cast<double>(seen - std::min(seen, ended)) / 1e6, 100);
    // Then its last words: at the log follower's next look.
    EXPECT_LE(msSince(seen), kFollowLookMs + kCatchUpPollMs + kSlackMs);
  }
  EXPECT_NE(state.status.find("Build failed"), std::string::npos) << state.status;
}

namespace {

// The real loop with vsync on, run pass after pass with its sleeps until
// `changed` holds after a pass that presented: when that present returned,
// as SDL_GetTicksNS, or 0 when `seconds` ran out first.
uint64_t presentedWhen(test::InProcessLauncher& app, const std::function<bool()>& changed, double seconds,
                       const std::function<void()>& beforePass = {}) {
  const uint64_t limit = SDL_GetTicks() + static_cast<uint64_t>(seconds * 1000);
  while (SDL_GetTicks() < limit) {
    if (beforePass) beforePass();
    if (!app.frame()) return 0;
    if (app.loop().presented && changed()) return SDL_GetTicksNS();
    waitForChange(app.state(), app.loop(), limit);
  }
  return 0;
}

double msBetween(uint64_t fromMs, uint64_t toNs) { return static_cast<double>(toNs) / 1e6 - static_cast<double>(fromMs); }

}  // namespace

// Each change that no event brings is on screen within a refresh of its
// tick: the Reset window running out, a build's next second, the log's new
// line at the read that finds it, and a held direction's repeat.
TEST(TimedChanges, EachIsOnScreenWithinARefreshOfItsTick) {
  test::ScriptRoot root;
  test::prepareEndlessBuild(root);
  root.buildScript("echo 'line one'\nsleep 1.3\necho 'line two'\nexec sleep 60\n");
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  setVSync(state, app.loop(), true);
  ASSERT_TRUE(app.frame());

  // Reset Defaults on the Video page, its window shortened.
  switchPage(state, 1);
  resetDefaults(state, SDL_GetTicks());
  ASSERT_EQ(state.resetArmedPage, 1);
  state.resetDeadline = SDL_GetTicks() + 300;
  const uint64_t resetEnds = state.resetDeadline;
  const uint64_t unarmed = presentedWhen(app, [&] { return app.loop().passTick >= resetEnds; }, 3);
  ASSERT_NE(unarmed, 0u);
  EXPECT_LE(msBetween(resetEnds, unarmed), kRefreshMs + kSlackMs) << "the Reset window's end";

  // A build started a moment after another was cancelled: the log's reads
  // then fall between its seconds.
  switchPage(state, -1);
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr);
  presentedWhen(app, [] { return false; }, 0.25);
  cancelBuild(state, SDL_GetTicks());
  startBuild(state, SDL_GetTicks());
  ASSERT_NE(state.buildProcess, nullptr);
  const uint64_t secondOne = state.buildStarted + 1000;
  const uint64_t second =
      presentedWhen(app, [&] { return state.buildProgress.find("00:01") != std::string::npos; }, 5);
  ASSERT_NE(second, 0u);
  EXPECT_LE(msBetween(secondOne, second), kRefreshMs + kSlackMs) << "the build's first second";

  uint64_t readAt = 0;
  const uint64_t line = presentedWhen(
      app, [&] { return state.buildProgress.find("line two") != std::string::npos; }, 5,
      [&] { readAt = state.nextLogPoll; });
  ASSERT_NE(line, 0u);
  EXPECT_LE(msBetween(readAt, line), kRefreshMs + kSlackMs) << "the log's new line";
  stopBuild(state);

  // A held d-pad: the step after its first repeat.
  test::VirtualPad pad(test::kXboxOne);
  ASSERT_NE(pad.id, 0u);
  ASSERT_TRUE(app.frame());
  showRow(state, RowDisc);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  const int32_t before = state.selectedRow;
  ASSERT_NE(presentedWhen(app, [&] { return state.selectedRow != before; }, 3), 0u) << "the fresh step";
  const int32_t stepped = state.selectedRow;
  const uint64_t repeatAt = app.loop().nextRepeat;
  const uint64_t repeated = presentedWhen(app, [&] { return state.selectedRow != stepped; }, 3);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  ASSERT_NE(repeated, 0u);
  EXPECT_LE(msBetween(repeatAt, repeated), kRefreshMs + kSlackMs) << "the held direction's repeat";
}

// A search for disc images nearby, asked for from the Disc 2 ISO row in Steam
// mode: each answer is on screen within a refresh of its coming (the moment
// the search has found all it will), and, where the search takes a few
// milliseconds, within a refresh of the press: the press's own frame waits
// for the answer, so the answer's frame is the first to wait for the
// display. Seven presses, at different moments of the display's refresh.
TEST(TimedChanges, ASearchsAnswerIsOnScreenWithinARefreshOfItsComing) {
  test::TempDir dir;
  const std::string home = dir / "home";
  constexpr int kImages = 7;
  for (int i = 1; i <= kImages; ++i) test::writeFile(home + "/Disc2-" + std::to_string(i) + ".iso", "image");
  test::ScopedEnv homeEnv("HOME", home.c_str()), configEnv("XDG_CONFIG_HOME", (home + "/.config").c_str()),
      steam("SteamDeck", "1");
  test::InProcessLauncher app(demoRoot(dir));
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  setVSync(state, app.loop(), true);
  app.key(SDLK_X);  // the prompts follow the keyboard from here on
  presentedWhen(app, [] { return false; }, 0.3);
  std::vector<double> fromPress, fromComing;
  for (int press = 1; press <= kImages; ++press) {
    SCOPED_TRACE(press);
    showRow(state, RowDisc);
    const std::string answer = "(" + std::to_string(press) + " of " + std::to_string(kImages) + ")";
    app.key(SDLK_RETURN);
    const uint64_t pressed = SDL_GetTicksNS();
    // Looked at before each pass: a search that has found all it will before
    // the pass that takes its answer came then; else during that pass.
    uint64_t came = 0, passStart = 0;
    const uint64_t shown = presentedWhen(
        app, [&] { return state.status.find(answer) != std::string::npos; }, 5,
        [&] {
          passStart = SDL_GetTicksNS();
          if (!came && nearbySearchDone(state)) came = passStart;
        });
    ASSERT_NE(shown, 0u) << state.status;
    fromPress.push_back(static_cast<double>(shown - pressed) / 1e6);
    fromComing.push_back(static_cast<double>(shown - (came ? came : passStart)) / 1e6);
    // The next press at another moment of the display's refresh.
    presentedWhen(app, [] { return false; }, 0.05 + 0.007 * press);
  }
  std::sort(fromPress.begin(), fromPress.end());
  std::sort(fromComing.begin(), fromComing.end());
  EXPECT_LE(fromComing.back(), kRefreshMs + kSlackMs);
  // The search is two generations of children of a program of its own, far
  // slower under the sanitizers.
  if (!LAUNCHER_SANITIZED) {
    EXPECT_LE(fromPress[fromPress.size() / 2], kRefreshMs) << "slowest " << fromPress.back() << " ms";
  }
  std::printf("press to picture: median %.1f ms, slowest %.1f ms; answer to picture: slowest %.1f ms\n",
              fromPress[fromPress.size() / 2], fromPress.back(), fromComing.back());
}
