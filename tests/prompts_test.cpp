// Prompts that follow the controller: the footer hint from SDL's virtual
// gamepads of different makes, the Play label, the description's line length
// that follows from the hint, and loading PNG glyphs from the installation.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support.h"
#include "ui/draw.h"
#include "ui/pages.h"
#include "ui/png.h"
#include "ui/prompts.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr const char* kKeyboardHint = "Q/E Tab - Arrows - F5 Play";
constexpr const char* kXboxHint = "LB/RB Tab - D-Pad - Start Play";
constexpr const char* kPlayStationHint = "L1/R1 Tab - D-Pad - Start Play";

// Virtual gamepads, each opened as the launcher's event handler opens every
// pad that is added, and closed and unplugged at the end.
struct OpenPads {
  ~OpenPads() {
    for (SDL_Gamepad* pad : open) SDL_CloseGamepad(pad);
  }
  void plugIn(test::PadMake make) {
    const test::VirtualPad& pad = plugged.emplace_back(make);
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    SDL_Gamepad* gamepad = SDL_OpenGamepad(pad.id);
    ASSERT_NE(gamepad, nullptr) << SDL_GetError();
    open.push_back(gamepad);
    SDL_PumpEvents();
  }
  std::deque<test::VirtualPad> plugged;
  std::vector<SDL_Gamepad*> open;
};


// The logical pixels from x0 to just before x1 and from y0 to just before y1.
SDL_FRect region(int x0, int x1, int y0, int y1) {
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
}

}  // namespace

TEST(Prompts, FooterHintFollowsTheOpenGamepads) {
  struct Case {
    const char* name;
    bool gamepadPrompts;
    std::vector<test::PadMake> pads;
    const char* hint;
    InputStyle style;
  } cases[] = {
      {"keyboard, no pad", false, {}, kKeyboardHint, InputStyle::Keyboard},
      {"keyboard beside a PlayStation pad", false, {test::kDualSense}, kKeyboardHint, InputStyle::Keyboard},
      {"pad prompts, no pad yet", true, {}, kXboxHint, InputStyle::XboxPad},
      {"Xbox pad", true, {test::kXboxOne}, kXboxHint, InputStyle::XboxPad},
      {"Xbox pad, then a PS5 pad", true, {test::kXboxOne, test::kDualSense}, kPlayStationHint,
       InputStyle::PlayStationPad},
      {"PS4 pad", true, {test::kDualShock4}, kPlayStationHint, InputStyle::PlayStationPad},
      {"Nintendo Switch Pro pad", true, {test::kSwitchPro}, kXboxHint, InputStyle::XboxPad},
  };
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPads pads;
    for (test::PadMake make : c.pads) pads.plugIn(make);
    LauncherState state;
    state.gamepadPrompts = c.gamepadPrompts;
    EXPECT_STREQ(footerHint(state), c.hint);
    EXPECT_EQ(inputStyle(state), c.style);
    // The Play label follows the prompts alone, not the pad's make.
    EXPECT_STREQ(playLabel(state), c.gamepadPrompts ? "PLAY" : "PLAY (F5)");
  }
}

TEST(Prompts, DescriptionLinesAreShorterUnderTheLongerPadHint) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  LauncherState state;
  window.attach(state);
  fillRowValues(Settings{}, 1080, state.values, state.defaults);
  state.page = 3;
  state.selectedRow = 6;  // Keyboard Player, with the longest description
  struct Case {
    bool gamepadPrompts;
    int lineBytes;  // the first two lines are 30 and 31 bytes, or 21 and 27
    int hintX;
  } cases[] = {{false, 31, 416}, {true, 27, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gamepadPrompts ? "pad" : "keyboard");
    state.gamepadPrompts = c.gamepadPrompts;
    paintFrame(state, 0);
    const test::Pixels pixels = test::readLogicalPixels(window.renderer);
    const int secondLineEnd = 152 + 8 * c.lineBytes;
    // Line 1 at y = 371: "Which player port the keyboard" reaches x = 392 only
    // at 31 bytes a line; line 2 at y = 383 ends at 152 + 8 x its length.
    EXPECT_EQ(pixels.any(region(330, 390, 371, 379), test::kMid), !c.gamepadPrompts);
    EXPECT_TRUE(pixels.any(region(secondLineEnd - 8, secondLineEnd, 383, 391), test::kMid));
    EXPECT_FALSE(pixels.any(region(secondLineEnd, 416, 383, 391), test::kMid));
    // The hint's left edge.
    EXPECT_TRUE(pixels.any(region(c.hintX, c.hintX + 8, 377, 385), test::kDim));
    EXPECT_FALSE(pixels.any(region(c.hintX - 16, c.hintX, 377, 385), test::kDim));
  }
}

TEST(Prompts, GlyphsLoadFromTheInstallationOrStayNull) {
  test::SdlWindow window;
  ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
  test::TempDir root;
  // No glyph folder at all: every slot stays empty, silently.
  for (const char* name : kGlyphNames) EXPECT_EQ(loadGlyph(window.renderer, root.path, name), nullptr);

  // A 3 x 2 picture with known pixels, and a file that is not a PNG.
  const unsigned char rgba[] = {255, 0,   0,   255, 0,   255, 0,   255, 0,  0,  255, 255,
                                10,  20,  30,  128, 200, 100, 50,  255, 1,  2,  3,   0};
  test::makeDirs(root / "assets/glyphs/playstation");
  const std::string cross = root / "assets/glyphs/playstation/playstation_button_color_cross.png";
  ASSERT_NE(stbi_write_png(cross.c_str(), 3, 2, 4, rgba, 12), 0);
  test::writeFile(root / "assets/glyphs/playstation/playstation_trigger_l1.png", "not a picture");

  SDL_Surface* surface = loadPng(cross.c_str());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->w, 3);
  EXPECT_EQ(surface->h, 2);
  Uint8 r = 0, g = 0, b = 0, a = 0;
  ASSERT_TRUE(SDL_ReadSurfacePixel(surface, 0, 1, &r, &g, &b, &a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({10, 20, 30, 128}));
  ASSERT_TRUE(SDL_ReadSurfacePixel(surface, 2, 0, &r, &g, &b, &a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 0, 255, 255}));
  SDL_DestroySurface(surface);

  SDL_Texture* texture = loadGlyph(window.renderer, root.path, kGlyphNames[0]);
  ASSERT_NE(texture, nullptr);
  float w = 0, h = 0;
  SDL_GetTextureSize(texture, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  SDL_DestroyTexture(texture);
  EXPECT_EQ(loadGlyph(window.renderer, root.path, kGlyphNames[2]), nullptr);  // not a PNG
  EXPECT_EQ(loadGlyph(window.renderer, root.path, kGlyphNames[1]), nullptr);  // missing
}
