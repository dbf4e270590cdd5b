// Gamepads through SDL's virtual joysticks: buttons through the real frame
// loop (and ignored while another window has the input focus), and held
// directions with time under the test's control: the stick threshold, the
// 350 ms first repeat and 120 ms interval, diagonals and two pads at once.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "app/input.h"
#include "tests/support.h"
#include "ui/pages.h"

namespace {

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::makeDirs(root / "private");
    app = std::make_unique<test::InProcessLauncher>(root.path);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    pad = plugIn(test::kDualSense);
    ASSERT_NE(pad, nullptr);
  }
  LauncherState& state() { return app->state(); }
  LoopState& loop() { return app->loop(); }

  // Plugs in a virtual pad and lets the frame loop open it from its event;
  // null when it did not.
  test::VirtualPad* plugIn(test::PadMake make) {
    test::VirtualPad& added = pads.emplace_back(make);
    app->frame();
    return added.id && SDL_GetGamepadFromID(added.id) ? &added : nullptr;
  }
  // Applies the virtual state without handing the events to the loop.
  void apply() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  // Game page, Disc 2 ISO selected: up selects Start Game, down Build Game.
  void onGameRows() {
    state().page = 0;
    state().selectedRow = 1;
    state().rowsFocused = true;
    loop().windowFocused = true;
  }

  test::TempDir root;
  std::unique_ptr<test::InProcessLauncher> app;
  std::deque<test::VirtualPad> pads;  // unplugged before the launcher goes
  test::VirtualPad* pad = nullptr;
};

TEST_F(GamepadTest, TheOffscreenWindowHasTheInputFocus) {
  ASSERT_TRUE(app->frame());
  EXPECT_TRUE(loop().windowFocused);
  EXPECT_EQ(loop().padDevices.pads.size(), 1u);  // announced twice by SDL 3.2.10, opened once
}

TEST_F(GamepadTest, ButtonTable) {
  struct Case {
    const char* name;
    SDL_GamepadButton button;
    int32_t page, row;
    bool rowsFocused;
    int32_t wantPage, wantRow;
    bool wantRowsFocused;
    const char* wantStatus;
  } cases[] = {
      {"south on the page list enters the rows", SDL_GAMEPAD_BUTTON_SOUTH, 2, 1, false, 2, 0, true, ""},
      {"east on the rows goes to the page list", SDL_GAMEPAD_BUTTON_EAST, 2, 1, true, 2, 1, false, ""},
      {"back on the rows goes to the page list", SDL_GAMEPAD_BUTTON_BACK, 3, 2, true, 3, 2, false, ""},
      {"left shoulder on page 0 goes to page 4", SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, 1, true, 4, 0, true, ""},
      {"right shoulder", SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 4, 1, false, 0, 0, false, ""},
      {"start before the game is built", SDL_GAMEPAD_BUTTON_START, 3, 2, false, 0, 1, true,
       "Build the game first"},
      {"another button only clears the status", SDL_GAMEPAD_BUTTON_NORTH, 3, 2, true, 3, 2, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().page = c.page;
    state().selectedRow = c.row;
    state().rowsFocused = c.rowsFocused;
    state().status = "an older message";
    state().gamepadPrompts = false;
    pad->button(c.button, true);
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state().page, c.wantPage);
    EXPECT_EQ(state().selectedRow, c.wantRow);
    EXPECT_EQ(state().rowsFocused, c.wantRowsFocused);
    EXPECT_EQ(state().status, c.wantStatus);
    EXPECT_TRUE(state().gamepadPrompts);
    pad->button(c.button, false);
    ASSERT_TRUE(app->frame());
  }
}

TEST_F(GamepadTest, StartPlaysABuiltGame) {
  state().gameBuilt = true;
  pad->button(SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_FALSE(app->frame());
  EXPECT_EQ(loop().exitStatus, 0);
}

// The d-pad button event itself does nothing; the held direction moves once.
TEST_F(GamepadTest, DpadActsThroughTheHeldDirection) {
  onGameRows();
  state().status = "an older message";
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(state().selectedRow, 2);
  EXPECT_EQ(state().status, "");
}

TEST_F(GamepadTest, IgnoredWhileAnotherWindowHasTheFocus) {
  onGameRows();
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  ASSERT_TRUE(app->frame());
  ASSERT_EQ(state().selectedRow, 2);
  ASSERT_EQ(loop().heldV, 1);

  SDL_Window* other = SDL_CreateWindow("another program", 320, 200, 0);
  ASSERT_NE(other, nullptr);
  state().gameBuilt = true;
  state().status = "an older message";
  state().gamepadPrompts = false;
  pad->button(SDL_GAMEPAD_BUTTON_START, true);
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->frame());
  EXPECT_FALSE(loop().windowFocused);
  EXPECT_EQ(loop().exitStatus, kKeepRunning);
  EXPECT_EQ(state().status, "an older message");
  EXPECT_FALSE(state().gamepadPrompts);
  EXPECT_EQ(state().selectedRow, 2);
  EXPECT_EQ(loop().heldV, 0);  // released while unfocused
  SDL_DestroyWindow(other);
}

TEST_F(GamepadTest, StickCountsOnlyStrictlyBeyondTheThreshold) {
  struct Case {
    SDL_GamepadAxis axis;
    Sint16 value;
    int32_t wantRow;
  } cases[] = {
      {SDL_GAMEPAD_AXIS_LEFTY, 16000, 1},   {SDL_GAMEPAD_AXIS_LEFTY, -16000, 1},
      {SDL_GAMEPAD_AXIS_LEFTY, 16001, 2},   {SDL_GAMEPAD_AXIS_LEFTY, -16001, 0},
      {SDL_GAMEPAD_AXIS_LEFTY, 32767, 2},   {SDL_GAMEPAD_AXIS_LEFTY, -32768, 0},
      {SDL_GAMEPAD_AXIS_RIGHTY, 32767, 1},  // only the left stick steers
  };
  uint64_t now = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " at " << c.value);
    onGameRows();
    pad->axis(c.axis, c.value);
    apply();
    updateGamepadDirections(state(), loop(), now);
    EXPECT_EQ(state().selectedRow, c.wantRow);
    pad->axis(c.axis, 0);
    apply();
    updateGamepadDirections(state(), loop(), now += 1000);
    EXPECT_EQ(loop().heldV, 0);
  }
}

TEST_F(GamepadTest, HeldDirectionRepeatsAfter350ThenEvery120) {
  onGameRows();
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  apply();
  const uint64_t t0 = 50000;
  state().status = "an older message";
  updateGamepadDirections(state(), loop(), t0);
  EXPECT_EQ(state().selectedRow, 2);
  EXPECT_EQ(state().status, "");  // the first step counts as a press
  state().status = "a newer message";
  state().gamepadPrompts = false;

  struct Step {
    uint64_t at;
    int32_t wantRow;
  } steps[] = {{349, 2}, {350, 0}, {469, 0}, {470, 1}, {589, 1}, {590, 2}, {1000, 0}};
  for (const Step& s : steps) {
    updateGamepadDirections(state(), loop(), t0 + s.at);
    EXPECT_EQ(state().selectedRow, s.wantRow) << "at +" << s.at;
  }
  EXPECT_EQ(state().status, "a newer message");  // a repeat is no new press
  EXPECT_TRUE(state().gamepadPrompts);

  // Focus lost: the direction is released; back in focus it acts at once.
  loop().windowFocused = false;
  updateGamepadDirections(state(), loop(), t0 + 2000);
  EXPECT_EQ(state().selectedRow, 0);
  EXPECT_EQ(loop().heldV, 0);
  loop().windowFocused = true;
  updateGamepadDirections(state(), loop(), t0 + 2001);
  EXPECT_EQ(state().selectedRow, 1);

  // Released and pressed again: a fresh step without waiting.
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  apply();
  updateGamepadDirections(state(), loop(), t0 + 2010);
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  apply();
  updateGamepadDirections(state(), loop(), t0 + 2020);
  EXPECT_EQ(state().selectedRow, 2);
}

// A diagonal acts horizontally; letting go of the horizontal while the
// vertical is held starts a vertical step at once.
TEST_F(GamepadTest, DiagonalStickActsHorizontally) {
  state().page = 1;  // Video: Resolution, a value row
  state().selectedRow = 0;
  state().rowsFocused = true;
  loop().windowFocused = true;
  state().values[RowResolution] = 1;
  pad->axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
  pad->axis(SDL_GAMEPAD_AXIS_LEFTY, 20000);
  apply();
  const uint64_t t0 = 70000;
  updateGamepadDirections(state(), loop(), t0);
  EXPECT_EQ(state().values[RowResolution], 2);
  EXPECT_EQ(state().selectedRow, 0);
  updateGamepadDirections(state(), loop(), t0 + 350);
  EXPECT_EQ(state().values[RowResolution], 3);
  EXPECT_EQ(state().selectedRow, 0);

  pad->axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  apply();
  updateGamepadDirections(state(), loop(), t0 + 360);
  EXPECT_EQ(state().selectedRow, 1);
  EXPECT_EQ(state().values[RowResolution], 3);
}

// Two pads pushing opposite ways: the later one in SDL's list wins.
TEST_F(GamepadTest, TheLaterPadWins) {
  test::VirtualPad* second = plugIn(test::kXboxOne);
  ASSERT_NE(second, nullptr);
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  ASSERT_EQ(count, 2);
  SDL_JoystickID later = ids[1];
  SDL_free(ids);

  onGameRows();
  pad->button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  second->axis(SDL_GAMEPAD_AXIS_LEFTY, 30000);  // down
  apply();
  updateGamepadDirections(state(), loop(), 90000);
  EXPECT_EQ(state().selectedRow, later == second->id ? 2 : 0);
}

TEST_F(GamepadTest, RemovedPadIsClosed) {
  const SDL_JoystickID id = pad->id;
  pad->unplug();
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(SDL_GetGamepadFromID(id), nullptr);
  EXPECT_EQ(loop().padDevices.pads.size(), 0u);
}

}  // namespace
