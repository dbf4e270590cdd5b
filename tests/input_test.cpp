// Keyboard, mouse, quitting and disc images, through the real frame loop of
// a launcher started in-process on an offscreen window. Events are pushed in
// window coordinates (the 640 x 400 screen at scale 2) and read back as the
// state the player would see on the next frame.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/input.h"
#include "settings/settings.h"
#include "tasks/build.h"
#include "tests/support.h"
#include "ui/disc_status.h"
#include "ui/draw.h"
#include "ui/pages.h"

namespace {

// Planted in the status before an input, so the checks can tell a cleared status from one left
// alone. With an empty status both outcomes would look the same.
constexpr const char* kOldStatus = "an older message";
// Matched as a prefix, because the reason that follows comes from SDL and differs between systems.
constexpr const char* kDialogFailed = "Cannot open a file dialog: ";

// Starts a launcher on a fresh directory for each test and gives short access to its state and
// loop. Tests plant fields in the state directly, send an input, run frame() and compare. Planting
// skips navigation, so a test can start from a page and row without the key presses that lead
// there.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::makeDirs(root / "private");
    app = std::make_unique<test::InProcessLauncher>(root.path);
    // A fatal failure in SetUp makes gtest skip the test body, so tests may rely on a launcher
    // that runs.
    ASSERT_EQ(app->startStatus, kKeepRunning);
  }
  LauncherState& state() { return app->state(); }
  LoopState& loop() { return app->loop(); }
  // Writes the fields straight into the state. The status is left as it is, so a test that checks
  // it must seed or clear it itself.
  void show(int32_t page, int32_t row, bool rowsFocused) {
    state().page = page;
    state().selectedRow = row;
    state().rowsFocused = rowsFocused;
    state().scroll = 0;
  }
  // Runs frames until `done` holds or the time is up.
  bool framesUntil(const std::function<bool()>& done, double seconds = 30) {
    // A frame runs before each look at the condition, so events pushed earlier get handled. The
    // result of frame() is dropped on purpose: a condition may itself wait for exitStatus to
    // change, and the caller judges that.
    return test::waitUntil([&] {
      app->frame();
      return done();
    }, seconds);
  }

  // Declared before app, so it is destroyed after it: the directory outlives the launcher that
  // works in it.
  test::TempDir root;
  std::unique_ptr<test::InProcessLauncher> app;
};

// Logical point to window coordinates: scale 2, no letterbox at 1280 x 800.
constexpr float win(float logical) { return logical * 2; }

// One key press: the page, row and focus planted before it, and the same three expected one frame
// later. The starting values differ from the expected ones wherever the key should act.
struct KeyCase {
  const char* name;
  SDL_Keycode key;
  SDL_Keymod mod;
  int32_t page, row;
  bool rowsFocused;
  int32_t wantPage, wantRow;
  bool wantRowsFocused;
};

// The cases share one launcher, so each plants its full starting state and none depends on the one
// before it.
TEST_F(InputTest, KeyTable) {
  // Ctrl, Alt and GUI block Tab and the letters, but not Page Up, the arrows or Space; Shift
  // blocks none of the keys tried with it. A page switch goes to row 0 and keeps the focus where
  // it was. Pages run from 0 to 4 and wrap. The Game page has three rows, so Down from row 2 gives
  // 0 and Up from row 0 gives 2.
  const KeyCase cases[] = {
      {"Ctrl+Tab only clears the status", SDLK_TAB, SDL_KMOD_LCTRL, 0, 1, true, 0, 1, true},
      {"Alt+Q only clears the status", SDLK_Q, SDL_KMOD_LALT, 2, 1, true, 2, 1, true},
      {"GUI+W only clears the status", SDLK_W, SDL_KMOD_LGUI, 1, 3, true, 1, 3, true},
      {"Ctrl+S only clears the status", SDLK_S, SDL_KMOD_RCTRL, 0, 1, true, 0, 1, true},
      {"Shift+W still moves up", SDLK_W, SDL_KMOD_LSHIFT, 1, 3, true, 1, 2, true},
      {"Tab goes to the next page", SDLK_TAB, SDL_KMOD_NONE, 1, 3, true, 2, 0, true},
      {"Shift+Tab on page 0 goes to page 4", SDLK_TAB, SDL_KMOD_LSHIFT, 0, 1, true, 4, 0, true},
      {"Tab on page 4 goes to page 0", SDLK_TAB, SDL_KMOD_NONE, 4, 1, true, 0, 0, true},
      {"Q goes back a page", SDLK_Q, SDL_KMOD_NONE, 0, 2, true, 4, 0, true},
      {"E goes forward a page", SDLK_E, SDL_KMOD_NONE, 3, 2, true, 4, 0, true},
      {"Page Up with Ctrl still switches", SDLK_PAGEUP, SDL_KMOD_LCTRL, 2, 1, true, 1, 0, true},
      {"Page Down wraps to page 0", SDLK_PAGEDOWN, SDL_KMOD_NONE, 4, 1, false, 0, 0, false},
      {"S moves down", SDLK_S, SDL_KMOD_NONE, 0, 1, true, 0, 2, true},
      {"Down wraps to the first row", SDLK_DOWN, SDL_KMOD_NONE, 0, 2, true, 0, 0, true},
      {"Up with Alt still moves", SDLK_UP, SDL_KMOD_LALT, 0, 0, true, 0, 2, true},
      {"A on an action row focuses the page list", SDLK_A, SDL_KMOD_NONE, 0, 1, true, 0, 1, false},
      {"Left on an action row focuses the page list", SDLK_LEFT, SDL_KMOD_NONE, 0, 2, true, 0, 2, false},
      {"Backspace focuses the page list", SDLK_BACKSPACE, SDL_KMOD_NONE, 3, 2, true, 3, 2, false},
      {"Backspace on the page list does nothing", SDLK_BACKSPACE, SDL_KMOD_NONE, 3, 2, false, 3, 2, false},
      {"Escape on the rows focuses the page list", SDLK_ESCAPE, SDL_KMOD_NONE, 2, 1, true, 2, 1, false},
      {"Return on the page list enters the rows", SDLK_RETURN, SDL_KMOD_NONE, 3, 4, false, 3, 0, true},
      {"Space on the page list enters the rows", SDLK_SPACE, SDL_KMOD_LCTRL, 1, 5, false, 1, 0, true},
      {"D on the page list enters the rows", SDLK_D, SDL_KMOD_NONE, 2, 1, false, 2, 0, true},
      {"W on the page list switches pages", SDLK_W, SDL_KMOD_NONE, 2, 0, false, 1, 0, false},
      {"Ctrl+W on the page list does nothing", SDLK_W, SDL_KMOD_LCTRL, 2, 0, false, 2, 0, false},
      {"another key only clears the status", SDLK_F1, SDL_KMOD_NONE, 3, 2, true, 3, 2, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.page, c.row, c.rowsFocused);
    // The old status and the gamepad prompts are seeded in each case, because a key press must
    // clear both even when it has no other effect, as F1 and the blocked combinations show.
    state().status = kOldStatus;
    state().gamepadPrompts = true;
    app->key(c.key, c.mod);
    // None of these keys may end the launcher. An assertion is used because after an exit the rest
    // of the table would tell nothing.
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().page, c.wantPage);
    EXPECT_EQ(state().selectedRow, c.wantRow);
    EXPECT_EQ(state().rowsFocused, c.wantRowsFocused);
    EXPECT_EQ(state().status, "");
    EXPECT_FALSE(state().gamepadPrompts);
  }
}

// Letters need no command modifier; arrows change values with any.
TEST_F(InputTest, KeysChangeValuesOfValueRows) {
  // The value carries over from case to case, so the order matters. From 0: D gives 1, Shift+D
  // gives 2, Ctrl+D is ignored, Alt+Right gives 3, A gives 2, GUI+A is ignored, and three Lefts
  // give 1, 0 and then 4, wrapping below the first option.
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mod;
    int32_t want;
  } cases[] = {
      {SDLK_D, SDL_KMOD_NONE, 1}, {SDLK_D, SDL_KMOD_LSHIFT, 2}, {SDLK_D, SDL_KMOD_LCTRL, 2},
      {SDLK_RIGHT, SDL_KMOD_LALT, 3}, {SDLK_A, SDL_KMOD_NONE, 2}, {SDLK_A, SDL_KMOD_LGUI, 2},
      {SDLK_LEFT, SDL_KMOD_NONE, 1}, {SDLK_LEFT, SDL_KMOD_NONE, 0}, {SDLK_LEFT, SDL_KMOD_NONE, 4},
  };
  show(1, 2, true);  // Video: Aspect Ratio, five options
  // Pins the row number used above to the page table. If the rows are reordered the test stops
  // here instead of changing some other setting.
  ASSERT_EQ(kPages[1].rows[2], RowAspectRatio);
  state().values[RowAspectRatio] = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.key) << " mod " << c.mod);
    app->key(c.key, c.mod);
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().values[RowAspectRatio], c.want);
    EXPECT_TRUE(state().rowsFocused);
    EXPECT_EQ(state().selectedRow, 2);
  }
}

TEST_F(InputTest, FullscreenTogglesWithF11AndAltReturn) {
  // Each case toggles what the one before left behind, so the wanted values alternate. Inserting
  // or removing a case flips the expectation of those after it.
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mod;
    bool want;
  } cases[] = {
      {SDLK_F11, SDL_KMOD_NONE, true},
      {SDLK_RETURN, SDL_KMOD_LALT, false},
      {SDLK_RETURN, SDL_KMOD_LCTRL | SDL_KMOD_RALT, true},  // Alt wins over Ctrl: no play request
      {SDLK_F11, SDL_KMOD_LCTRL, false},
  };
  // With this row selected, a Return that slipped through to the row or to the play request would
  // leave a message about building. The empty status checked below shows that it did not.
  show(0, 0, true);  // Start Game, not built
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.key) << " mod " << c.mod);
    state().status = kOldStatus;
    app->key(c.key, c.mod);
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(app->loop().fullscreen, c.want);
    // The launcher's own flag and the window's real state are compared separately, as they could
    // drift apart.
    EXPECT_EQ((SDL_GetWindowFlags(state().window) & SDL_WINDOW_FULLSCREEN) != 0, c.want);
    EXPECT_EQ(state().status, "");
    EXPECT_EQ(state().page, 0);
  }
}

TEST_F(InputTest, ReturnActsOnTheSelectedRow) {
  show(0, 1, true);  // Disc 2 ISO: the offscreen driver has no file dialog
  app->key(SDLK_RETURN);
  ASSERT_TRUE(app->frame());
  ASSERT_TRUE(app->frame());  // the dialog's answer is read in the next pass
  // rfind with position 0 can match at the start alone, which makes this a starts-with test. The
  // size check after it requires a reason behind the prefix.
  EXPECT_EQ(state().status.rfind(kDialogFailed, 0), 0u) << state().status;
  EXPECT_GT(state().status.size(), std::string(kDialogFailed).size());

  // The same row is selected as before, so the different message shows that Ctrl+Return passed
  // over the row's own action.
  show(0, 1, true);
  app->key(SDLK_RETURN, SDL_KMOD_LCTRL);  // the play request, not the row
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().status, "Build the game first");
}

// The first Escape moves the focus from the rows to the page list, and the second, pressed there,
// is the request to quit. With no build running it is granted at once with status 1, and the pass
// stops reading events.
TEST_F(InputTest, EscapeTwiceQuitsAndLeavesTheRestUnread) {
  show(0, 1, true);
  app->key(SDLK_ESCAPE);
  app->key(SDLK_ESCAPE);
  app->key(SDLK_TAB);
  EXPECT_FALSE(app->frame());
  EXPECT_EQ(loop().exitStatus, 1);
  EXPECT_EQ(state().page, 0);  // the Tab was never read
  SDL_Event left;
  // Peeking leaves the event in the queue. At most one is asked for, so 1 means that a key press
  // is still waiting.
  EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_DOWN), 1);
  // The exit status set by the loop must also come out of the shutdown.
  EXPECT_EQ(app->shutDown(), 1);
}

// Rows of the Game page (band from y 180) and the Video page (from y 72).
void layOutGamePage(LauncherState& state) {
  // Row 0 starts at y 170, ten units above the band, so a point at y 175 lies inside the rectangle
  // but must not count as a hit, while y 190 does.
  state.rowRects = {{200, 170, 400, 30}, {200, 212, 400, 30}, {200, 244, 400, 30}};
  // One empty chip list per row keeps the two vectors the same length, so a row number is a valid
  // index into both.
  state.optionRects.assign(3, {});
}

// Row k covers y 80 + 26k for 24 units, so row 2 is 132 to 156 and row 5 is 210 to 234. Chip j
// starts at x 300 + 50j and is 45 wide, so the point (460, 135) is chip 3 of row 2. Six chips are
// laid out, one more than Aspect Ratio has options, which gives the click test a chip without an
// option.
void layOutVideoPage(LauncherState& state) {
  state.rowRects.clear();
  state.optionRects.clear();
  for (int k = 0; k < 9; ++k) {
    float y = 80 + 26.0f * static_cast<float>(k);
    state.rowRects.push_back({200, y, 400, 24});
    std::vector<SDL_FRect> chips;
    for (int j = 0; j < 6; ++j) chips.push_back({300 + 50.0f * static_cast<float>(j), y + 2, 45, 20});
    state.optionRects.push_back(chips);
  }
}

// Hovering a row also selects it and moves the focus to the rows, while hovering a page entry or
// the Play button leaves selection and focus alone. The rectangles are planted again before each
// motion, so the result does not depend on what an earlier frame laid out.
TEST_F(InputTest, HoverSelectsTheRowUnderTheMouse) {
  struct Case {
    const char* name;
    int32_t page;
    float x, y;  // logical
    int32_t wantPage, wantRow, wantOption, wantSelected;
    bool wantRowsFocused, wantPlay;
  } cases[] = {
      {"a Game row", 0, 250, 220, -1, 1, -1, 1, true, false},
      {"a row's part above the band", 0, 250, 175, -1, -1, -1, 2, false, false},
      {"a chip", 1, 460, 135, -1, 2, 3, 2, true, false},
      {"a row between chips", 1, 250, 135, -1, 2, -1, 2, true, false},
      {"a page entry", 1, 20, 110, 3, -1, -1, 2, false, false},
      {"the Play button", 1, 600, 380, -1, -1, -1, 2, false, true},
      {"a row the Audio page does not have", 2, 250, 220, -1, -1, -1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Game cases start on row 2, so selecting row 1 is visible. The Video cases start on the
    // row they hover, and there the focus turning true is the evidence. The Audio case uses row 5
    // of the Video layout, which must be ignored although the point is inside its rectangle.
    show(c.page, c.page == 1 ? 2 : c.page == 2 ? 0 : 2, false);
    if (c.page == 0) layOutGamePage(state());
    else layOutVideoPage(state());  // also stale rectangles on the Audio page
    state().pageRects = {};
    state().pageRects[3] = {10, 100, 80, 20};
    state().playRect = {560, 370, 70, 20};
    state().status = kOldStatus;
    app->mouseMove(win(c.x), win(c.y));
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().hoveredPage, c.wantPage);
    EXPECT_EQ(state().hoveredRow, c.wantRow);
    EXPECT_EQ(state().hoveredOption, c.wantOption);
    EXPECT_EQ(state().selectedRow, c.wantSelected);
    EXPECT_EQ(state().rowsFocused, c.wantRowsFocused);
    EXPECT_EQ(state().playHover, c.wantPlay);
    EXPECT_EQ(state().status, kOldStatus);  // motion is no press
  }

  // The hover fields are set by hand, more of them than one mouse position could produce, so a
  // single leave event has to clear them together.
  SDL_Event leave{};
  leave.type = SDL_EVENT_WINDOW_MOUSE_LEAVE;
  state().hoveredPage = 3;
  state().hoveredRow = state().hoveredOption = 1;
  state().playHover = state().cancelHover = state().resetHover = state().communityHover = true;
  app->push(leave);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().hoveredPage, -1);
  EXPECT_EQ(state().hoveredRow, -1);
  EXPECT_EQ(state().hoveredOption, -1);
  EXPECT_FALSE(state().playHover || state().cancelHover || state().resetHover || state().communityHover);
}

// Cursors need a real window system: the offscreen driver has none.
TEST(InputCursor, HoverShowsThePointerCursor) {
  test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display.empty());
  test::ScopedEnv display("DISPLAY", xvfb.display.c_str());
  // SDL reads this hint when video starts, so it has to be set before the launcher is made. The
  // override priority puts it ahead of a driver named in the environment.
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
  test::TempDir root;
  test::makeDirs(root / "private");
  test::InProcessLauncher app(root.path);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  LauncherState& state = app.state();
  // Without this check a missing cursor would be null, and the comparisons below could match for
  // the wrong reason.
  ASSERT_NE(state.pointerCursor, nullptr);
  // The empty spot comes between two targets, so the cursor is seen changing in both directions
  // and not just being set once.
  struct Step {
    const char* name;
    float x, y;
    bool pointer;
  } steps[] = {
      {"a row", 250, 220, true},
      {"nothing", 100, 300, false},
      {"the community button", 30, 380, true},
      {"a page entry", 20, 110, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    layOutGamePage(state);
    state.pageRects = {};
    state.pageRects[3] = {10, 100, 80, 20};
    state.communityRect = {10, 370, 80, 20};
    app.mouseMove(win(s.x), win(s.y));
    ASSERT_TRUE(app.frame());
    EXPECT_EQ(state.pointerShown, s.pointer);
    // Asks SDL which cursor is active, because pointerShown alone would pass even if the cursor
    // had not been changed.
    EXPECT_EQ(SDL_GetCursor(), s.pointer ? state.pointerCursor : state.defaultCursor);
  }
  // The last step left the pointer cursor showing, so going back to the default here is the work
  // of the leave event.
  SDL_Event leave{};
  leave.type = SDL_EVENT_WINDOW_MOUSE_LEAVE;
  app.push(leave);
  ASSERT_TRUE(app.frame());
  EXPECT_FALSE(state.pointerShown);
  EXPECT_EQ(SDL_GetCursor(), state.defaultCursor);
  // The launcher is shut down while the X server and its DISPLAY value still exist. The hint is
  // reset afterwards, so later tests in this process do not inherit the x11 driver.
  app.shutDown();
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

// A click on a chip picks that option, and a click elsewhere on the row steps to the next one. For
// the switch, x 360 lies on chip 1: with value 1 the click gives 0, which shows stepping, as
// picking the chip would have left 1. The chip at x 560 is number 5, past the five options, so it
// steps from 1 to 2.
TEST_F(InputTest, ClicksOnRowsChipsAndPages) {
  struct Case {
    const char* name;
    int32_t page, row;
    float x, y;
    int32_t rowId, valueBefore, wantValue;
    int32_t wantPage, wantRow;
  } cases[] = {
      {"a chip selects its option", 1, 0, 460, 135, RowAspectRatio, 0, 3, 1, 2},
      {"the row beside the chips steps forward", 1, 0, 250, 135, RowAspectRatio, 3, 4, 1, 2},
      {"stepping wraps after the last option", 1, 0, 250, 135, RowAspectRatio, 4, 0, 1, 2},
      {"a chip beyond the options steps", 1, 0, 560, 135, RowAspectRatio, 1, 2, 1, 2},
      {"a switch steps wherever it is clicked", 1, 0, 360, 213, RowSmaa, 0, 1, 1, 5},
      {"a switch wraps", 1, 0, 360, 213, RowSmaa, 1, 0, 1, 5},
      {"a page entry", 1, 4, 20, 110, RowAspectRatio, 2, 2, 3, 0},
      {"outside the row band", 1, 4, 250, 60, RowAspectRatio, 2, 2, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.page, c.row, false);
    layOutVideoPage(state());
    // Covers y 56 to 80, so the click at y 60 is inside the rectangle but above the band at 72 and
    // must not select row 0.
    state().rowRects[0] = {200, 56, 400, 24};  // reaches above the band
    state().pageRects = {};
    state().pageRects[3] = {10, 100, 80, 20};
    state().values[static_cast<size_t>(c.rowId)] = c.valueBefore;
    state().status = kOldStatus;
    state().gamepadPrompts = true;
    app->click(win(c.x), win(c.y));
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().values[static_cast<size_t>(c.rowId)], c.wantValue);
    EXPECT_EQ(state().page, c.wantPage);
    EXPECT_EQ(state().selectedRow, c.wantRow);
    // In this table each click that hits something changes the row or the page, so a change in
    // either stands for the focus having moved to the rows. Only the click outside the band leaves
    // it on the page list.
    EXPECT_EQ(state().rowsFocused, c.wantRow != c.row || c.wantPage != c.page);
    // A left press clears the status and the gamepad prompts even where it hits nothing, as in the
    // last case.
    EXPECT_EQ(state().status, "");
    EXPECT_FALSE(state().gamepadPrompts);
  }
}

// The point is chip 3 of the Aspect Ratio row, where a left click would set the value to 3. The
// right button must leave the value, the status and the focus alone.
TEST_F(InputTest, OnlyTheLeftButtonClicks) {
  show(1, 0, false);
  layOutVideoPage(state());
  state().status = kOldStatus;
  state().values[RowAspectRatio] = 0;
  app->click(win(460), win(135), SDL_BUTTON_RIGHT);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().values[RowAspectRatio], 0);
  EXPECT_EQ(state().status, kOldStatus);
  EXPECT_FALSE(state().rowsFocused);
}

TEST_F(InputTest, ClickingAnActionRowActivatesIt) {
  show(0, 0, false);
  layOutGamePage(state());
  app->click(win(250), win(220));  // Disc 2 ISO
  ASSERT_TRUE(app->frame());
  // As with Return, the dialog's failure arrives as an event, which the second pass reads.
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().selectedRow, 1);
  EXPECT_TRUE(state().rowsFocused);
  EXPECT_EQ(state().status.rfind(kDialogFailed, 0), 0u) << state().status;
}

// The Start Game row is the play request however it is activated: with the
// game built the launcher ends with 0, without it the Game page says why.
TEST_F(InputTest, ActivatingStartGameIsThePlayRequest) {
  enum class How { Return, Space, PadSouth, Click };
  struct Case {
    const char* name;
    How how;
    bool built;
  } cases[] = {
      {"Return, built", How::Return, true},
      {"Space, not built", How::Space, false},
      {"the pad's south button, built", How::PadSouth, true},
      {"a click, built", How::Click, true},
      {"a click, not built", How::Click, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pass that decided an exit left the rest of the queue unread: this
    // one takes it before the case begins.
    loop().exitStatus = kKeepRunning;
    // Must run with exitStatus already back at kKeepRunning. Otherwise a leftover event, such as
    // the release that follows a click, would be read in the middle of the next case.
    ASSERT_TRUE(app->frame());
    // Planted after the draining pass and just before the input, so the case decides which value
    // the play request sees.
    state().gameBuilt = c.built;
    show(0, 0, true);
    layOutGamePage(state());
    switch (c.how) {
      case How::Return:   app->key(SDLK_RETURN); break;
      case How::Space:    app->key(SDLK_SPACE); break;
      // The pad's button goes straight to the handler and not through the event queue. An exit it
      // decides is then seen by the frame below.
      case How::PadSouth: handleGamepadButton(state(), loop(), SDL_GAMEPAD_BUTTON_SOUTH, SDL_GetTicks()); break;
      // y 190 is in row 0 and below the top of the band at 180. The first ten units of the row
      // would not react.
      case How::Click:    app->click(win(250), win(190)); break;
    }
    EXPECT_EQ(app->frame(), !c.built);
    EXPECT_EQ(loop().exitStatus, c.built ? 0 : kKeepRunning);
    if (c.built) continue;
    EXPECT_EQ(state().status, "Build the game first");
    EXPECT_EQ(state().selectedRow, 1);  // Disc 2 ISO: no disc is chosen
    EXPECT_TRUE(state().rowsFocused);
  }
}

// The first click only arms the reset: it names the page in the status and remembers it in
// resetArmedPage, here 1 for Video.
TEST_F(InputTest, ResetButtonAsksForConfirmation) {
  show(1, 0, true);
  state().resetRect = {500, 40, 100, 20};
  app->click(win(550), win(50));
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().status, "Click Confirm Reset? again to restore defaults on Video");
  EXPECT_EQ(state().resetArmedPage, 1);
}

// The cancel button stops a running build and says so.
TEST_F(InputTest, CancelButtonStopsTheBuild) {
  // A real child process stands in for the build, so cancelling has something to stop. The null
  // pointer below shows that the launcher has let go of it.
  state().buildProcess = test::startSleeper();
  ASSERT_NE(state().buildProcess, nullptr);
  state().cancelRect = {500, 340, 100, 20};
  app->click(win(550), win(350));
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().buildProcess, nullptr);
  EXPECT_EQ(state().status, "Build cancelled");
}

// A step is 36 units and the sign of the amount gives the direction: 50 with 3.5 goes to 14, and
// 50 with -0.25 goes to 86. The result is held between 0 and maxScroll, so 20 goes up to 0 and 90
// goes down to 100. A maxScroll of 0.5 counts as nothing to scroll, but 0.75 does scroll.
TEST_F(InputTest, WheelScrollsOneStepPerEvent) {
  struct Case {
    float maxScroll, scroll, amount, want;
  } cases[] = {
      {0.5f, 0, -1, 0},     // everything fits
      {0.75f, 0, -1, 0.75f},
      {100, 0, 0, 36},      // no amount still scrolls down
      {100, 50, 3.5f, 14},  // up, one step whatever the amount
      {100, 20, 1, 0},
      {100, 90, -1, 100},
      {100, 50, -0.25f, 86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxScroll << " scroll " << c.scroll << " amount " << c.amount);
    state().maxScroll = c.maxScroll;
    state().scroll = c.scroll;
    state().status = kOldStatus;
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = c.amount;
    // The handler is called directly, with no frame in between, so it works with the planted
    // maxScroll and the exact scroll it computed can be read back.
    handleEvent(state(), loop(), wheel, SDL_GetTicks());
    EXPECT_FLOAT_EQ(state().scroll, c.want);
    EXPECT_EQ(state().status, kOldStatus);
  }
}

// Quitting while a build runs needs a second request within 4000 ms.
TEST_F(InputTest, ClosingDuringABuildAsksAgain) {
  const char* again = "A build is running. Exit again (or click Cancel) to stop it";
  state().buildProcess = test::startSleeper();
  ASSERT_NE(state().buildProcess, nullptr);
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  app->push(quit);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().status, again);
  EXPECT_TRUE(state().quitArmed);
  // Sent right after the first request and so within its window: this one ends the launcher with
  // 1.
  app->push(quit);
  EXPECT_FALSE(app->frame());
  EXPECT_EQ(loop().exitStatus, 1);

  // The window, with time under the test's control.
  struct Step {
    uint64_t now;
    int32_t want;
  } steps[] = {{10000, kKeepRunning}, {13999, 1}};
  // The frames above left the request armed with a deadline from the real clock. Disarming it
  // makes the next call a first request again.
  state().quitArmed = false;
  for (const Step& s : steps) EXPECT_EQ(quitRequest(state(), s.now), s.want) << s.now;
  state().quitArmed = false;
  state().status.clear();
  EXPECT_EQ(quitRequest(state(), 10000), kKeepRunning);
  // Cleared so that the message checked below must come from the late request and not from the
  // first one.
  state().status.clear();
  // The deadline itself is already too late. This call counts as a new first request and moves the
  // deadline to 14000 + 4000 = 18000, so 17999 is accepted again.
  EXPECT_EQ(quitRequest(state(), 14000), kKeepRunning);  // too late: asked again
  EXPECT_EQ(state().status, again);
  EXPECT_EQ(state().quitDeadline, 18000u);
  EXPECT_EQ(quitRequest(state(), 17999), 1);
}

TEST_F(InputTest, TheExitAgainWindowLapses) {
  state().buildProcess = test::startSleeper();
  ASSERT_NE(state().buildProcess, nullptr);
  state().quitArmed = true;
  // Far enough ahead that a slow machine cannot reach it before the next frame, which must leave
  // the request armed.
  state().quitDeadline = SDL_GetTicks() + 600000;
  ASSERT_TRUE(app->frame());
  EXPECT_TRUE(state().quitArmed);
  // The frame reads the clock at or after this moment, so the deadline has been reached and the
  // request is dropped without any input.
  state().quitDeadline = SDL_GetTicks();
  ASSERT_TRUE(app->frame());
  EXPECT_FALSE(state().quitArmed);
}

// Escape on the page list takes the same path as closing the window, including the question while
// a build runs.
TEST_F(InputTest, EscapeOnThePageListDuringABuildAsksAgain) {
  state().buildProcess = test::startSleeper();
  show(2, 0, false);
  app->key(SDLK_ESCAPE);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().status, "A build is running. Exit again (or click Cancel) to stop it");
}

TEST_F(InputTest, ClosingDuringAnUpdate) {
  // The install comes first because it keeps the launcher running. The check ends it, so nothing
  // could follow in the same launcher.
  for (bool installing : {true, false}) {
    SCOPED_TRACE(installing ? "install" : "check");
    // Ends the child of the pass before, whose pointer is about to be overwritten. In the first
    // pass there is none yet.
    test::reapChild(state().updateProcess);
    state().updateProcess = test::startSleeper();
    ASSERT_NE(state().updateProcess, nullptr);
    state().updateInstalling = installing;
    // Page 2, row 1 and the page list all differ from what is expected, so the jump to the update
    // row on page 4 shows in each of the three checks.
    show(2, 1, false);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    app->push(quit);
    if (!installing) {
      EXPECT_FALSE(app->frame());  // a check never holds the launcher open
      EXPECT_EQ(loop().exitStatus, 1);
      continue;
    }
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().page, 4);
    EXPECT_EQ(state().selectedRow, 0);
    EXPECT_TRUE(state().rowsFocused);
    EXPECT_EQ(state().status, "Wait for the update to finish");
  }
}

// A quit signal has nobody to ask: during a build it quits at once, and
// only an install is waited for, the quit following its end.
TEST_F(InputTest, AQuitSignalQuitsAtOnceButAfterAnInstall) {
  state().buildProcess = test::startSleeper();
  ASSERT_NE(state().buildProcess, nullptr);
  // The signal goes to the test process itself. The launcher's handler must be installed by now,
  // since the default action of SIGTERM would end the whole test run.
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_FALSE(app->frame()) << "the build asked again";
  EXPECT_EQ(loop().exitStatus, 1);
  // Removes the build so that the second half has nothing but the install to wait for.
  test::reapChild(state().buildProcess);

  loop().exitStatus = kKeepRunning;
  state().updateProcess = test::startSleeper();
  ASSERT_NE(state().updateProcess, nullptr);
  state().updateInstalling = true;
  ASSERT_EQ(raise(SIGHUP), 0);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().status, "Wait for the update to finish");
  EXPECT_EQ(state().page, 4);
  // The second frame gets no new signal. The request must stay pending across frames without
  // ending the launcher early.
  ASSERT_TRUE(app->frame()) << "quit while the install runs";
  SDL_KillProcess(state().updateProcess, true);  // the install ends, and the quit follows
  // The end of the child is noticed by some later frame, not necessarily the next, so frames are
  // run until the pending quit takes effect.
  EXPECT_TRUE(framesUntil([&] { return loop().exitStatus != kKeepRunning; }));
  EXPECT_EQ(loop().exitStatus, 1);
}

// Each case starts on the Gameplay page's page list with an older disc.
TEST_F(InputTest, DroppedDiscImages) {
  // One byte is enough: a file that is no real image is still accepted here, so the drop is judged
  // by its name and kind and not by its contents.
  test::writeFile(root / "discs/DISC2.XISO", "x");
  test::writeFile(root / "discs/game.iso", "x");
  test::writeFile(root / "discs/.iso", "x");
  test::writeFile(root / "discs/notes.txt", "x");
  test::makeDirs(root / "discs/x.iso");
  // Names the settings file cannot hold as they are: they would make it
  // invalid JSON, or not UTF-8 at all.
  for (const char* name : {"discs/Disc\t2.iso", "discs/Disc\n2.iso", "discs/Disc\x7F" "2.iso", "discs/Disc\xFF" "2.iso"})
    test::writeFile(root / name, "x");
  constexpr const char* kChoose = "Choose your Disc 2 .iso or .xiso image";
  constexpr const char* kRename = "The settings cannot keep this name: rename the file";
  // Refusals come in two kinds: not a usable image, and a name that cannot be stored. Accepted
  // cases leave the refusal null and must not read it. The literals are split after \x7F and \xFF
  // because a hex escape takes in following hex digits, and the 2 would become part of it.
  struct Case {
    const char* name;
    const char* file;
    bool accepted;
    const char* refusal = nullptr;
  } cases[] = {
      {"upper-case .XISO", "discs/DISC2.XISO", true},
      {"lower-case .iso", "discs/game.iso", true},
      {"a file named just .iso", "discs/.iso", false, kChoose},
      {"a directory named x.iso", "discs/x.iso", false, kChoose},
      {"a missing path", "discs/missing.iso", false, kChoose},
      {"another extension", "discs/notes.txt", false, kChoose},
      {"a tab in the name", "discs/Disc\t2.iso", false, kRename},
      {"a line break in the name", "discs/Disc\n2.iso", false, kRename},
      {"DEL in the name", "discs/Disc\x7F" "2.iso", false, kRename},
      {"a byte that is not UTF-8", "discs/Disc\xFF" "2.iso", false, kRename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(3, 4, false);
    // A path that is already set shows that a refused drop keeps the old disc instead of clearing
    // it.
    state().discPath = "/old/Disc2.iso";
    state().status = kOldStatus;
    std::string path = root / c.file;
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    // The event carries just the pointer, so the string must live until the frame has read it.
    // Both are in the same loop pass.
    drop.drop.data = path.c_str();
    app->push(drop);
    ASSERT_TRUE(app->frame());
    // Accepted or refused, a drop leads to the Game page. Only the selected row differs: the next
    // step after success, the disc row after a refusal.
    EXPECT_EQ(state().page, 0);
    EXPECT_TRUE(state().rowsFocused);
    if (c.accepted) {
      EXPECT_EQ(state().discPath, path);
      EXPECT_EQ(state().selectedRow, 2);  // Build Game
      // The summary, and whatever its check has said already.
      EXPECT_EQ(state().status, discStatus(state()));
      EXPECT_TRUE(state().status.starts_with("Disc: " + path.substr(path.rfind('/') + 1) + ".")) << state().status;
    } else {
      EXPECT_EQ(state().discPath, "/old/Disc2.iso");
      EXPECT_EQ(state().selectedRow, 1);  // Disc 2 ISO
      EXPECT_EQ(state().status, c.refusal);
      EXPECT_TRUE(statusFits(state().status));
    }
  }
}

// While a build or an install runs, a drop of a good image changes nothing but the status. Unlike
// a refused image, it does not even move to the Game page, so page 3, row 4 and the page list must
// survive.
TEST_F(InputTest, DropsWaitForRunningTasks) {
  test::writeFile(root / "Disc2.iso", "x");
  std::string path = root / "Disc2.iso";
  struct Case {
    const char* name;
    bool build, install;
    const char* status;
  } cases[] = {
      {"build", true, false, "Wait for the build to finish"},
      {"install", false, true, "Wait for the update to finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.build) state().buildProcess = test::startSleeper();
    if (c.install) state().updateProcess = test::startSleeper();
    state().updateInstalling = c.install;
    show(3, 4, false);
    state().discPath.clear();
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    drop.drop.data = path.c_str();
    app->push(drop);
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().status, c.status);
    EXPECT_EQ(state().discPath, "");
    EXPECT_EQ(state().page, 3);
    EXPECT_EQ(state().selectedRow, 4);
    EXPECT_FALSE(state().rowsFocused);
    // Both are cleaned up whichever one the case started, so the next case sees a single running
    // task.
    test::reapChild(state().buildProcess);
    test::reapChild(state().updateProcess);
    state().updateInstalling = false;
  }
}

TEST_F(InputTest, DialogResultEventsCarryAPathOrAnError) {
  // Deeper than any search for images nearby goes, so only the dialog finds it.
  std::string path = root / "deep/down/here/Disc2.iso";
  test::writeFile(path, "x");
  SDL_Event chosen{};
  chosen.type = SDL_EVENT_USER;
  chosen.user.code = kDialogPath;
  // Made with SDL_strdup and not freed here: the string is handed over with the event, as the
  // dialog's own answer would be.
  chosen.user.data1 = SDL_strdup(path.c_str());
  app->push(chosen);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().discPath, path);

  SDL_Event failed{};
  failed.type = SDL_EVENT_USER;
  failed.user.code = kDialogError;
  failed.user.data1 = SDL_strdup("no portal");
  app->push(failed);
  ASSERT_TRUE(app->frame());
  // The text from the event is appended to the common prefix, and the disc chosen before stays.
  EXPECT_EQ(state().status, "Cannot open a file dialog: no portal");
  EXPECT_EQ(state().discPath, path);
}

// The file dialog through a stand-in zenity (test::StandInZenity).
class FileDialogTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    zenity.emplace();
  }
  // True once the chooser has run and SDL has reaped it.
  bool chooserDone() { return !zenity->args().empty() && test::children().empty(); }

  // Optional, so that it is created in SetUp and not together with the fixture. As a member of the
  // derived class it is destroyed before the launcher.
  std::optional<test::StandInZenity> zenity;
};

TEST_F(FileDialogTest, AChosenPathArrivesAndIsAccepted) {
  test::writeFile(root / "My Discs/Disc2.xiso", "x");
  std::string disc = root / "My Discs/Disc2.xiso";
  zenity->answer(disc);
  state().playRect = {560, 370, 70, 20};
  app->click(win(600), win(380));  // the main action, with no disc: the dialog
  // The chooser is a separate process, so its answer comes some frames after the click. The path
  // was empty at the start, which is why a filled one marks the arrival.
  ASSERT_TRUE(framesUntil([&] { return !state().discPath.empty(); }));
  EXPECT_EQ(state().discPath, disc);
  EXPECT_EQ(state().selectedRow, 2);
  EXPECT_EQ(state().status, discSummary(state()));
  std::string args = zenity->args();
  EXPECT_NE(args.find("Xbox disc image"), std::string::npos) << args;
  EXPECT_NE(args.find("All files"), std::string::npos) << args;
}

TEST_F(FileDialogTest, ACancelChangesNothing) {
  zenity->cancel();
  show(0, 1, true);
  state().discPath = "/old/Disc2.iso";
  app->key(SDLK_RETURN);  // Disc 2 ISO
  ASSERT_TRUE(framesUntil([&] { return chooserDone(); }));
  // A cancel gives nothing to wait for, so frames run for another 300 ms after the chooser has
  // ended. A late event that wrongly changed the disc or the status would show up in that time.
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settle) app->frame();
  EXPECT_EQ(state().discPath, "/old/Disc2.iso");
  EXPECT_EQ(state().status, "");
  EXPECT_EQ(state().page, 0);
  EXPECT_EQ(state().selectedRow, 1);
}

// Key repeats of a held Return each ask for the disc again; while the
// dialog is open they open nothing more and say that it is open, and once
// it has answered the next one opens a dialog again.
TEST_F(FileDialogTest, AHeldReturnOpensOneDialog) {
  // The chooser stays open until release() is called and then answers with the cancel set on the
  // next line.
  zenity->hold();
  zenity->cancel();
  show(0, 1, true);
  auto starts = [&] { return zenity->starts(); };
  // Sends a Return about every 20 ms with a frame after each, as key repeat would.
  auto holdReturn = [&](std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      app->key(SDLK_RETURN);
      app->frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  holdReturn(std::chrono::milliseconds(300));
  // The chooser starts in its own time, possibly after the first 300 ms. Waiting for its start
  // makes sure that the next round of repeats meets an open dialog.
  ASSERT_TRUE(framesUntil([&] { return starts() >= 1; }));
  holdReturn(std::chrono::milliseconds(700));  // with the dialog surely open
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(state().status, "The file dialog is already open");

  zenity->release();
  // Both conditions are needed. The process may be gone before the launcher has read its answer,
  // and until dialogOpen is false a Return would only be told that the dialog is open.
  ASSERT_TRUE(framesUntil([&] { return chooserDone() && !state().dialogOpen; }));
  EXPECT_EQ(state().status, "");  // a cancel shows nothing
  app->key(SDLK_RETURN);
  // The count has to reach 2 as well, because chooserDone() and a closed dialog already hold from
  // the first run and would end the wait at once.
  EXPECT_TRUE(framesUntil([&] { return starts() == 2 && chooserDone() && !state().dialogOpen; }));
  EXPECT_EQ(starts(), 2);
}

}  // namespace
