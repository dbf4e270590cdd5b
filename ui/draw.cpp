// The whole screen, painted from scratch every frame in a fixed order: panels,
// header, page list, main action and community buttons, the page head (or the
// Game page banner), the row list, the progress strip and the footer. On the
// way it records the hit rectangles the next frame's mouse handling tests.
// The row list and the banner are in ui/rowlist.cpp and ui/banner.cpp.
#include "ui/draw.h"

#include <algorithm>

#include "settings/settings.h"
#include "tasks/build.h"
#include "tasks/update.h"
#include "ui/draw_internal.h"
#include "ui/pages.h"
#include "ui/prompts.h"
#include "ui/text.h"

// ---------------------------------------------------------------------------
// helpers shared with the row list and the banner: each appends to the
// frame's draw list, which is submitted to SDL once the frame is complete

namespace {

DrawCommand& append(LauncherState& state, DrawOp op) {
  DrawCommand& c = state.frame.commands.emplace_back();
  c.op = op;
  return c;
}

SDL_Color paint(Colour colour, uint8_t alpha) {
  const Rgb& c = kPalette[colour];
  return {c.r, c.g, c.b, alpha};
}

}  // namespace

void fill(LauncherState& state, const SDL_FRect& rect, Colour colour, uint8_t alpha) {
  DrawCommand& c = append(state, DrawFill);
  c.colour = paint(colour, alpha);
  c.rect = rect;
}

// The four one-unit edges as fills. Under logical presentation SDL_RenderRect
// becomes triangles, and the software renderer allocates two surfaces for
// every triangle it fills: a dozen outlines cost hundreds of allocations a
// frame. The fills cover the same pixels, each once, and being of one colour
// they reach SDL in one call.
void outline(LauncherState& state, const SDL_FRect& rect, Colour colour, uint8_t alpha) {
  if (rect.w <= 0 || rect.h <= 0) return;
  const float right = rect.x + rect.w - 1, bottom = rect.y + rect.h - 1;
  const SDL_FRect edges[4] = {{rect.x, rect.y, rect.w, 1}, {rect.x, bottom, rect.w, 1},
                              {rect.x, rect.y + 1, 1, rect.h - 2}, {right, rect.y + 1, 1, rect.h - 2}};
  const int count = rect.h > 2 ? (rect.w > 1 ? 4 : 3) : (rect.h > 1 ? 2 : 1);
  for (int i = 0; i < count; ++i) fill(state, edges[i], colour, alpha);
}

void text(LauncherState& state, float x, float y, float scale, Colour colour, std::string_view str) {
  if (str.empty()) return;
  DrawCommand& c = append(state, DrawText);
  c.colour = paint(colour, 255);
  c.scale = scale;
  c.rect = {x, y, 0, 0};
  c.textAt = static_cast<uint32_t>(state.frame.text.size());
  // SDL reads a terminated string; a zero inside the text ends it there too.
  state.frame.text.append(str).push_back('\0');
}

void picture(LauncherState& state, SDL_Texture* texture, const SDL_FRect* source, const SDL_FRect* dest) {
  DrawCommand& c = append(state, DrawPicture);
  c.texture = texture;
  if (source) c.source = *source;
  if (dest) c.rect = *dest;
  c.pictureParts = (source ? kPictureSource : 0) | (dest ? kPictureDest : 0);
}

void clipTo(LauncherState& state, float x, float y, float w, float h) {
  DrawCommand& c = append(state, DrawClip);
  c.rect = {static_cast<float>(static_cast<int>(x)), static_cast<float>(static_cast<int>(y)),
            static_cast<float>(static_cast<int>(w)), h > 1 ? static_cast<float>(static_cast<int>(h)) : 1};
}

void unclip(LauncherState& state) { append(state, DrawUnclip); }

namespace {

// ---------------------------------------------------------------------------
// fixed screen regions, in logical 640 x 400 units

constexpr SDL_FRect kHeaderBar{0, 0, 640, 26};
constexpr SDL_FRect kHeaderRule{0, 26, 640, 1};
constexpr SDL_FRect kSidebar{0, 26, 136, 374};
constexpr SDL_FRect kSidebarEdge{136, 26, 1, 374};
constexpr SDL_FRect kContentPanel{136, 26, 504, 374};
constexpr SDL_FRect kSidebarRule{10, 324, 116, 1};
constexpr SDL_FRect kMainButton{8, 332, 120, 30};
constexpr SDL_FRect kCommunityButton{8, 368, 120, 22};
constexpr SDL_FRect kHeadRule{kColumnLeft, 68, kColumnRight - kColumnLeft, 1};
constexpr SDL_FRect kProgressStrip{kColumnLeft, 334, kColumnRight - kColumnLeft, 22};
constexpr SDL_FRect kCancelButton{564, 337, 56, 16};
constexpr SDL_FRect kFooterBar{137, 362, 503, 38};
constexpr SDL_FRect kFooterRule{137, 362, 503, 1};
constexpr SDL_FRect kStatusDot{216, 10, 6, 6};

constexpr float kPageEntryX = 8, kPageEntryY = 38, kPageEntryStep = 30;
constexpr float kPageEntryW = 120, kPageEntryH = 26;
constexpr float kMarkerSize = 4;

constexpr float kResetY = 36, kResetH = 20;
constexpr size_t kSettingsDescriptionBytes = 43;  // leaves room for Reset Defaults
constexpr size_t kPlainDescriptionBytes = 59;

constexpr float kProgressTextX = 160, kProgressTextY = 341;
constexpr float kFooterY = 377;
constexpr float kFooterTwoLineY = 371, kFooterLineStep = 12;
constexpr float kMinWrapWidth = 80;

constexpr const char* kHeaderTitle = "VARKONA ZELTHAR";

SDL_FRect pageEntry(int32_t i) {
  return {kPageEntryX, kPageEntryY + kPageEntryStep * static_cast<float>(i), kPageEntryW,
          kPageEntryH};
}

// ---------------------------------------------------------------------------
// the steps of the frame

void drawPanels(LauncherState& state) {
  fill(state, kContentPanel, Night, 228);
  fill(state, kSidebar, SidebarShade, 248);
  fill(state, kSidebarEdge, Light, 22);
  fill(state, kHeaderBar, BarShade, 250);
  fill(state, kHeaderRule, Light, 22);
}

void drawHeader(LauncherState& state) {
  text(state, 12, 9, 1, Mid, kHeaderTitle);
  const bool update = !state.availableVersion.empty();
  fill(state, kStatusDot, update || !state.gameBuilt ? Accent : ReadyGreen);
  const char* words = update ? "Update available" : state.gameBuilt ? "Ready to play" : "Not built yet";
  text(state, 226, 9, 1, Dim, words);
}

void drawPageList(LauncherState& state) {
  for (int32_t i = 0; i < kPageCount; ++i) {
    const SDL_FRect r = pageEntry(i);
    state.pageRects[static_cast<size_t>(i)] = r;
    Colour name = Mid;
    if (i == state.page) {
      // Stronger while the page list holds the focus.
      fill(state, r, Accent, state.rowsFocused ? 30 : 58);
      outline(state, r, Accent, state.rowsFocused ? 90 : 230);
      name = Light;
    } else if (i == state.hoveredPage) {
      fill(state, r, Light, 16);
      name = Light;
    }
    text(state, r.x + 10, r.y + 9, 1, name, pageDef(i).name);
    const bool updateMarker = i == PageUpdates && !state.availableVersion.empty();
    if (i == state.page || updateMarker) {
      fill(state, {r.x + r.w - 12, r.y + r.h / 2 - 2, kMarkerSize, kMarkerSize}, Accent);
    }
  }
  fill(state, kSidebarRule, Light, 20);
}

void drawMainButton(LauncherState& state) {
  state.playRect = kMainButton;
  const bool building = state.buildProcess != nullptr;
  const char* label = building          ? "Working..."
                      : state.gameBuilt ? playLabel(state)
                      : !state.discPath.empty() ? "Build Game"
                                                : "Choose ISO";
  const bool accented = !building && (state.gameBuilt ? !installRunning(state)
                                                      : !state.discPath.empty());
  Colour labelColour = Light;
  if (accented) {
    fill(state, kMainButton, state.playHover ? AccentHi : Accent);
    labelColour = Ink;
  } else {
    fill(state, kMainButton, Light, state.playHover ? 28 : 16);
    outline(state, kMainButton, Light, 42);
  }
  const float x = kMainButton.x + (kMainButton.w - textWidth(label, 1)) / 2;
  text(state, x, 343, 1, labelColour, label);
}

void drawCommunityButton(LauncherState& state) {
  state.communityRect = kCommunityButton;
  if (state.communityHover) fill(state, kCommunityButton, CommunityBlue, 52);
  text(state, 18, 375, 1, state.communityHover ? Light : Dim, "Join Discord");
}

void drawResetButton(LauncherState& state, uint64_t now) {
  // Read from the clock every frame, so the label falls back at the deadline
  // even when no input arrives.
  const bool armed = state.resetArmedPage == state.page && now < state.resetDeadline;
  const char* label = armed ? "Confirm Reset?" : "Reset Defaults";
  const float w = textWidth(label, 1) + 16;
  const SDL_FRect r{kColumnRight - w, kResetY, w, kResetH};
  state.resetRect = r;
  if (armed) {
    fill(state, r, Accent, 56);
    outline(state, r, Accent, 220);
  } else {
    fill(state, r, Light, state.resetHover ? 26 : 14);
    outline(state, r, Light, state.resetHover ? 64 : 28);
  }
  text(state, r.x + 8, 42, 1, armed ? Accent : state.resetHover ? Light : Mid, label);
}

void drawPageHead(LauncherState& state, uint64_t now) {
  const PageDef& page = pageDef(state.page);
  text(state, kColumnLeft, 34, 2, Light, page.name);
  std::string_view description = page.description;
  if (state.page == PageUpdates) {
    state.scratch.clear();
    appendUpdatesSummary(state, state.scratch);
    description = state.scratch;
  }
  const size_t limit = page.isSettingsPage ? kSettingsDescriptionBytes : kPlainDescriptionBytes;
  text(state, kColumnLeft, 54, 1, Dim, truncateUtf8(description, limit));
  if (page.isSettingsPage) drawResetButton(state, now);
  fill(state, kHeadRule, Light, 22);
}

void drawProgressStrip(LauncherState& state) {
  state.cancelRect = {};
  const bool building = state.buildProcess != nullptr;
  if (!building && !installRunning(state)) return;
  fill(state, kProgressStrip, Accent, 30);
  outline(state, kProgressStrip, Accent, 90);
  float limit = kProgressStrip.x + kProgressStrip.w - 8;  // an install has no Cancel button
  if (building) {
    state.cancelRect = kCancelButton;
    fill(state, kCancelButton, state.cancelHover ? DangerHi : Danger);
    text(state, 568, 341, 1, Light, "Cancel");
    limit = kCancelButton.x - 6;
  }
  std::string_view line = "Working...";
  if (!state.buildProgress.empty()) {
    const size_t n = static_cast<size_t>((limit - kProgressTextX) / kTextCell);
    line = truncateUtf8(state.buildProgress, n);
  }
  text(state, kProgressTextX, kProgressTextY, 1, Accent, line);
}

// The text under the footer's lines: a status message first, then what the
// hovered or selected row says, then what the page says.
std::string_view descriptionText(LauncherState& state) {
  if (!state.status.empty()) return state.status;
  const PageDef& page = pageDef(state.page);
  const int32_t n = static_cast<int32_t>(page.rows.size());
  const int32_t k = state.hoveredRow >= 0 && state.hoveredRow < n ? state.hoveredRow
                                                                   : state.selectedRow;
  if (state.rowsFocused && k >= 0 && k < n) {
    const int32_t rowId = page.rows[static_cast<size_t>(k)];
    if (rowId == RowDisc) {
      state.scratch.clear();
      appendDiscSummary(state, state.scratch);
      return state.scratch;
    }
    if (rowId == RowReleaseCheck) {
      state.scratch.clear();
      appendUpdatesSummary(state, state.scratch);
      return state.scratch;
    }
    return rowDef(rowId).description;
  }
  if (state.page == PageUpdates) {
    state.scratch.clear();
    appendUpdatesSummary(state, state.scratch);
    return state.scratch;
  }
  return page.description;
}

// The footer's lines stand left of the key hint, whose length varies.
float footerLinesWidth(float hintX) { return std::max(hintX - kColumnLeft - 14, kMinWrapWidth); }

void drawFooter(LauncherState& state) {
  fill(state, kFooterBar, BarShade, 244);
  fill(state, kFooterRule, Light, 22);
  const char* hint = footerHint(state);
  const float hintX = kColumnRight - textWidth(hint, 1);
  text(state, hintX, kFooterY, 1, Dim, hint);

  wrapText(descriptionText(state), footerLinesWidth(hintX), state.descriptionLines);
  const Colour colour = state.status.empty() ? Mid : Accent;
  const WrappedText& lines = state.descriptionLines;
  if (lines.count == 1) {
    text(state, kColumnLeft, kFooterY, 1, colour, lines.lines[0]);
  } else if (lines.count == 2) {
    text(state, kColumnLeft, kFooterTwoLineY, 1, colour, lines.lines[0]);
    text(state, kColumnLeft, kFooterTwoLineY + kFooterLineStep, 1, colour, lines.lines[1]);
  }
}

// The whole frame into state.frame, in paint order.
void recordFrame(LauncherState& state, uint64_t now) {
  clearDrawList(state.frame);
  append(state, DrawClear).colour = paint(Night, 255);
  if (state.background) picture(state, state.background, nullptr, nullptr);
  drawPanels(state);
  drawHeader(state);
  drawPageList(state);
  drawMainButton(state);
  drawCommunityButton(state);
  state.resetRect = {};
  if (state.page == PageGame) {
    drawGameBanner(state);
  } else {
    drawPageHead(state, now);
  }
  drawRowList(state);
  drawProgressStrip(state);
  drawFooter(state);
}

// ---------------------------------------------------------------------------
// the kept frame: the last list's pixels in a texture at the output size,
// copied over the whole screen with the presentation switched off.
//
// SDL's software renderer draws a render target with the same code as the
// window, so there the list is painted into the target, which gets the
// screen's logical presentation so that the list lands on it exactly as on
// the screen, letterbox included. SDL's OpenGL renderers draw a target the
// other way up (GL counts rows from the bottom, and a target is drawn so that
// its first row is the picture's top), and an edge lying exactly on a pixel
// centre is filled on the other side of it: at a window scale of 1 the shadow
// of a 1.5-scale text starts a row higher in a target than on the screen.
// There, as on any renderer but the software one, the screen is read back
// once the list has been painted on it.

KeptView screenView(SDL_Renderer* renderer) {
  KeptView view;
  SDL_GetRenderOutputSize(renderer, &view.outputW, &view.outputH);
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &view.logicalW, &view.logicalH, &mode);
  view.mode = mode;
  SDL_GetRenderScale(renderer, &view.scaleX, &view.scaleY);
  return view;
}

bool targetsDrawAsScreen(SDL_Renderer* renderer) {
  return SDL_strcmp(SDL_GetRendererName(renderer), SDL_SOFTWARE_RENDERER) == 0;
}

// `wanted` where the renderer makes textures of it, else its first choice.
SDL_PixelFormat textureFormat(SDL_Renderer* renderer, SDL_PixelFormat wanted) {
  const auto* formats = static_cast<const SDL_PixelFormat*>(
      SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr));
  if (!formats || formats[0] == SDL_PIXELFORMAT_UNKNOWN) return SDL_PIXELFORMAT_XRGB8888;
  for (const SDL_PixelFormat* f = formats; *f != SDL_PIXELFORMAT_UNKNOWN; ++f)
    if (*f == wanted) return wanted;
  return formats[0];
}

// A target in the screen's own format blends with the same rounding as the
// screen.
SDL_PixelFormat targetFormat(SDL_Renderer* renderer) {
  return textureFormat(renderer, SDL_GetWindowPixelFormat(SDL_GetRenderWindow(renderer)));
}

SDL_RendererLogicalPresentation presentation(const KeptView& view) {
  return static_cast<SDL_RendererLogicalPresentation>(view.mode);
}

// SDL 3.2 takes a new logical presentation into the draws that follow only
// once the viewport is set again (the default, the whole logical screen).
void presentAs(SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode) {
  SDL_SetRenderLogicalPresentation(renderer, w, h, mode);
  SDL_SetRenderViewport(renderer, nullptr);
}

// The whole output in pixels, for copying and reading the screen, and back.
void wholeOutput(SDL_Renderer* renderer, const KeptView& view) {
  presentAs(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  if (view.scaleX != 1 || view.scaleY != 1) SDL_SetRenderScale(renderer, 1, 1);
}

void backToScreen(SDL_Renderer* renderer, const KeptView& view) {
  if (view.scaleX != 1 || view.scaleY != 1) SDL_SetRenderScale(renderer, view.scaleX, view.scaleY);
  // Back on for the present and for the next frame's mouse coordinates.
  presentAs(renderer, view.logicalW, view.logicalH, presentation(view));
}

void copyKeptFrame(SDL_Renderer* renderer, SDL_Texture* kept, const KeptView& view) {
  wholeOutput(renderer, view);
  SDL_RenderTexture(renderer, kept, nullptr, nullptr);
  backToScreen(renderer, view);
}

// The kept frame's texture at the output size in `format`; false where none
// can be made, which is asked again only at another size.
bool makeKeptFrame(LauncherState& state, const KeptView& view, SDL_PixelFormat format) {
  const int w = view.outputW, h = view.outputH;
  SDL_Texture* kept = state.keptFrame;
  if (kept && kept->w == w && kept->h == h && kept->format == format) return true;
  releaseKeptFrame(state);
  if (state.keptFrameRefused.x == w && state.keptFrameRefused.y == h) return false;
  state.keptFrame = SDL_CreateTexture(state.renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!state.keptFrame) {
    state.keptFrameRefused = {w, h};
    return false;
  }
  SDL_SetTextureBlendMode(state.keptFrame, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(state.keptFrame, SDL_SCALEMODE_NEAREST);
  state.keptFrameRefused = {-1, -1};
  state.keptFrameStale = true;  // a new texture holds nothing yet
  return true;
}

// keptList painted into the kept frame as a render target; false when it
// cannot be.
bool paintKeptFrame(LauncherState& state, const KeptView& view) {
  SDL_Renderer* renderer = state.renderer;
  if (!makeKeptFrame(state, view, targetFormat(renderer))) return false;
  if (!state.keptFrameStale) return true;
  if (!SDL_SetRenderTarget(renderer, state.keptFrame)) return false;
  presentAs(renderer, view.logicalW, view.logicalH, presentation(view));
  SDL_SetRenderScale(renderer, view.scaleX, view.scaleY);
  submitDrawList(renderer, state.keptList);
  SDL_SetRenderTarget(renderer, nullptr);
  state.keptFrameStale = false;
  return true;
}

// Rows read back at a time: bands rather than the whole screen at once keep
// the read's own buffers (SDL's surface, the driver's copy) small.
constexpr int kBandRows = 32;

enum class BandKept { Yes, ReadFailed, TextureFailed };

BandKept keepBand(LauncherState& state, const KeptView& view, const SDL_Rect& band) {
  SDL_Surface* shot = SDL_RenderReadPixels(state.renderer, &band);
  if (!shot) return BandKept::ReadFailed;
  const SDL_PixelFormat format = textureFormat(state.renderer, shot->format);
  SDL_Surface* pixels = format == shot->format ? shot : SDL_ConvertSurface(shot, format);
  BandKept kept = BandKept::ReadFailed;
  if (pixels && shot->w == band.w && shot->h == band.h) {
    kept = makeKeptFrame(state, view, format) &&
                   SDL_UpdateTexture(state.keptFrame, &band, pixels->pixels, pixels->pitch)
               ? BandKept::Yes
               : BandKept::TextureFailed;
  }
  if (pixels && pixels != shot) SDL_DestroySurface(pixels);
  SDL_DestroySurface(shot);
  return kept;
}

// The screen as just painted, read back into the kept frame. A read that
// fails is tried again on the next frame; a texture that cannot be made or
// filled leaves the screen painted at this size from then on.
void keepScreen(LauncherState& state, const KeptView& view) {
  if (state.keptFrameRefused.x == view.outputW && state.keptFrameRefused.y == view.outputH) return;
  wholeOutput(state.renderer, view);
  BandKept kept = BandKept::Yes;
  for (int y = 0; y < view.outputH && kept == BandKept::Yes; y += kBandRows)
    kept = keepBand(state, view, {0, y, view.outputW, std::min(kBandRows, view.outputH - y)});
  backToScreen(state.renderer, view);
  if (kept == BandKept::Yes) {
    state.keptFrameStale = false;
  } else if (kept == BandKept::TextureFailed) {
    releaseKeptFrame(state);
    state.keptFrameRefused = {view.outputW, view.outputH};
  }
}

}  // namespace

bool statusFits(std::string_view status) {
  WrappedText lines;
  for (InputStyle style : {InputStyle::Keyboard, InputStyle::XboxPad, InputStyle::PlayStationPad}) {
    wrapText(status, footerLinesWidth(kColumnRight - textWidth(footerHintFor(style), 1)), lines);
    if (lines.cut) return false;
  }
  return true;
}

void releaseKeptFrame(LauncherState& state) {
  if (state.keptFrame) SDL_DestroyTexture(state.keptFrame);
  state.keptFrame = nullptr;
}

void paintFrame(LauncherState& state, uint64_t now) {
  recordFrame(state, now);
  submitDrawList(state.renderer, state.frame);
}

void composeFrame(LauncherState& state, uint64_t now) {
  recordFrame(state, now);
  SDL_Renderer* renderer = state.renderer;
  const KeptView view = screenView(renderer);
  if (state.repaintAsked || !(view == state.keptView) || !sameDrawList(state.frame, state.keptList)) {
    // A frame that changes costs what painting it always cost; the kept
    // frame is filled once the picture holds still for a frame.
    submitDrawList(renderer, state.frame);
    std::swap(state.frame, state.keptList);  // both keep their storage
    state.keptView = view;
    state.repaintAsked = false;
    state.keptFrameStale = true;
    return;
  }
  // The picture holds still: keep it, in a texture made only now, so that
  // start-up and the first frame never wait for one.
  if (targetsDrawAsScreen(renderer)) {
    if (paintKeptFrame(state, view)) {
      copyKeptFrame(renderer, state.keptFrame, view);
    } else {
      submitDrawList(renderer, state.frame);
    }
    return;
  }
  if (state.keptFrame && !state.keptFrameStale) {
    copyKeptFrame(renderer, state.keptFrame, view);
    return;
  }
  submitDrawList(renderer, state.frame);
  keepScreen(state, view);
}

void drawFrame(LauncherState& state, uint64_t now) {
  composeFrame(state, now);
  SDL_RenderPresent(state.renderer);
}
