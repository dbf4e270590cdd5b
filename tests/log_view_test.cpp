// The build log view in the real frame loop, on real logs in temporary
// roots: opened, scrolled by rows and pages, jumped to the lines that look
// like errors and closed with keys, with a virtual gamepad and with the
// mouse (also from a build's progress strip and its status line); following
// a log that a real build script writes; what it shows checked on the
// painted screen against SDL's own text drawing; a log that exists changes
// nothing on the page but its key hint; and a log that is deleted, cut
// short, replaced or turned into something that is no file while it is open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "settings/settings.h"
#include "tasks/build.h"
#include "tasks/build_log.h"
#include "tasks/log_feed.h"
#include "tasks/log_model.h"
#include "tasks/process.h"
#include "tests/support.h"
#include "ui/draw.h"
#include "ui/log_view.h"
#include "ui/pages.h"
#include "ui/prompts.h"

namespace {

// 200 lines, one row each; three of them look like errors.
constexpr uint64_t kLines = 200;
constexpr uint64_t kEndTop = kLines - kLogRows;  // 175
constexpr uint64_t kErrors[] = {40, 120, 150};

std::string numberedLog() {
  std::string log;
  for (uint64_t i = 0; i < kLines; ++i) {
    if (i == 40) log += "error: overlay 17 could not be read\n";
    else if (i == 120) log += "Traceback (most recent call last):\n";
    else if (i == 150) log += "Build failed: recompiler stopped\n";
    else log += "line " + std::to_string(i) + "\n";
  }
  return log;
}

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(root / "private/build.log", numberedLog());
    start();
  }
  void start() {
    app = std::make_unique<test::InProcessLauncher>(root.path);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    ASSERT_TRUE(state().logExists);
    state().selectedRow = 1;
    state().status = "an older message";
  }
  LauncherState& state() { return app->state(); }
  LoopState& loop() { return app->loop(); }
  LogView& view() { return app->state().logView; }
  // A build whose script prints `log` (into the build log, as every build
  // does) and then waits for the gate.
  void prepareBuildPrinting(const std::string& log, const std::string& more = "") {
    test::writeFile(root / "disc.iso", "stand-in disc");
    test::writeFile(root / "log.txt", log);
    root.buildScript("cat \"$root/log.txt\"\n" + more + test::kWaitForGate);
    state().discPath = root / "disc.iso";
    startBuild(state(), SDL_GetTicks());
    ASSERT_NE(state().buildProcess, nullptr);
  }
  bool frames(int n = 1) {
    for (int i = 0; i < n; ++i)
      if (!app->frame()) return false;
    return true;
  }
  // Frames until `done`, for at most `seconds`.
  bool framesUntil(const std::function<bool()>& done, double seconds = 10) {
    return test::waitUntil([&] { return app->frame() && done(); }, seconds);
  }
  void wheel(float amount) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.y = amount;
    event.wheel.mouse_x = event.wheel.mouse_y = 400;
    app->push(event);
  }
  // A click at the centre of a rectangle in logical units (the window is at scale 2).
  void clickOn(const SDL_FRect& r) { app->click(2 * (r.x + r.w / 2), 2 * (r.y + r.h / 2)); }
  uint64_t lines() const { return app->launcher.state.logView.model.lines.size(); }

  // What a step leaves: whether the view is open, its top, whether it
  // follows the log, and the line the last jump marked (-1 for none).
  struct Expect {
    bool open;
    int64_t top;
    bool following;
    int64_t marked;
  };
  void expect(const char* step, const Expect& e) {
    SCOPED_TRACE(step);
    EXPECT_EQ(view().open, e.open);
    if (!e.open) return;
    EXPECT_EQ(static_cast<int64_t>(view().top), e.top);
    EXPECT_EQ(view().following, e.following);
    EXPECT_EQ(view().marked ? static_cast<int64_t>(view().markedLine) : -1, e.marked);
  }
  // The page under the view, as the player left it.
  void expectPageAsItWas() {
    EXPECT_EQ(state().page, PageGame);
    EXPECT_EQ(state().selectedRow, 1);
    EXPECT_TRUE(state().rowsFocused);
    EXPECT_EQ(state().status, "an older message");
  }

  test::ScriptRoot root;
  // A report is saved in a home of the test's own.
  test::TempDir home;
  test::ScopedEnv homeVariable{"HOME", home.path.c_str()};
  test::ScopedEnv configVariable{"XDG_CONFIG_HOME", nullptr};
  std::unique_ptr<test::InProcessLauncher> app;
};

TEST_F(LogViewTest, KeysOpenScrollPageJumpAndClose) {
  struct Step {
    SDL_Keycode key;
    SDL_Keymod mod;
    Expect after;
  } steps[] = {
      {SDLK_L,        SDL_KMOD_NONE,  {true, kEndTop, true, -1}},       // opens at the end, following
      {SDLK_UP,       SDL_KMOD_NONE,  {true, kEndTop - 1, false, -1}},
      {SDLK_DOWN,     SDL_KMOD_NONE,  {true, kEndTop, true, -1}},       // back at the end: following again
      {SDLK_PAGEUP,   SDL_KMOD_NONE,  {true, kEndTop - 24, false, -1}}, // a page keeps one row in view
      {SDLK_W,        SDL_KMOD_NONE,  {true, kEndTop - 25, false, -1}},
      {SDLK_HOME,     SDL_KMOD_NONE,  {true, 0, false, -1}},
      {SDLK_UP,       SDL_KMOD_NONE,  {true, 0, false, -1}},            // nothing above the first row
      {SDLK_PAGEDOWN, SDL_KMOD_NONE,  {true, 24, false, -1}},
      {SDLK_END,      SDL_KMOD_NONE,  {true, kEndTop, true, -1}},
      {SDLK_F,        SDL_KMOD_NONE,  {true, 38, false, 40}},           // two rows above the error show too
      {SDLK_N,        SDL_KMOD_NONE,  {true, 118, false, 120}},
      {SDLK_N,        SDL_KMOD_NONE,  {true, 148, false, 150}},
      {SDLK_N,        SDL_KMOD_NONE,  {true, 38, false, 40}},           // none further down: round to the first
      {SDLK_F,        SDL_KMOD_CTRL,  {true, 38, false, 40}},           // not with Ctrl
      {SDLK_END,      SDL_KMOD_NONE,  {true, kEndTop, true, 40}},
      {SDLK_RETURN,   SDL_KMOD_NONE,  {true, 38, false, 40}},           // the focused button: First error
      {SDLK_RIGHT,    SDL_KMOD_NONE,  {true, 38, false, 40}},
      {SDLK_SPACE,    SDL_KMOD_NONE,  {true, 118, false, 120}},         // ... now Next error
      {SDLK_ESCAPE,   SDL_KMOD_NONE,  {false, 0, false, -1}},
  };
  for (const Step& s : steps) {
    app->key(s.key, s.mod);
    ASSERT_TRUE(frames());
    if (s.key == SDLK_L) {
      ASSERT_TRUE(framesUntil([&] { return lines() == kLines; })) << "the log was not read";
      EXPECT_EQ(state().status, "an older message") << "the press that opens the view keeps the page's status";
    }
    expect(SDL_GetKeyName(s.key), s.after);
    if (s.key == SDLK_N && view().markedLine == 40) {
      EXPECT_EQ(view().message, "No line further down looks like an error: back to the first");
    }
  }
  expectPageAsItWas();
  EXPECT_TRUE(view().model.lines.empty()) << "a closed view holds nothing of the log";
  EXPECT_EQ(view().feed.follower.pid, -1) << "a closed view follows the log no more";
}

TEST_F(LogViewTest, AGamepadAloneOpensScrollsPagesJumpsAndCloses) {
  std::deque<test::VirtualPad> pads;
  const test::VirtualPad& pad = pads.emplace_back(test::kXboxOne);
  ASSERT_NE(pad.id, 0u);
  ASSERT_TRUE(frames(2));
  ASSERT_NE(SDL_GetGamepadFromID(pad.id), nullptr);
  state().gamepadPrompts = true;
  EXPECT_STREQ(footerHint(state()), "LB/RB Tab - Y Log - Start Play");

  struct Step {
    const char* name;
    SDL_GamepadButton button;
    Expect after;
  } steps[] = {
      {"Y opens",                    SDL_GAMEPAD_BUTTON_NORTH,          {true, kEndTop, true, -1}},
      {"d-pad up scrolls a row",     SDL_GAMEPAD_BUTTON_DPAD_UP,        {true, kEndTop - 1, false, -1}},
      {"LB pages up",                SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,  {true, kEndTop - 25, false, -1}},
      {"RB pages down",              SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, {true, kEndTop - 1, false, -1}},
      {"d-pad down to the end",      SDL_GAMEPAD_BUTTON_DPAD_DOWN,      {true, kEndTop, true, -1}},
      {"X jumps to the first error", SDL_GAMEPAD_BUTTON_WEST,           {true, 38, false, 40}},
      {"Y to the next",              SDL_GAMEPAD_BUTTON_NORTH,          {true, 118, false, 120}},
      {"d-pad right to Next error",  SDL_GAMEPAD_BUTTON_DPAD_RIGHT,     {true, 118, false, 120}},
      {"A presses it",               SDL_GAMEPAD_BUTTON_SOUTH,          {true, 148, false, 150}},
      {"and again, round the end",   SDL_GAMEPAD_BUTTON_SOUTH,          {true, 38, false, 40}},
      {"B closes",                   SDL_GAMEPAD_BUTTON_EAST,           {false, 0, false, -1}},
  };
  for (const Step& s : steps) {
    pad.button(s.button, true);
    ASSERT_TRUE(frames());
    pad.button(s.button, false);
    ASSERT_TRUE(frames());
    if (s.button == SDL_GAMEPAD_BUTTON_NORTH && !view().marked) {
      ASSERT_TRUE(framesUntil([&] { return lines() == kLines; })) << "the log was not read";
    }
    expect(s.name, s.after);
    if (s.button == SDL_GAMEPAD_BUTTON_NORTH && view().open && !view().marked) {
      EXPECT_STREQ(footerHint(state()), "X/Y Errors - A Press - B Close");
    }
  }
  expectPageAsItWas();

  // One press each: Start saves a report, View copies it (and asks nothing
  // of the game), from wherever the focus is.
  struct Press {
    SDL_GamepadButton button;
    const char* said;
  } presses[] = {{SDL_GAMEPAD_BUTTON_START, "Report saved: "}, {SDL_GAMEPAD_BUTTON_BACK, "Report copied"}};
  state().gameBuilt = true;
  pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
  ASSERT_TRUE(frames());
  pad.button(SDL_GAMEPAD_BUTTON_NORTH, false);
  ASSERT_TRUE(view().open);
  ASSERT_TRUE(framesUntil([&] { return lines() == kLines; }));
  // The left stick scrolls as the d-pad does.
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32767);
  ASSERT_TRUE(frames());
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
  ASSERT_TRUE(frames());
  expect("the stick up scrolls a row", {true, kEndTop - 1, false, -1});
  for (const Press& p : presses) {
    SCOPED_TRACE(p.said);
    pad.button(p.button, true);
    ASSERT_TRUE(frames());
    pad.button(p.button, false);
    EXPECT_TRUE(framesUntil([&] { return view().message.starts_with(p.said); })) << view().message;
    EXPECT_TRUE(view().open);
    EXPECT_EQ(loop().exitStatus, kKeepRunning);
  }
}

TEST_F(LogViewTest, TheMouseAloneOpensFromTheBuildScrollsPressesAndClosesFromOutside) {
  // A build that prints the log above and waits: its strip opens the log.
  prepareBuildPrinting(numberedLog());
  ASSERT_TRUE(framesUntil([&] { return state().logStripRect.w > 0; }));
  clickOn(state().logStripRect);
  ASSERT_TRUE(framesUntil([&] { return lines() == kLines; }));
  expect("a click on the strip opens", {true, kEndTop, true, -1});

  wheel(1);
  ASSERT_TRUE(frames());
  expect("the wheel scrolls three rows up", {true, kEndTop - 3, false, -1});
  wheel(-1);
  ASSERT_TRUE(frames());
  expect("and down", {true, kEndTop, true, -1});
  scrollLogToStart(state());
  clickOn(view().buttonRects[LogNextError]);
  ASSERT_TRUE(frames());
  expect("Next error before any jump: the first below the top", {true, 38, false, 40});
  clickOn(view().buttonRects[LogNextError]);
  ASSERT_TRUE(frames());
  expect("and the next", {true, 118, false, 120});
  clickOn(view().buttonRects[LogFirstError]);
  ASSERT_TRUE(frames());
  expect("First error", {true, 38, false, 40});
  const SDL_FRect track = view().trackRect, thumb = view().thumbRect;
  ASSERT_GT(track.h, 0);
  app->click(2 * (track.x + 1), 2 * (thumb.y + thumb.h + 2));
  ASSERT_TRUE(frames());
  expect("the track below the thumb pages down", {true, 62, false, 40});
  app->click(2 * 60, 2 * 200);  // the sidebar
  ASSERT_TRUE(frames());
  expect("a click outside closes", {false, 0, false, -1});
  EXPECT_EQ(state().page, PageGame);

  // Cancelled: the build's status line opens the log too, and stays.
  cancelBuild(state(), SDL_GetTicks());
  ASSERT_TRUE(frames());
  ASSERT_EQ(state().status, "Build cancelled");
  ASSERT_GT(state().logStatusRect.w, 0);
  clickOn(state().logStatusRect);
  ASSERT_TRUE(frames());
  EXPECT_TRUE(view().open);
  clickOn(view().buttonRects[LogClose]);
  ASSERT_TRUE(frames());
  EXPECT_FALSE(view().open);
  EXPECT_EQ(state().status, "Build cancelled");
}

TEST_F(LogViewTest, FollowsTheLogAsABuildWritesItUnlessScrolledUp) {
  prepareBuildPrinting("", "i=0; while [ $i -lt 600 ]; do echo \"line $i\"; i=$((i+1)); sleep 0.004; done\n");
  app->key(SDLK_L);
  int followedFrames = 0;
  auto followsTheEnd = [&] {
    ++followedFrames;
    return view().following && view().top == logEndTop(view().model);
  };
  ASSERT_TRUE(framesUntil([&] { return lines() > 60; }));
  // Every frame while the lines come shows the last of them.
  ASSERT_TRUE(framesUntil([&] {
    EXPECT_TRUE(followsTheEnd()) << "at " << lines() << " lines";
    return lines() > 200;
  }));
  EXPECT_GT(followedFrames, 3);
  app->key(SDLK_UP);
  ASSERT_TRUE(frames());
  const uint64_t top = view().top;
  EXPECT_FALSE(view().following);
  ASSERT_TRUE(framesUntil([&] { return lines() > 350; }));
  EXPECT_EQ(view().top, top) << "scrolled up, the view stays where the player put it";
  app->key(SDLK_END);
  ASSERT_TRUE(framesUntil([&] {
    EXPECT_TRUE(followsTheEnd());
    return lines() == 600;
  }));
  const LogModel& model = view().model;
  EXPECT_EQ(logLineBytes(model, model.lines.back()), "line 599");
  EXPECT_EQ(view().top, 600u - kLogRows);
}

// With the loop asleep between passes until its next event or deadline, as
// the player runs it (vsync on): a line the log gains is on screen within
// the view's next read and one look of its follower, and a report's end
// shows without an event to wake the loop, in the view or, once it is
// closed, on the status line.
TEST_F(LogViewTest, WithTheLoopAsleepTheViewFollowsAndTheReportEndsOnScreen) {
  // The start-up's update check ended first: its child would wake the loop.
  ASSERT_TRUE(framesUntil([&] { return state().updateProcess == nullptr; }));
  setVSync(state(), loop(), true);
  // Passes with their sleeps until `done` holds after a pass that presented:
  // when, as SDL_GetTicksNS, or 0 when `seconds` ran out first.
  auto presentedWhen = [&](const std::function<bool()>& done, double seconds) -> uint64_t {
    const uint64_t limit = SDL_GetTicks() + static_cast<uint64_t>(seconds * 1000);
    while (SDL_GetTicks() < limit) {
      if (!app->frame()) return 0;
      if (loop().presented && done()) return SDL_GetTicksNS();
      waitForChange(state(), loop(), limit);
    }
    return 0;
  };
  app->key(SDLK_L);
  ASSERT_NE(presentedWhen([&] { return lines() == kLines; }, 5), 0u);
  std::ofstream(root / "private/build.log", std::ios::app) << "a line at the end\n";
  const uint64_t appended = SDL_GetTicksNS();
  const uint64_t shown = presentedWhen([&] { return lines() == kLines + 1 && view().top == kEndTop + 1; }, 5);
  ASSERT_NE(shown, 0u) << "the line never came";
  constexpr double kRefreshMs = 1000.0 / 60, kSlackMs = 20;
  EXPECT_LE(static_cast<double>(shown - appended) / 1e6, kLogFeedPollMs + kFollowLookMs + kRefreshMs + kSlackMs);

  test::makeDirs(home / "Downloads");
  app->key(SDLK_R);
  ASSERT_NE(presentedWhen([&] { return view().message.starts_with("Report saved: "); }, 5), 0u) << view().message;
  // Saved again and the view closed at once: the status line says how it ended.
  app->key(SDLK_R);
  app->key(SDLK_ESCAPE);
  ASSERT_NE(presentedWhen([&] { return !view().open && state().status.starts_with("Report saved: "); }, 5), 0u)
      << state().status;
}

// Whatever becomes of the log while the view is open and follows it, the
// frames keep coming, nothing waits on it, and the view says what happened.
TEST_F(LogViewTest, ALogDeletedCutShortReplacedOrNoFileSaysSo) {
  using namespace std::string_literals;
  const std::string log = root / "private/build.log";
  auto append = [&](const std::string& bytes) { std::ofstream(log, std::ios::app | std::ios::binary) << bytes; };
  auto replaceWith = [&](const std::function<void()>& make) {
    const std::string aside = root / "private/aside";
    ASSERT_EQ(rename(log.c_str(), aside.c_str()), 0);
    make();
    unlink(aside.c_str());
  };
  const std::string gone = "The build log is gone: it was deleted or moved";
  const std::string noFile = "The build log is no regular file (a FIFO, a folder or a device): it is not read";
  const std::string startedAgain = "The build log was cut short or replaced: it is read again from its start";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string message;
    std::string lastLine;  // as it shows, after the change
    uint64_t lines;
  } cases[] = {
      {"deleted", [&] { unlink(log.c_str()); }, gone, "line 199", kLines},
      {"cut short", [&] { test::writeFile(log, "a new start\n"); }, startedAgain, "a new start", 1},
      {"replaced by another file",
       [&] { test::writeFile(root / "private/new.log", "another log\nof two lines\n");
             rename((root / "private/new.log").c_str(), log.c_str()); },
       startedAgain, "of two lines", 2},
      {"replaced by a FIFO", [&] { replaceWith([&] { mkfifo(log.c_str(), 0644); }); }, noFile, "line 199", kLines},
      {"replaced by a folder", [&] { replaceWith([&] { test::makeDirs(log); }); }, noFile, "line 199", kLines},
      {"replaced by a link to /dev/zero", [&] { replaceWith([&] { symlink("/dev/zero", log.c_str()); }); }, noFile,
       "line 199", kLines},
      {"a line of 10 MB with no line break", [&] {
         const std::string block(1024 * 1024, 'x');
         for (int i = 0; i < 10; ++i) append(block);
       }, "", std::string(58, 'x'), kLines + 1},
      {"NUL bytes and bytes that are not UTF-8", [&] { append("a\0b\xC3(c\n"s); }, "",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD(c", kLines + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    std::filesystem::remove_all(log);
    test::writeFile(log, numberedLog());
    start();
    app->key(SDLK_L);
    ASSERT_TRUE(framesUntil([&] { return lines() == kLines; }));
    std::unique_ptr<test::FifoGuard> guard;
    c.change();
    if (c.name == std::string("replaced by a FIFO")) guard = std::make_unique<test::FifoGuard>(log);
    // Frames for a while: none waits, the log is looked at several times.
    double longest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
      const auto before = std::chrono::steady_clock::now();
      ASSERT_TRUE(app->frame());
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    }
    EXPECT_LT(longest, 200) << "a frame waited";
    if (guard) {
      EXPECT_FALSE(guard->released) << "something opened the FIFO";
    }
    EXPECT_EQ(view().message, c.message);
    ASSERT_EQ(lines(), c.lines);
    const LogModel& model = view().model;
    LogShown shown;
    showLogLine(logLineBytes(model, model.lines.back()), shown);
    EXPECT_EQ(std::string(logRowText(shown.text, 0)), c.lastLine);
    EXPECT_LE(logHeldBytes(model), kLogKeptBytes);
    app->key(SDLK_ESCAPE);
    ASSERT_TRUE(frames());
  }
}

// A bare record (no start-up) on `root` with the log view open and the log
// read to its `size`, as its follower hands it over.
void openAndRead(LauncherState& state, const std::string& root, uint64_t size) {
  state.rootDir = root;
  state.logExists = true;
  state.helperProgram = programBeside(kHelperProgram);
  fillRowValues(Settings{}, 1080, state.values, state.defaults);
  openLogView(state, 0);
  ASSERT_TRUE(test::waitUntil([&] {
    pollLogView(state, 0);
    return state.logView.model.received == size;
  }, 30)) << state.logView.model.received << " of " << size << " bytes: " << state.logView.message;
}

// What a shown log looks like, row by row, against SDL's own drawing of the
// texts a terminal would show for its lines.
TEST(LogViewScreen, RowsShowAsSdlDrawsTheirTextsInTheirColours) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  test::TempDir root;
  using namespace std::string_literals;
  const std::string log =
      "[1/3] Checking disc image\n"
      "\tsection .text\t0x11000\n"
      "\x1B[31merror:\x1B[0m disc unreadable\n"
      "bad \xFF bytes and a NUL \0 here\n"s + std::string(70, 'w') + "\n10%\r20%\r30%";
  test::writeFile(root / "private/build.log", log);
  LauncherState state;
  window.attach(state);
  ASSERT_NO_FATAL_FAILURE(openAndRead(state, root.path, log.size()));
  jumpToLogError(state, true);
  paintFrame(state, 0);
  const test::Pixels screen = test::readLogicalPixels(window.renderer);
  const std::string standIn = "\xEF\xBF\xBD";
  // Rows 10 units apart: each is looked at from a unit above to one below.
  const test::ShownText texts[] = {
      {"Build log", 152, 38, 1, test::kLight},
      {"[1/3] Checking disc image", 152, 54, 1, test::kMid, 0, 1},
      {"        section .text   0x11000", 152, 64, 1, test::kMid, 0, 1},
      {"error: disc unreadable", 152, 74, 1, test::kDanger, 0, 1},
      {"bad " + standIn + " bytes and a NUL " + standIn + " here", 152, 84, 1, test::kMid, 0, 1},
      {std::string(58, 'w'), 152, 94, 1, test::kMid, 0, 1},
      {std::string(12, 'w'), 152, 104, 1, test::kMid, 0, 1},
      {"30%", 152, 114, 1, test::kMid, 0, 1},
      {"First error", 158, 342, 1, test::kInk},  // the focused button
      {"Next error", 262, 342, 1, test::kLight},
      {"Arrows - F/N Errors - Esc Close", 376, 377, 1, test::kDim},
      {"6 lines; 1 looks like", 152, 371, 1, test::kMid, 0, 2},
  };
  for (const test::ShownText& t : texts) {
    SCOPED_TRACE(t.text);
    int glyphPixels = 0;
    EXPECT_EQ(test::textDiffers(window.renderer, screen, t, glyphPixels), "");
    EXPECT_GT(glyphPixels, 0);
  }
  // The line jumped to lies on a band of the danger colour.
  EXPECT_TRUE(test::near(screen.rgb(600, 78), test::blend(test::kDanger, 40, screen.rgb(600, 58))));
  closeLogView(state);
}

// A log longer than the view holds: its last lines, and at its top how much
// came before them.
TEST(LogViewScreen, ALargeLogSaysAtItsTopHowMuchOfItIsNotShown) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  test::TempDir root;
  std::string log;
  for (int i = 0; log.size() < 12000000; ++i) log += "line " + std::to_string(i) + std::string(80, '.') + "\n";
  test::writeFile(root / "private/build.log", log);
  LauncherState state;
  window.attach(state);
  ASSERT_NO_FATAL_FAILURE(openAndRead(state, root.path, log.size()));
  const LogModel& model = state.logView.model;
  const uint64_t dropped = logDroppedBytes(model);
  EXPECT_GT(dropped, log.size() - kLogKeptBytes);
  EXPECT_LT(dropped, log.size() - kLogKeptBytes / 2);
  EXPECT_EQ(logLineBytes(model, model.lines.back()), log.substr(log.rfind('\n', log.size() - 2) + 1, log.size() - 2 - log.rfind('\n', log.size() - 2)));
  paintFrame(state, 0);
  const test::Pixels screen = test::readLogicalPixels(window.renderer);
  char notice[64];
  std::snprintf(notice, sizeof notice, "%.1f MB of older lines not shown", static_cast<double>(dropped) / 1e6);
  const test::ShownText top{notice, 624 - 8 * static_cast<float>(std::strlen(notice)), 38, 1, test::kDim, 0, 4};
  int glyphPixels = 0;
  EXPECT_EQ(test::textDiffers(window.renderer, screen, top, glyphPixels), "");
  EXPECT_GT(glyphPixels, 0);
  closeLogView(state);
}

// An empty log says so, once it has been read: before that it may hold
// anything, and the view says it is being read.
TEST(LogViewScreen, AnEmptyLogSaysSoOnlyOnceRead) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  test::TempDir root;
  test::writeFile(root / "private/build.log", "");
  LauncherState state;
  window.attach(state);
  state.rootDir = root.path;
  state.logExists = true;
  state.helperProgram = programBeside(kHelperProgram);
  fillRowValues(Settings{}, 1080, state.values, state.defaults);
  openLogView(state, 0);
  struct Case {
    bool read;
    const char* said;
  } cases[] = {{false, "Reading the build log..."}, {true, "The build log is empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    if (c.read) {
      ASSERT_TRUE(test::waitUntil([&] {
        pollLogView(state, 0);
        return state.logView.feedStarted;
      }, 30));
    }
    paintFrame(state, 0);
    const test::Pixels screen = test::readLogicalPixels(window.renderer);
    int glyphPixels = 0;
    EXPECT_EQ(test::textDiffers(window.renderer, screen, {c.said, 152, 54, 1, test::kDim, 0, 1}, glyphPixels), "");
    EXPECT_GT(glyphPixels, 0);
  }
  closeLogView(state);
}

TEST(LogViewScreen, PlayStationPromptsDrawTheirButtonsShapes) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  std::deque<test::VirtualPad> pads;
  const test::VirtualPad& pad = pads.emplace_back(test::kDualSense);
  ASSERT_NE(pad.id, 0u);
  SDL_Gamepad* opened = SDL_OpenGamepad(pad.id);
  ASSERT_NE(opened, nullptr);
  SDL_PumpEvents();
  test::TempDir root;
  test::writeFile(root / "private/build.log", "one line\n");
  LauncherState state;
  window.attach(state);
  state.rootDir = root.path;
  state.logExists = true;
  state.gamepadPrompts = true;
  state.helperProgram = programBeside(kHelperProgram);
  fillRowValues(Settings{}, 1080, state.values, state.defaults);
  // The hint, 30 cells from x = 384: square, "/", triangle, " Errors - ", cross,
  // " Press - ", circle, " Close"; on the page the triangle names the view's button.
  struct Case {
    bool open;
    std::vector<test::ShownText> texts;
    std::vector<int> glyphCells;
  } cases[] = {
      {true, {{"Errors -", 384 + 4 * 8, 377, 1, test::kDim}, {"Press -", 384 + 15 * 8, 377, 1, test::kDim},
              {"Close", 384 + 25 * 8, 377, 1, test::kDim}}, {0, 2, 13, 23}},
      {false, {{"L1/R1 Tab -", 384, 377, 1, test::kDim}, {"Log - Start Play", 384 + 14 * 8, 377, 1, test::kDim}},
       {12}},
  };
  std::vector<std::vector<bool>> shapes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open ? "the view" : "the page");
    if (c.open) openLogView(state, 0);
    paintFrame(state, 0);
    const test::Pixels screen = test::readLogicalPixels(window.renderer);
    for (int cell : c.glyphCells) {
      std::vector<bool> shape;
      int top = 0, bottom = 0;
      for (int y = 377; y < 385; ++y)
        for (int x = 384 + 8 * cell; x < 392 + 8 * cell; ++x) {
          const bool set = test::near(screen.rgb(x, y), test::kDim, 1);
          shape.push_back(set);
          top += set && y == 377;
          bottom += set && y == 383;
        }
      EXPECT_GT(std::count(shape.begin(), shape.end(), true), 8) << "cell " << cell << " is drawn";
      shapes.push_back(shape);
      if (cell == 2 || cell == 12) {
        EXPECT_LT(top, bottom) << "a triangle stands on its base";
      }
    }
    for (const test::ShownText& t : c.texts) {
      int glyphPixels = 0;
      EXPECT_EQ(test::textDiffers(window.renderer, screen, t, glyphPixels), "") << t.text;
    }
    if (c.open) closeLogView(state);
  }
  ASSERT_EQ(shapes.size(), 5u);
  EXPECT_EQ(shapes[1], shapes[4]) << "the triangle is the same on the page and in the view";
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(shapes[i], shapes[j]) << "cells " << i << " and " << j;
  SDL_CloseGamepad(opened);
}

// Where a build log exists the page differs from the same page without one
// only in its key hint, and it takes clicks on a build's strip and status.
TEST(LogViewScreen, ALogChangesThePageOnlyInItsKeyHint) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  struct Case {
    const char* name;
    std::function<void(LauncherState&)> setUp;
    bool strip, status;  // where a click opens the log
  } cases[] = {
      {"a fresh install", [](LauncherState&) {}, false, false},
      {"a build failed",
       [](LauncherState& s) {
         s.discPath = "/discs/Disc2.iso";
         showRow(s, RowBuildGame);
         s.status = buildOutcomeText({BuildEnd::Failed, "error: disc unreadable"});
         s.buildStatus = s.status;
       },
       false, true},
      {"another status over the build's",
       [](LauncherState& s) {
         s.buildStatus = "Build cancelled";
         s.status = "Wait for the build to finish";
       },
       false, false},
      {"a build running on the Video page",
       [](LauncherState& s) {
         s.buildProcess = test::kFakeProcess;
         s.buildProgress = "BUILDING 01:05 [3/9] Linking";
         showRow(s, RowLighting);
       },
       true, false},
      {"pad prompts on the Updates page",
       [](LauncherState& s) {
         s.gamepadPrompts = true;
         showRow(s, RowReleaseCheck);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::Pixels> shown;
    for (bool log : {false, true}) {
      LauncherState state;
      window.attach(state);
      fillRowValues(Settings{}, 1080, state.values, state.defaults);
      c.setUp(state);
      state.logExists = log;
      paintFrame(state, 1000);
      shown.push_back(test::readLogicalPixels(window.renderer));
      EXPECT_EQ(state.logStripRect.w > 0, log && c.strip);
      EXPECT_EQ(state.logStatusRect.w > 0, log && c.status);
      state.buildProcess = nullptr;
    }
    int outside = 0, inside = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        if (shown[0].at(x, y) == shown[1].at(x, y)) continue;
        const bool inHint = x >= 384 && x < 624 && y >= 377 && y < 385;
        (inHint ? inside : outside) += 1;
      }
    EXPECT_EQ(outside, 0) << "pixels changed outside the key hint";
    EXPECT_GT(inside, 0) << "the hint names the view's button";
  }
}

}  // namespace
