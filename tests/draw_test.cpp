// The painted screen, read back from the offscreen software renderer: the
// colours a player sees at a few points of each element, and the hit
// rectangles the frame leaves for the mouse.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"
#include "tests/support.h"
#include "ui/draw.h"
#include "ui/pages.h"
#include "ui/text.h"

namespace {

using namespace test;  // the palette, Rgb, kFakeProcess

std::string show(Rgb c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// The software renderer rounds each blend a little differently from
// test::blend, so a point under several translucent layers gets more slack.
#define EXPECT_COLOUR_WITHIN(pixels, x, y, expected, tolerance)                        \
  EXPECT_TRUE(test::near((pixels).rgb(x, y), expected, tolerance))                     \
      << "at (" << (x) << ", " << (y) << "): got " << show((pixels).rgb(x, y))         \
      << ", expected " << show(expected)
#define EXPECT_COLOUR(pixels, x, y, expected) EXPECT_COLOUR_WITHIN(pixels, x, y, expected, 2)

bool sameRect(const SDL_FRect& a, const SDL_FRect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool isZero(const SDL_FRect& r) { return r.x == 0 && r.y == 0 && r.w == 0 && r.h == 0; }


class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
    window.attach(state);
    Settings settings;
    fillRowValues(settings, 1080, state.values, state.defaults);
    state.values = state.defaults;
    state.versionPresent = true;
  }
  void TearDown() override { state.buildProcess = nullptr; }

  test::Pixels paint(uint64_t now = 1000) {
    paintFrame(state, now);
    return test::readLogicalPixels(window.renderer);
  }

  test::SdlWindow window;
  LauncherState state;
};

}  // namespace

TEST_F(Draw, ShownPageIsFilledMoreStronglyWhileThePageListHasTheFocus) {
  struct Case {
    bool rowsFocused;
    int fillAlpha, outlineAlpha;
  } cases[] = {{true, 30, 90}, {false, 58, 230}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsFocused ? "rows focused" : "page list focused");
    state.page = 1;
    state.rowsFocused = c.rowsFocused;
    const test::Pixels pixels = paint();
    // Entry 1 is (8, 68, 120, 26); its name and marker stay clear of (100, 72).
    EXPECT_COLOUR(pixels, 100, 72, test::blend(kAccent, c.fillAlpha, kSidebar));
    const Rgb filled = test::blend(kAccent, c.fillAlpha, kSidebar);
    EXPECT_COLOUR(pixels, 8, 80, test::blend(kAccent, c.outlineAlpha, filled));
    EXPECT_COLOUR(pixels, 117, 80, kAccent);   // the marker square
    EXPECT_COLOUR(pixels, 100, 42, kSidebar);  // Game, not shown, not hovered
    for (int i = 0; i < kPageCount; ++i) {
      EXPECT_TRUE(sameRect(state.pageRects[i], {8, 38 + 30.0f * static_cast<float>(i), 120, 26})) << "entry " << i;
    }
  }
}

TEST_F(Draw, ChosenChipFollowsFocusAndHover) {
  state.page = 1;
  const int k = 1;  // Display Mode, three chips
  const int chosen = state.values[RowDisplayMode];
  const int other = (chosen + 1) % 3;
  struct Case {
    const char* name;
    int selectedRow, hoveredRow, hoveredOption, chip;
    Rgb expected;
    int tolerance;
  } cases[] = {
      {"focused row", k, -1, -1, chosen, kAccentHi, 0},
      {"other row focused", 0, -1, -1, chosen, kAccent, 0},
      {"chosen chip hovered", 0, k, chosen, chosen, kAccentHi, 0},
      // The hovered row gets Light/12, the strip Light/12, the chip Light/26.
      {"other chip hovered", 0, k, other, other,
       test::blend(kLight, 26, test::blend(kLight, 12, test::blend(kLight, 12, kNight))), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.selectedRow = c.selectedRow;
    state.hoveredRow = c.hoveredRow;
    state.hoveredOption = c.hoveredOption;
    const test::Pixels pixels = paint();
    ASSERT_EQ(state.optionRects.size(), 9u);
    ASSERT_EQ(state.optionRects[k].size(), 3u);
    const SDL_FRect chip = state.optionRects[k][static_cast<size_t>(c.chip)];
    EXPECT_EQ(chip.h, 18);
    EXPECT_COLOUR_WITHIN(pixels, static_cast<int>(chip.x) + 2, static_cast<int>(chip.y) + 2,
                         c.expected, c.tolerance);
  }
}

TEST_F(Draw, SwitchShowsItsKnobOnEitherSide) {
  state.page = 1;
  state.selectedRow = 0;
  const int k = 5;  // SMAA
  const Rgb faintTrack = test::blend(kLight, 22, kNight);
  for (int on : {1, 0}) {
    SCOPED_TRACE(on ? "on" : "off");
    state.values[RowSmaa] = on;
    const test::Pixels pixels = paint();
    ASSERT_EQ(state.optionRects[k].size(), 1u);
    const SDL_FRect s = state.optionRects[k][0];
    EXPECT_TRUE(sameRect(s, {624 - 38, state.rowRects[k].y + 5, 32, 14}));
    const int left = static_cast<int>(s.x) + 7, right = static_cast<int>(s.x + s.w) - 7;
    const int mid = static_cast<int>(s.y) + 7;
    if (on) {
      EXPECT_COLOUR(pixels, right, mid, kInk);
      EXPECT_COLOUR(pixels, left, mid, kAccent);
    } else {
      EXPECT_COLOUR(pixels, left, mid, kLight);
      EXPECT_COLOUR(pixels, right, mid, faintTrack);
    }
  }
}

TEST_F(Draw, RunningBuildShowsCancelAndAPlainMainButton) {
  state.gameBuilt = true;
  state.page = 0;
  state.selectedRow = 0;
  const test::Pixels idle = paint();
  EXPECT_COLOUR(idle, 12, 336, kAccent);  // a built game's Play is accented
  EXPECT_TRUE(isZero(state.cancelRect));

  state.buildProcess = kFakeProcess;
  state.buildProgress = "BUILDING 01:05 [3/9] Linking";
  for (bool hover : {false, true}) {
    SCOPED_TRACE(hover ? "hovered" : "not hovered");
    state.cancelHover = hover;
    state.hoveredRow = hover ? 2 : -1;
    const test::Pixels pixels = paint();
    EXPECT_TRUE(sameRect(state.cancelRect, {564, 337, 56, 16}));
    EXPECT_COLOUR(pixels, 565, 338, hover ? kDangerHi : kDanger);
    // "Working..." on the plain main button, Light/16 over the sidebar.
    EXPECT_COLOUR(pixels, 12, 336, test::blend(kLight, 16, kSidebar));
    // The Build Game row's button reads Cancel in Danger.
    ASSERT_EQ(state.optionRects[2].size(), 1u);
    const SDL_FRect button = state.optionRects[2][0];
    EXPECT_COLOUR(pixels, static_cast<int>(button.x) + 2, static_cast<int>(button.y) + 2,
                  hover ? kDangerHi : kDanger);
    EXPECT_COLOUR(pixels, static_cast<int>(button.x), static_cast<int>(button.y) + 9, kDanger);
    // The progress text is drawn in Accent at (160, 341).
    EXPECT_TRUE(pixels.any({160, 341, 8 * 28, 8}, kAccent));
  }

  state.buildProcess = nullptr;
  paint();
  EXPECT_TRUE(isZero(state.cancelRect));  // gone in the frame after the build
}

TEST_F(Draw, InstallStripHasNoCancel) {
  state.page = 4;
  state.updateProcess = kFakeProcess;
  state.updateInstalling = true;
  state.buildProgress = "Downloading update 1.4.0...";
  const test::Pixels pixels = paint();
  EXPECT_TRUE(isZero(state.cancelRect));
  EXPECT_COLOUR(pixels, 600, 340, test::blend(kAccent, 30, kNight));  // strip, no button
  state.updateProcess = nullptr;
}

TEST_F(Draw, StatusLineIsAccentAndReplacesTheDescription) {
  state.page = 1;
  const SDL_FRect footerLine{152, 377, 8 * 15, 8};
  const test::Pixels plain = paint();
  EXPECT_TRUE(plain.any({152, 371, 8 * 20, 20}, kMid));
  EXPECT_FALSE(plain.any({152, 371, 8 * 20, 20}, kAccent));

  state.status = "Build cancelled";
  const test::Pixels pixels = paint();
  EXPECT_TRUE(pixels.any(footerLine, kAccent));
  EXPECT_FALSE(pixels.any({152, 365, 8 * 30, 30}, kMid));
}

TEST_F(Draw, ResetDefaultsButtonOnlyOnSettingsPagesAndArmedUntilTheDeadline) {
  state.page = 0;
  paint();
  EXPECT_TRUE(isZero(state.resetRect));

  state.page = 1;
  state.resetArmedPage = 1;
  state.resetDeadline = 5000;
  const Rgb head = kNight;  // the content panel under the page head
  struct Case {
    uint64_t now;
    Rgb fill;
  } cases[] = {{4999, test::blend(kAccent, 56, head)}, {5000, test::blend(kLight, 14, head)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("now " + std::to_string(c.now));
    const test::Pixels pixels = paint(c.now);
    EXPECT_TRUE(sameRect(state.resetRect, {496, 36, 128, 20}));
    EXPECT_COLOUR(pixels, 498, 38, c.fill);
  }
}

TEST_F(Draw, RowListScrollsAndClipsWhileABuildRuns) {
  state.page = 1;
  state.selectedRow = 0;
  paint();
  EXPECT_EQ(state.rowRects[0].w, 624 - 152);  // idle: no scroll bar
  const test::Pixels idle = test::readLogicalPixels(window.renderer);
  EXPECT_COLOUR(idle, 621, 75, kNight);

  state.buildProcess = kFakeProcess;
  state.hoveredRow = 8;  // Lighting, at y 320, straddles the band's bottom at 330
  const test::Pixels busy = paint();
  EXPECT_EQ(state.maxScroll, 16);
  EXPECT_EQ(state.scroll, 0);
  EXPECT_TRUE(sameRect(state.rowRects[8], {152, 320, 614 - 152, 24}));
  EXPECT_EQ(state.optionRects[8].size(), 2u);
  EXPECT_COLOUR(busy, 300, 325, test::blend(kLight, 12, kNight));
  EXPECT_COLOUR(busy, 300, 331, kNight);  // clipped at the band's bottom
  // The thumb at the top of the track, the track below it.
  EXPECT_COLOUR(busy, 621, 75, test::blend(kAccent, 160, test::blend(kLight, 22, kNight)));
  EXPECT_COLOUR(busy, 621, 326, test::blend(kLight, 22, kNight));

  // After a switch to a shorter page nothing of the Video rows is left.
  switchPage(state, 1);
  paint();
  EXPECT_EQ(state.rowRects.size(), 2u);
  EXPECT_EQ(state.optionRects.size(), 2u);
}

TEST_F(Draw, GameBannerDrawsItsTitleAndGradient) {
  state.page = 0;
  const test::Pixels pixels = paint();
  EXPECT_TRUE(isZero(state.resetRect));
  // The large final letter (586, 44, 24, 24) and the name before it, which
  // starts at x = 506, at scale 1.5 from y = 52.
  EXPECT_TRUE(pixels.any({586, 44, 24, 24}, kBannerLetters));
  EXPECT_TRUE(pixels.any({506, 52, 72, 12}, kBannerLetters));
  EXPECT_TRUE(pixels.any({526, 72, 84, 12}, kBannerLetters));  // ZELTHAR
  EXPECT_TRUE(pixels.any({166, 132, 168, 12}, kLight));        // the badge
  // Strips from alpha 24 at the top to 234 at the bottom, over the panel.
  EXPECT_COLOUR(pixels, 400, 166, test::blend(kBannerShade, 234, kNight));
  EXPECT_COLOUR(pixels, 400, 101, test::blend(kBannerShade, 83, kNight));
  EXPECT_COLOUR(pixels, 400, 103, test::blend(kBannerShade, 86, kNight));
  EXPECT_COLOUR(pixels, 400, 170, kNight);  // nothing below the panel
}
