// What the player reads and sees, checked on the painted screen: every text
// of a few named situations at its place, scale and colour, compared glyph
// cell by glyph cell with SDL's own debug font drawn there; the colours no
// text shows (the header dot, the hover fills); and the edges of the hit
// rectangles, where neighbouring chips meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input.h"
#include "settings/settings.h"
#include "tasks/disc_check.h"
#include "tests/support.h"
#include "ui/disc_status.h"
#include "ui/draw.h"
#include "ui/pages.h"

namespace {

using namespace test;  // the palette, Rgb, kFakeProcess

enum Situation {
  FreshInstall,     // nothing built, no disc chosen: the Game page as a new player sees it
  BuiltOnVideo,     // a built release on the Video page, Resolution focused
  BuildScrolled,    // a build running, the Video page scrolled 6 units down
  UpdateAvailable,  // a built release with 1.4.0 out, on the Updates page
  Hovered,          // the mouse over each element of the Updates page in turn
  StatusShown,      // a status message in the footer
  DiscChecked,      // a disc whose check found it on the list, the Disc 2 ISO row selected
  DiscChecking,     // a disc being checked, as its acceptance left the status line
  LongNameWrongDisc,  // a long image name beside the check's word
  RebuildNeeded,    // a game built from 1.3.0 on a root an update took to 1.4.0, the Game page
  LauncherOnly,     // the launcher's own archive, no build script, on the Updates page
};

const char* nameOf(Situation s) {
  switch (s) {
    case FreshInstall:    return "fresh install";
    case BuiltOnVideo:    return "built, Video page";
    case BuildScrolled:   return "build running, Video page scrolled";
    case UpdateAvailable: return "update available";
    case Hovered:         return "hovered";
    case StatusShown:     return "status shown";
    case DiscChecked:     return "disc checked";
    case DiscChecking:    return "disc being checked";
    case LongNameWrongDisc: return "long name, wrong disc";
    case RebuildNeeded:   return "rebuild needed";
    case LauncherOnly:    return "launcher only";
  }
  return "?";
}

void setUp(LauncherState& state, Situation s) {
  state.versionPresent = true;
  switch (s) {
    case FreshInstall:
      state.selectedRow = rowPosition(state, RowDisc);
      break;
    case BuiltOnVideo:
      state.gameBuilt = true;
      showRow(state, RowResolution);
      break;
    case BuildScrolled:
      state.discPath = "/discs/Disc2.iso";
      state.buildProcess = kFakeProcess;
      state.buildProgress = "BUILDING 01:05 [3/9] Linking";
      showRow(state, RowDisplayMode);  // far enough down that the scroll stays
      state.scroll = 6;
      break;
    case UpdateAvailable:
      state.gameBuilt = true;
      state.availableVersion = "1.4.0";
      showRow(state, RowReleaseCheck);
      break;
    case Hovered:
      state.gameBuilt = true;
      showRow(state, RowCheckAtStartup);
      state.hoveredRow = 0;  // Release Check
      state.hoveredPage = PageAudio;
      state.communityHover = state.resetHover = state.playHover = true;
      break;
    case StatusShown:
      state.status = "Build cancelled";
      break;
    case DiscChecked:
    case DiscChecking:
    case LongNameWrongDisc: {
      state.discPath = s == LongNameWrongDisc ? "/discs/Varkona Zelthar (Europe) (Disc 2).iso" : "/discs/Disc2.iso";
      auto check = std::make_shared<DiscCheck>();
      check->disc = state.discPath;
      check->running = s == DiscChecking;
      check->verdict.kind = s == DiscChecked ? DiscVerdictKind::Verified : DiscVerdictKind::WrongDisc;
      check->verdict.label = "Disc 2 (Europe)";
      check->shown = s == DiscChecking ? checkingText(45) : verdictText(check->verdict);
      check->word = s == DiscChecking ? "Checking 45%" : std::string(verdictWord(check->verdict));
      state.discCheck = check;
      state.selectedRow = rowPosition(state, RowDisc);
      if (s == DiscChecking) state.status = discStatus(state);
      break;
    }
    case RebuildNeeded:
      state.gameBuilt = true;
      state.builtVersion = "1.3.0";
      state.rootVersion = "1.4.0";
      state.discPath = "/discs/Disc2.iso";
      state.selectedRow = rowPosition(state, RowBuildGame);
      break;
    case LauncherOnly:
      state.versionPresent = false;
      state.buildScriptMissing = true;
      showRow(state, RowReleaseCheck);
      break;
  }
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(window.renderer, nullptr) << SDL_GetError(); }

  // The situation painted on a fresh state, read back before presenting.
  test::Pixels paint(Situation s) {
    state = LauncherState{};
    window.attach(state);
    fillRowValues(Settings{}, 1080, state.values, state.defaults);
    state.values = state.defaults;  // the resolution follows the 1080-line display
    setUp(state, s);
    paintFrame(state, 1000);
    test::Pixels pixels = test::readLogicalPixels(window.renderer);
    state.buildProcess = nullptr;
    return pixels;
  }

  test::SdlWindow window;
  LauncherState state;
};

struct TextCase {
  Situation situation;
  const char* text;
  float x, y;  // top-left corner of the first glyph cell
  float scale;
  Rgb colour;
  float visibleTop = 0;  // above this the text is clipped away (or another line stands)
  float visibleBottom = 400;  // and below this
};

// Where each text stands, from the screen's geometry: rows on the Game page
// at y 180, 212, 244 (30 high); on the Video page the first row's top at 88
// below the "Display" heading; a button's status text ends 10 units left of
// the button, which ends 6 units left of x 624.
const TextCase kTexts[] = {
    {FreshInstall,    "VARKONA ZELTHAR",  12,  9,   1, kMid},
    {FreshInstall,    "Not built yet",    226, 9,   1, kDim},
    {FreshInstall,    "Game",             18,  47,  1, kLight},   // the shown page
    {FreshInstall,    "Video",            18,  77,  1, kMid},
    {FreshInstall,    "Choose ISO",       28,  343, 1, kLight},   // main button, plain
    {FreshInstall,    "Join Discord",     18,  375, 1, kDim},
    {FreshInstall,    "Start Game",       160, 191, 1, kMid},
    {FreshInstall,    "Launch",           558, 191, 1, kLight},   // button (546, 186, 72, 18)
    {FreshInstall,    "Disc 2 ISO",       160, 223, 1, kLight},   // the focused row
    {FreshInstall,    "Choose ISO",       530, 223, 1, kLight},   // button (522, 218, 96, 18)
    {FreshInstall,    "No ISO selected",  392, 223, 1, kDim},
    {FreshInstall,    "Not built yet",    432, 255, 1, kDim},     // beside Build at 546
    {FreshInstall,    "Q/E Tab - Arrows - F5 Play", 416, 377, 1, kDim},
    {BuiltOnVideo,    "Ready to play",    226, 9,   1, kDim},
    {BuiltOnVideo,    "PLAY (F5)",        32,  343, 1, kInk},     // main button, accented
    {BuiltOnVideo,    "Video",            152, 34,  2, kLight},
    {BuiltOnVideo,    "Display, frame rate, anti-aliasing, post-pr", 152, 54, 1, kDim},
    {BuiltOnVideo,    "Reset Defaults",   504, 42,  1, kMid},
    {BuiltOnVideo,    "Display",          154, 76,  1, kDim},
    {BuiltOnVideo,    "Resolution",       160, 96,  1, kLight},
    {BuiltOnVideo,    "1080p",            473, 96,  1, kInk},     // the chosen chip of five
    {BuiltOnVideo,    "On",               562, 250, 1, kAccent},  // SMAA's switch at 586
    {BuildScrolled,   "Display",          154, 70,  1, kDim, 72}, // its top is above the band
    {BuildScrolled,   "Image Quality",    154, 198, 1, kDim},
    {BuildScrolled,   "Working...",       28,  343, 1, kLight},
    {BuildScrolled,   "BUILDING 01:05 [3/9] Linking", 160, 341, 1, kAccent},
    {BuildScrolled,   "Cancel",           568, 341, 1, kLight},
    {UpdateAvailable, "Update available", 226, 9,   1, kDim},
    {UpdateAvailable, "Version 1.4.0 is available. Choose Install", 152, 54, 1, kDim},
    {UpdateAvailable, "Release Updates",  154, 76,  1, kDim},
    {UpdateAvailable, "Install",          554, 96,  1, kLight},   // button (546, 91, 72, 18)
    {UpdateAvailable, "v1.4.0 available", 408, 96,  1, kDim},
    {Hovered,         "Audio",            18,  107, 1, kLight},
    {Hovered,         "PLAY (F5)",        32,  343, 1, kInk},
    {Hovered,         "Join Discord",     18,  375, 1, kLight},
    {Hovered,         "Reset Defaults",   504, 42,  1, kLight},
    {StatusShown,     "Build cancelled",  152, 377, 1, kAccent},
    // The check's word beside the image's name, ending 10 units left of the
    // Choose ISO button at 522; its verdict after the summary's first
    // sentence in the footer's two lines, which the keyboard's hint leaves
    // 31 bytes wide.
    {DiscChecked,     "Disc2.iso - Verified", 352, 223, 1, kDim},
    {DiscChecked,     "Disc: Disc2.iso. Verified: Disc", 152, 371, 1, kMid, 0, 383},
    {DiscChecked,     "2 (Europe)",       152, 383, 1, kMid, 379},
    {DiscChecking,    "Disc2.iso - Checking 45%", 320, 223, 1, kDim},
    {DiscChecking,    "Disc: Disc2.iso. Checking the", 152, 371, 1, kAccent, 0, 383},
    {DiscChecking,    "disc... 45%",      152, 383, 1, kAccent, 379},
    {LongNameWrongDisc, "Varkona...2).iso - Wrong disc", 280, 223, 1, kDim},
    {RebuildNeeded,   "Rebuild needed",   226, 9,   1, kDim},
    {RebuildNeeded,   "Build Game",       28,  343, 1, kInk},     // the main button builds, accented
    {RebuildNeeded,   "Rebuild Needed",   166, 132, 1.5, kLight}, // the banner's badge
    {RebuildNeeded,   "Built from 1.3.0: rebuild for 1.4.0", 166, 150, 1, kMid},  // the banner's line
    {RebuildNeeded,   "Rebuild",          554, 255, 1, kLight},   // button (546, 250, 72, 18)
    {RebuildNeeded,   "Rebuild needed",   424, 255, 1, kDim},
    {LauncherOnly,    "This folder has no build_game.sh: it is onl", 152, 54, 1, kDim},
    {LauncherOnly,    "Launcher only",    432, 96,  1, kDim},     // beside Check at 546
};

}  // namespace

TEST_F(Screen, TextsStandInTheDebugFontAtTheirPlaceScaleAndColour) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(std::string(nameOf(c.situation)) + ": \"" + c.text + "\"");
    const test::Pixels screen = paint(c.situation);
    int glyphPixels = 0;
    const std::string wrong =
        test::textDiffers(window.renderer, screen, {c.text, c.x, c.y, c.scale, c.colour, c.visibleTop, -1, c.visibleBottom}, glyphPixels);
    EXPECT_GT(glyphPixels, 0) << "nothing of the text is visible where it is looked for";
    EXPECT_EQ(wrong, "") << "pixels that differ from the font's glyphs";
  }
}

TEST_F(Screen, ColoursNoTextShows) {
  // Under several translucent layers the renderer rounds a little differently.
  const Rgb hoveredRow = test::blend(kLight, 12, kNight);
  const Rgb focusedRow = test::blend(kAccent, 26, kNight);
  struct Case {
    Situation situation;
    const char* what;
    int x, y;
    Rgb colour;
  } cases[] = {
      {FreshInstall,    "header dot, nothing built",   218, 12,  kAccent},
      {BuiltOnVideo,    "header dot, built",           218, 12,  kReadyGreen},
      {UpdateAvailable, "header dot, update out",      218, 12,  kAccent},
      {RebuildNeeded,   "header dot, rebuild needed",  218, 12,  kAccent},
      {RebuildNeeded,   "main button",                 12,  336, kAccent},
      {BuiltOnVideo,    "main button",                 12,  336, kAccent},
      {Hovered,         "main button hovered",         12,  336, kAccentHi},
      {FreshInstall,    "plain main button",           12,  336, test::blend(kLight, 16, kSidebar)},
      {BuiltOnVideo,    "community button",            10,  370, kSidebar},
      {Hovered,         "community button hovered",    10,  370, test::blend(kCommunityBlue, 52, kSidebar)},
      {Hovered,         "page entry hovered",          100, 102, test::blend(kLight, 16, kSidebar)},
      {BuiltOnVideo,    "Reset Defaults",              498, 38,  test::blend(kLight, 14, kNight)},
      {Hovered,         "Reset Defaults hovered",      498, 38,  test::blend(kLight, 26, kNight)},
      {BuiltOnVideo,    "focused row",                 300, 100, focusedRow},  // (152, 88, 472, 24)
      {BuiltOnVideo,    "focused row's edge",          152, 100, test::blend(kAccent, 80, focusedRow)},
      {Hovered,         "hovered row",                 300, 100, hoveredRow},
      {Hovered,         "hovered row's button",        548, 93,  test::blend(kAccent, 44, hoveredRow)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.situation)) + ": " + c.what);
    const test::Pixels screen = paint(c.situation);
    const Rgb got = screen.rgb(c.x, c.y);
    EXPECT_TRUE(test::near(got, c.colour, 2))
        << "at (" << c.x << ", " << c.y << ") got " << got[0] << "," << got[1] << "," << got[2]
        << ", expected " << c.colour[0] << "," << c.colour[1] << "," << c.colour[2];
  }
}

TEST(HitRectangles, APointIsInsideFromTheLeftAndTopEdgeToJustBeforeTheRightAndBottom) {
  const SDL_FRect r{10, 20, 30, 40};
  struct Case {
    SDL_FRect rect;
    float px, py;
    bool inside;
  } cases[] = {
      {r, 10, 20, true},         // the top-left corner
      {r, 39.99f, 59.99f, true}, // just before the far corner
      {r, 40, 30, false},        // the right edge x + w belongs to the neighbour
      {r, 20, 60, false},        // the bottom edge y + h too
      {r, 40, 60, false},
      {r, 9.99f, 30, false},
      {r, 20, 19.99f, false},
      {{10, 20, 0, 40}, 10, 30, false},   // no width: never hit
      {{10, 20, 30, 0}, 20, 20, false},   // no height
      {{10, 20, -5, 40}, 8, 30, false},   // a negative width
      {{}, 0, 0, false},                  // an element that was not drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.px << ", " << c.py << ") in (" << c.rect.x << ", "
                                    << c.rect.y << ", " << c.rect.w << ", " << c.rect.h << ")");
    EXPECT_EQ(rectContains(c.rect, c.px, c.py), c.inside);
  }
}

TEST_F(Screen, AClickOnTheEdgeTwoChipsShareChoosesTheRightHandChip) {
  paint(BuiltOnVideo);
  const int k = rowPosition(state, RowResolution);
  const std::vector<SDL_FRect> chips = state.optionRects[static_cast<size_t>(k)];
  ASSERT_EQ(chips.size(), 5u);
  LoopState loop;
  for (size_t j = 1; j < chips.size(); ++j) {
    SCOPED_TRACE("edge between chips " + std::to_string(j - 1) + " and " + std::to_string(j));
    const float edge = chips[j].x, y = chips[j].y + chips[j].h / 2;
    ASSERT_EQ(chips[j - 1].x + chips[j - 1].w, edge) << "neighbouring chips share their edge";
    EXPECT_FALSE(rectContains(chips[j - 1], edge, y));
    EXPECT_TRUE(rectContains(chips[j], edge, y));
    state.values[RowResolution] = 0;
    handleClick(state, loop, edge, y, 1000);
    EXPECT_EQ(state.values[RowResolution], static_cast<int32_t>(j));
  }
}
