// The whole screen, painted from scratch every frame in a fixed order: panels,
// header, page list, main action and community buttons, the page head (or the
// Game page banner), the row list, the progress strip and the footer. On the
// way it records the hit rectangles the next frame's mouse handling tests.
// The row list and the banner are in ui/rowlist.cpp and ui/banner.cpp.
#include "ui/draw.h"

#include <algorithm>
#include <cstring>

#include "settings/settings.h"
#include "tasks/build.h"
#include "tasks/update.h"
#include "ui/draw_internal.h"
#include "ui/pages.h"
#include "ui/prompts.h"
#include "ui/text.h"

// ---------------------------------------------------------------------------
// helpers shared with the row list and the banner

void fill(const LauncherState& state, const SDL_FRect& rect, Colour colour, uint8_t alpha) {
  const Rgb& c = kPalette[colour];
  SDL_SetRenderDrawColor(state.renderer, c.r, c.g, c.b, alpha);
  SDL_RenderFillRect(state.renderer, &rect);
}

// The four one-unit edges as fills. Under logical presentation SDL_RenderRect
// becomes triangles, and the software renderer allocates two surfaces for
// every triangle it fills: a dozen outlines cost hundreds of allocations a
// frame. The fills cover the same pixels, each once.
void outline(const LauncherState& state, const SDL_FRect& rect, Colour colour, uint8_t alpha) {
  if (rect.w <= 0 || rect.h <= 0) return;
  const Rgb& c = kPalette[colour];
  SDL_SetRenderDrawColor(state.renderer, c.r, c.g, c.b, alpha);
  const float right = rect.x + rect.w - 1, bottom = rect.y + rect.h - 1;
  SDL_FRect edges[4] = {{rect.x, rect.y, rect.w, 1}, {rect.x, bottom, rect.w, 1},
                        {rect.x, rect.y + 1, 1, rect.h - 2}, {right, rect.y + 1, 1, rect.h - 2}};
  const int count = rect.h > 2 ? (rect.w > 1 ? 4 : 3) : (rect.h > 1 ? 2 : 1);
  SDL_RenderFillRects(state.renderer, edges, count);
}

void text(const LauncherState& state, float x, float y, float scale, Colour colour,
          std::string_view str) {
  if (str.empty()) return;
  // SDL wants a terminated string; every text on screen is short, so a stack
  // copy keeps the frame free of heap allocations.
  char buffer[256];
  const size_t n = std::min(str.size(), sizeof buffer - 1);
  std::memcpy(buffer, str.data(), n);
  buffer[n] = '\0';
  const Rgb& c = kPalette[colour];
  SDL_SetRenderDrawColor(state.renderer, c.r, c.g, c.b, 255);
  // SDL scales the clip rectangle along with everything else, so a clip set
  // in logical units is restated in scaled units while the text is drawn.
  SDL_Rect clip{};
  const bool clipped = scale != 1 && SDL_RenderClipEnabled(state.renderer) &&
                       SDL_GetRenderClipRect(state.renderer, &clip);
  SDL_SetRenderScale(state.renderer, scale, scale);
  if (clipped) {
    const int left = static_cast<int>(SDL_floorf(static_cast<float>(clip.x) / scale));
    const int topEdge = static_cast<int>(SDL_floorf(static_cast<float>(clip.y) / scale));
    const int right = static_cast<int>(SDL_ceilf(static_cast<float>(clip.x + clip.w) / scale));
    const int bottom = static_cast<int>(SDL_ceilf(static_cast<float>(clip.y + clip.h) / scale));
    const SDL_Rect scaled{left, topEdge, right - left, bottom - topEdge};
    SDL_SetRenderClipRect(state.renderer, &scaled);
  }
  SDL_RenderDebugText(state.renderer, x / scale, y / scale, buffer);
  SDL_SetRenderScale(state.renderer, 1, 1);
  if (clipped) SDL_SetRenderClipRect(state.renderer, &clip);
}

void clipTo(const LauncherState& state, float x, float y, float w, float h) {
  const SDL_Rect clip{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                      h > 1 ? static_cast<int>(h) : 1};
  SDL_SetRenderClipRect(state.renderer, &clip);
}

void unclip(const LauncherState& state) { SDL_SetRenderClipRect(state.renderer, nullptr); }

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
constexpr SDL_FRect kHeadRule{152, 68, 472, 1};
constexpr SDL_FRect kProgressStrip{152, 334, 472, 22};
constexpr SDL_FRect kCancelButton{564, 337, 56, 16};
constexpr SDL_FRect kFooterBar{137, 362, 503, 38};
constexpr SDL_FRect kFooterRule{137, 362, 503, 1};
constexpr SDL_FRect kStatusDot{216, 10, 6, 6};

constexpr float kPageEntryX = 8, kPageEntryY = 38, kPageEntryStep = 30;
constexpr float kPageEntryW = 120, kPageEntryH = 26;
constexpr float kMarkerSize = 4;

constexpr float kHeadX = 152;              // left edge of page head, rows and footer lines
constexpr float kHeadRight = 624;          // right edge of the page head
constexpr float kResetY = 36, kResetH = 20;
constexpr size_t kSettingsDescriptionBytes = 43;  // leaves room for Reset Defaults
constexpr size_t kPlainDescriptionBytes = 59;

constexpr float kProgressTextX = 160, kProgressTextY = 341;
constexpr float kHintRight = 624, kFooterY = 377;
constexpr float kFooterTwoLineY = 371, kFooterLineStep = 12;
constexpr float kMinWrapWidth = 80;

constexpr const char* kHeaderTitle = "VARKONA ZELTHAR";

SDL_FRect pageEntry(int32_t i) {
  return {kPageEntryX, kPageEntryY + kPageEntryStep * static_cast<float>(i), kPageEntryW,
          kPageEntryH};
}

// ---------------------------------------------------------------------------
// the steps of the frame

void drawPanels(const LauncherState& state) {
  fill(state, kContentPanel, Night, 228);
  fill(state, kSidebar, SidebarShade, 248);
  fill(state, kSidebarEdge, Light, 22);
  fill(state, kHeaderBar, BarShade, 250);
  fill(state, kHeaderRule, Light, 22);
}

void drawHeader(const LauncherState& state) {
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
  const SDL_FRect r{kHeadRight - w, kResetY, w, kResetH};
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
  text(state, kHeadX, 34, 2, Light, page.name);
  std::string_view description = page.description;
  if (state.page == PageUpdates) {
    state.scratch.clear();
    appendUpdatesSummary(state, state.scratch);
    description = state.scratch;
  }
  const size_t limit = page.isSettingsPage ? kSettingsDescriptionBytes : kPlainDescriptionBytes;
  text(state, kHeadX, 54, 1, Dim, truncateUtf8(description, limit));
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

void drawFooter(LauncherState& state) {
  fill(state, kFooterBar, BarShade, 244);
  fill(state, kFooterRule, Light, 22);
  const char* hint = footerHint(state);
  const float hintX = kHintRight - textWidth(hint, 1);
  text(state, hintX, kFooterY, 1, Dim, hint);

  wrapText(descriptionText(state), std::max(hintX - kHeadX - 14, kMinWrapWidth),
           state.descriptionLines);
  const Colour colour = state.status.empty() ? Mid : Accent;
  const WrappedText& lines = state.descriptionLines;
  if (lines.count == 1) {
    text(state, kHeadX, kFooterY, 1, colour, lines.lines[0]);
  } else if (lines.count == 2) {
    text(state, kHeadX, kFooterTwoLineY, 1, colour, lines.lines[0]);
    text(state, kHeadX, kFooterTwoLineY + kFooterLineStep, 1, colour, lines.lines[1]);
  }
}

}  // namespace

void paintFrame(LauncherState& state, uint64_t now) {
  const Rgb& night = kPalette[Night];
  SDL_SetRenderDrawColor(state.renderer, night.r, night.g, night.b, 255);
  SDL_RenderClear(state.renderer);
  if (state.background) SDL_RenderTexture(state.renderer, state.background, nullptr, nullptr);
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

void drawFrame(LauncherState& state, uint64_t now) {
  paintFrame(state, now);
  SDL_RenderPresent(state.renderer);
}
