// The whole screen, painted from scratch every frame in a fixed order: panels,
// header, page list, main action and community buttons, the page head (or the
// Game page banner), the row list, the progress strip and the footer. On the
// way it records the hit rectangles the next frame's mouse handling tests.
// The row list and the banner are in ui/rowlist.cpp and ui/banner.cpp.
#include "ui/draw.h"

#include <algorithm>
#include <iterator>

#include "settings/settings.h"
#include "tasks/build.h"
#include "tasks/update.h"
#include "tasks/versions.h"
#include "ui/disc_status.h"
#include "ui/draw_internal.h"
#include "ui/drawlist.h"
#include "ui/log_view.h"
#include "ui/pages.h"
#include "ui/prompts.h"
#include "ui/text.h"

// ---------------------------------------------------------------------------
// the palette: fifteen base colours, and the colour and alpha of every role,
// made of them. A role's look is its one line in kRolePaints.

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kNight{16, 13, 12};           // clear colour, content panel
constexpr Rgb kSidebarShade{18, 15, 14};
constexpr Rgb kBarShade{14, 12, 11};        // header and footer bars
constexpr Rgb kBannerShade{14, 11, 10};     // the banner's gradient strips
constexpr Rgb kLight{243, 236, 228};        // emphasised text; rules and light fills at low alpha
constexpr Rgb kMid{206, 196, 187};          // ordinary text
constexpr Rgb kDim{158, 147, 137};          // secondary text
constexpr Rgb kAccent{229, 181, 123};
constexpr Rgb kAccentHi{240, 198, 145};     // accent under the mouse or in the focused row
constexpr Rgb kInk{26, 19, 13};             // on accent fills; letter shadows
constexpr Rgb kBannerLetters{214, 216, 217};
constexpr Rgb kReadyGreen{107, 203, 139};
constexpr Rgb kDanger{201, 77, 69};         // Cancel buttons, log lines that look like errors
constexpr Rgb kDangerHi{222, 95, 86};       // ... under the mouse
constexpr Rgb kCommunityBlue{88, 101, 242};

struct RolePaint {
  Role role;
  Rgb colour;
  uint8_t alpha;  // texts are drawn opaque: their roles keep 255
};

//   role                       colour          alpha
constexpr RolePaint kRolePaints[] = {
    {ScreenClear,               kNight,         255},
    {ContentPanel,              kNight,         228},
    {SidebarPanel,              kSidebarShade,  248},
    {SidebarEdge,               kLight,         22},
    {HeaderBar,                 kBarShade,      250},
    {HeaderRule,                kLight,         22},
    {SidebarRule,               kLight,         20},
    {PageHeadRule,              kLight,         22},
    {FooterBar,                 kBarShade,      244},
    {FooterRule,                kLight,         22},
    {HeaderTitle,               kMid,           255},
    {HeaderStatus,              kDim,           255},
    {StatusDotUnbuilt,          kAccent,        255},
    {StatusDotReady,            kReadyGreen,    255},
    {StatusDotUpdate,           kAccent,        255},
    {ShownPageFill,             kAccent,        30},
    {ShownPageEdge,             kAccent,        90},
    {ShownPageFillListFocused,  kAccent,        58},
    {ShownPageEdgeListFocused,  kAccent,        230},
    {ShownPageName,             kLight,         255},
    {HoveredPageFill,           kLight,         16},
    {HoveredPageName,           kLight,         255},
    {PageName,                  kMid,           255},
    {PageMarker,                kAccent,        255},
    {MainButtonFill,            kAccent,        255},
    {MainButtonHoverFill,       kAccentHi,      255},
    {MainButtonLabel,           kInk,           255},
    {MainButtonPlainFill,       kLight,         16},
    {MainButtonPlainHoverFill,  kLight,         28},
    {MainButtonPlainEdge,       kLight,         42},
    {MainButtonPlainLabel,      kLight,         255},
    {CommunityLabel,            kDim,           255},
    {CommunityHoverFill,        kCommunityBlue, 52},
    {CommunityHoverLabel,       kLight,         255},
    {PageTitle,                 kLight,         255},
    {PageDescription,           kDim,           255},
    {ResetFill,                 kLight,         14},
    {ResetEdge,                 kLight,         28},
    {ResetLabel,                kMid,           255},
    {ResetHoverFill,            kLight,         26},
    {ResetHoverEdge,            kLight,         64},
    {ResetHoverLabel,           kLight,         255},
    {ResetArmedFill,            kAccent,        56},
    {ResetArmedEdge,            kAccent,        220},
    {ResetArmedLabel,           kAccent,        255},
    {ProgressFill,              kAccent,        30},
    {ProgressEdge,              kAccent,        90},
    {ProgressText,              kAccent,        255},
    {CancelFill,                kDanger,        255},
    {CancelHoverFill,           kDangerHi,      255},
    {CancelLabel,               kLight,         255},
    {FooterHint,                kDim,           255},
    {FooterDescription,         kMid,           255},
    {FooterStatus,              kAccent,        255},
    {GroupHeading,              kDim,           255},
    {GroupHeadingRule,          kLight,         20},
    {FocusedRowFill,            kAccent,        26},
    {FocusedRowEdge,            kAccent,        80},
    {FocusedRowLabel,           kLight,         255},
    {HoveredRowFill,            kLight,         12},
    {RowLabel,                  kMid,           255},
    {RowButtonFill,             kLight,         16},
    {RowButtonFocusedFill,      kLight,         28},
    {RowButtonEdge,             kLight,         38},
    {RowButtonHoverFill,        kAccent,        44},
    {RowButtonHoverEdge,        kAccent,        160},
    {RowButtonLabel,            kLight,         255},
    {RowButtonStatus,           kDim,           255},
    {RowCancelFill,             kDanger,        255},
    {RowCancelHoverFill,        kDangerHi,      255},
    {RowCancelEdge,             kDanger,        255},
    {SwitchOnWord,              kAccent,        255},
    {SwitchOnTrack,             kAccent,        255},
    {SwitchOnEdge,              kAccent,        255},
    {SwitchOnKnob,              kInk,           255},
    {SwitchOffWord,             kDim,           255},
    {SwitchOffTrack,            kLight,         22},
    {SwitchOffEdge,             kLight,         50},
    {SwitchOffKnob,             kLight,         255},
    {ChipStrip,                 kLight,         12},
    {ChipStripEdge,             kLight,         28},
    {ChipText,                  kMid,           255},
    {ChosenChip,                kAccent,        255},
    {ChosenChipLit,             kAccentHi,      255},
    {ChosenChipText,            kInk,           255},
    {HoveredChip,               kLight,         26},
    {HoveredChipText,           kLight,         255},
    {ScrollTrack,               kLight,         22},
    {ScrollThumb,               kAccent,        160},
    {BannerGradient,            kBannerShade,   255},
    {BannerShadow,              kInk,           255},
    {BannerLetters,             kBannerLetters, 255},
    {BannerBadge,               kLight,         255},
    {BannerSummary,             kMid,           255},
    {BannerEdge,                kLight,         34},
    {LogPanel,                  kNight,         250},
    {LogPanelEdge,              kLight,         34},
    {LogTitle,                  kLight,         255},
    {LogTitleRule,              kLight,         22},
    {LogNotice,                 kDim,           255},
    {LogText,                   kMid,           255},
    {LogErrorText,              kDanger,        255},
    {LogMarkedRow,              kDanger,        40},
    {LogMessage,                kAccent,        255},
    {LogScrollTrack,            kLight,         22},
    {LogScrollThumb,            kAccent,        160},
    {LogButtonFill,             kLight,         16},
    {LogButtonEdge,             kLight,         38},
    {LogButtonLabel,            kLight,         255},
    {LogButtonFocusFill,        kAccent,        255},
    {LogButtonFocusLabel,       kInk,           255},
    {LogButtonHoverFill,        kAccent,        44},
    {LogButtonHoverEdge,        kAccent,        160},
};

// One entry per role, in the order of the enum: a missing or misplaced entry
// stops the build instead of painting black.
constexpr bool onePaintPerRole() {
  if (std::size(kRolePaints) != kRoleCount) return false;
  for (size_t i = 0; i < std::size(kRolePaints); ++i)
    if (kRolePaints[i].role != i) return false;
  return true;
}
static_assert(onePaintPerRole(), "one paint per Role, in the order of the enum");

SDL_Color paint(Role role, uint8_t alpha) {
  const Rgb& c = kRolePaints[role].colour;
  return {c.r, c.g, c.b, alpha};
}
SDL_Color paint(Role role) { return paint(role, kRolePaints[role].alpha); }

// ---------------------------------------------------------------------------
// helpers shared with the row list and the banner: each appends to the
// frame's draw list, which is submitted to SDL once the frame is complete

DrawCommand& append(LauncherState& state, DrawOp op) {
  DrawCommand& c = state.frame.commands.emplace_back();
  c.op = op;
  return c;
}

void appendFill(LauncherState& state, const SDL_FRect& rect, SDL_Color colour) {
  DrawCommand& c = append(state, DrawFill);
  c.colour = colour;
  c.rect = rect;
}

}  // namespace

void fill(LauncherState& state, const SDL_FRect& rect, Role role) { appendFill(state, rect, paint(role)); }

void fillFaded(LauncherState& state, const SDL_FRect& rect, Role role, uint8_t alpha) {
  appendFill(state, rect, paint(role, alpha));
}

// The four one-unit edges as fills. Under logical presentation SDL_RenderRect
// becomes triangles, and the software renderer allocates two surfaces for
// every triangle it fills: a dozen outlines cost hundreds of allocations a
// frame. The fills cover the same pixels, each once, and being of one colour
// they reach SDL in one call.
void outline(LauncherState& state, const SDL_FRect& rect, Role role) {
  if (rect.w <= 0 || rect.h <= 0) return;
  const float right = rect.x + rect.w - 1, bottom = rect.y + rect.h - 1;
  const SDL_FRect edges[4] = {{rect.x, rect.y, rect.w, 1}, {rect.x, bottom, rect.w, 1},
                              {rect.x, rect.y + 1, 1, rect.h - 2}, {right, rect.y + 1, 1, rect.h - 2}};
  const int count = rect.h > 2 ? (rect.w > 1 ? 4 : 3) : (rect.h > 1 ? 2 : 1);
  for (int i = 0; i < count; ++i) fill(state, edges[i], role);
}

void text(LauncherState& state, float x, float y, float scale, Role role, std::string_view str) {
  if (str.empty()) return;
  DrawCommand& c = append(state, DrawText);
  c.colour = paint(role);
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
constexpr SDL_FRect kHeaderRule{0, 26, 640, kRule};
constexpr SDL_FRect kSidebar{0, 26, 136, 374};
constexpr SDL_FRect kSidebarEdge{136, 26, kRule, 374};
constexpr SDL_FRect kContentPanel{136, 26, 504, 374};
constexpr SDL_FRect kSidebarRule{10, 324, 116, kRule};
constexpr SDL_FRect kMainButton{8, 332, 120, 30};
constexpr SDL_FRect kCommunityButton{8, 368, 120, 22};
constexpr SDL_FRect kHeadRule{kColumnLeft, 68, kColumnRight - kColumnLeft, kRule};
constexpr SDL_FRect kProgressStrip{kColumnLeft, 334, kColumnRight - kColumnLeft, 22};
constexpr SDL_FRect kFooterBar{137, 362, 503, 38};
constexpr SDL_FRect kFooterRule{137, 362, 503, kRule};

// The header: the title, then the status dot with its words beside it.
constexpr float kHeaderTextY = 9;
constexpr float kHeaderTitleX = 12;
constexpr SDL_FRect kStatusDot{216, 10, 6, 6};
constexpr float kHeaderStatusX = kStatusDot.x + kStatusDot.w + 4;  // 226

constexpr float kPageEntryX = 8, kPageEntryY = 38, kPageEntryStep = 30;
constexpr float kPageEntryW = 120, kPageEntryH = 26;
constexpr float kPageNameX = 10, kPageNameY = 9;  // inside the entry
constexpr float kMarkerSize = 4;
constexpr float kMarkerRight = 12;  // from the entry's right edge to the marker's left

// Button labels stand centred on the button's height; the community
// button's 10 units in from its left.
constexpr float kCommunityLabelX = kCommunityButton.x + 10;

constexpr float kResetY = 36, kResetH = 20;
constexpr float kResetPad = 16;  // label width plus this is the button's
constexpr float kPageTitleScale = 2;
constexpr float kPageDescriptionY = 54;
constexpr size_t kSettingsDescriptionBytes = 43;  // leaves room for Reset Defaults
constexpr size_t kPlainDescriptionBytes = 59;

// The progress strip: its text from 8 in, to 8 short of its right edge or
// 6 short of the Cancel button, which stands 4 in from the right and 3 from
// top and bottom.
constexpr float kProgressPad = 8;
constexpr float kProgressTextX = kProgressStrip.x + kProgressPad;  // 160
constexpr float kCancelW = 56, kCancelInset = 4, kCancelTop = 3;
constexpr SDL_FRect kCancelButton{kProgressStrip.x + kProgressStrip.w - kCancelInset - kCancelW,
                                  kProgressStrip.y + kCancelTop, kCancelW,
                                  kProgressStrip.h - 2 * kCancelTop};  // (564, 337, 56, 16)
constexpr float kCancelLabelX = kCancelButton.x + kCancelInset;
constexpr float kCancelGap = 6;

constexpr float kFooterY = 377;
constexpr float kFooterTwoLineY = 371, kFooterLineStep = 12;
constexpr float kHintGap = 14;  // between the footer's lines and the key hint
constexpr float kMinWrapWidth = 80;

constexpr const char* kHeaderTitle = "VARKONA ZELTHAR";

SDL_FRect pageEntry(int32_t i) {
  return {kPageEntryX, kPageEntryY + kPageEntryStep * static_cast<float>(i), kPageEntryW,
          kPageEntryH};
}

// ---------------------------------------------------------------------------
// the steps of the frame

void drawPanels(LauncherState& state) {
  fill(state, kContentPanel, ContentPanel);
  fill(state, kSidebar, SidebarPanel);
  fill(state, kSidebarEdge, SidebarEdge);
  fill(state, kHeaderBar, HeaderBar);
  fill(state, kHeaderRule, HeaderRule);
}

void drawHeader(LauncherState& state) {
  text(state, kHeaderTitleX, kHeaderTextY, 1, HeaderTitle, kHeaderTitle);
  const bool update = !state.availableVersion.empty();
  const bool ready = readyToPlay(state);
  fill(state, kStatusDot, update ? StatusDotUpdate : ready ? StatusDotReady : StatusDotUnbuilt);
  const char* words = update                 ? "Update available"
                      : ready                ? "Ready to play"
                      : rebuildNeeded(state) ? "Rebuild needed"
                                             : "Not built yet";
  text(state, kHeaderStatusX, kHeaderTextY, 1, HeaderStatus, words);
}

void drawPageList(LauncherState& state) {
  for (int32_t i = 0; i < kPageCount; ++i) {
    const SDL_FRect r = pageEntry(i);
    state.pageRects[static_cast<size_t>(i)] = r;
    Role name = PageName;
    if (i == state.page) {
      // Stronger while the page list holds the focus.
      fill(state, r, state.rowsFocused ? ShownPageFill : ShownPageFillListFocused);
      outline(state, r, state.rowsFocused ? ShownPageEdge : ShownPageEdgeListFocused);
      name = ShownPageName;
    } else if (i == state.hoveredPage) {
      fill(state, r, HoveredPageFill);
      name = HoveredPageName;
    }
    text(state, r.x + kPageNameX, r.y + kPageNameY, 1, name, pageDef(i).name);
    const bool updateMarker = i == PageUpdates && !state.availableVersion.empty();
    if (i == state.page || updateMarker) {
      fill(state, {r.x + r.w - kMarkerRight, r.y + r.h / 2 - kMarkerSize / 2, kMarkerSize, kMarkerSize},
           PageMarker);
    }
  }
  fill(state, kSidebarRule, SidebarRule);
}

void drawMainButton(LauncherState& state) {
  state.playRect = kMainButton;
  const bool building = state.buildProcess != nullptr;
  // A game built from another release than the root's is built again first.
  const bool ready = readyToPlay(state);
  const char* label = building                  ? "Working..."
                      : ready                   ? playLabel(state)
                      : !state.discPath.empty() ? "Build Game"
                                                : "Choose ISO";
  const bool accented = !building && (ready ? !installRunning(state) : !state.discPath.empty());
  Role labelRole = MainButtonPlainLabel;
  if (accented) {
    fill(state, kMainButton, state.playHover ? MainButtonHoverFill : MainButtonFill);
    labelRole = MainButtonLabel;
  } else {
    fill(state, kMainButton, state.playHover ? MainButtonPlainHoverFill : MainButtonPlainFill);
    outline(state, kMainButton, MainButtonPlainEdge);
  }
  const float x = kMainButton.x + (kMainButton.w - textWidth(label, 1)) / 2;
  text(state, x, centred(kMainButton.y, kMainButton.h, kTextCell), 1, labelRole, label);
}

void drawCommunityButton(LauncherState& state) {
  state.communityRect = kCommunityButton;
  if (state.communityHover) fill(state, kCommunityButton, CommunityHoverFill);
  text(state, kCommunityLabelX, centred(kCommunityButton.y, kCommunityButton.h, kTextCell), 1,
       state.communityHover ? CommunityHoverLabel : CommunityLabel, "Join Discord");
}

void drawResetButton(LauncherState& state, uint64_t now) {
  // Read from the clock every frame, so the label falls back at the deadline
  // even when no input arrives.
  const bool armed = state.resetArmedPage == state.page && now < state.resetDeadline;
  const char* label = armed ? "Confirm Reset?" : "Reset Defaults";
  const float w = textWidth(label, 1) + kResetPad;
  const SDL_FRect r{kColumnRight - w, kResetY, w, kResetH};
  state.resetRect = r;
  Role labelRole = ResetLabel;
  if (armed) {
    fill(state, r, ResetArmedFill);
    outline(state, r, ResetArmedEdge);
    labelRole = ResetArmedLabel;
  } else if (state.resetHover) {
    fill(state, r, ResetHoverFill);
    outline(state, r, ResetHoverEdge);
    labelRole = ResetHoverLabel;
  } else {
    fill(state, r, ResetFill);
    outline(state, r, ResetEdge);
  }
  text(state, r.x + kResetPad / 2, centred(kResetY, kResetH, kTextCell), 1, labelRole, label);
}

void drawPageHead(LauncherState& state, uint64_t now) {
  const PageDef& page = pageDef(state.page);
  text(state, kColumnLeft, kHeadTop, kPageTitleScale, PageTitle, page.name);
  std::string_view description = page.description;
  if (state.page == PageUpdates) {
    state.scratch.clear();
    appendUpdatesSummary(state, state.scratch);
    description = state.scratch;
  }
  const size_t limit = page.isSettingsPage ? kSettingsDescriptionBytes : kPlainDescriptionBytes;
  text(state, kColumnLeft, kPageDescriptionY, 1, PageDescription, truncateUtf8(description, limit));
  if (page.isSettingsPage) drawResetButton(state, now);
  fill(state, kHeadRule, PageHeadRule);
}

void drawProgressStrip(LauncherState& state) {
  state.cancelRect = state.logStripRect = {};
  const bool building = state.buildProcess != nullptr;
  if (!building && !installRunning(state)) return;
  fill(state, kProgressStrip, ProgressFill);
  outline(state, kProgressStrip, ProgressEdge);
  float limit = kProgressStrip.x + kProgressStrip.w - kProgressPad;  // an install has no Cancel button
  if (building) {
    state.cancelRect = kCancelButton;
    // The rest of a build's strip opens its log.
    if (state.logExists) state.logStripRect = {kProgressStrip.x, kProgressStrip.y, kCancelButton.x - kProgressStrip.x, kProgressStrip.h};
    fill(state, kCancelButton, state.cancelHover ? CancelHoverFill : CancelFill);
    text(state, kCancelLabelX, centred(kCancelButton.y, kCancelButton.h, kTextCell), 1, CancelLabel, "Cancel");
    limit = kCancelButton.x - kCancelGap;
  }
  std::string_view line = "Working...";
  if (!state.buildProgress.empty()) {
    const size_t n = static_cast<size_t>((limit - kProgressTextX) / kTextCell);
    line = truncateUtf8(state.buildProgress, n);
  }
  text(state, kProgressTextX, centred(kProgressStrip.y, kProgressStrip.h, kTextCell), 1, ProgressText, line);
}

// The text under the footer's lines: a status message first, then what the
// hovered or selected row says, then what the page says.
std::string_view descriptionText(LauncherState& state) {
  if (!state.status.empty()) return state.status;
  const ShownRows rows = shownRows(state, state.page);
  const int32_t n = static_cast<int32_t>(rows.size());
  const int32_t k = state.hoveredRow >= 0 && state.hoveredRow < n ? state.hoveredRow
                                                                   : state.selectedRow;
  if (state.rowsFocused && k >= 0 && k < n) {
    const int32_t rowId = rows[static_cast<size_t>(k)];
    if (rowId == RowDisc) return discRowDescription(state);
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
  return pageDef(state.page).description;
}

// The footer's lines stand left of the key hint, whose length varies.
float footerLinesWidth(float hintX) { return std::max(hintX - kColumnLeft - kHintGap, kMinWrapWidth); }

// The PlayStation face buttons in the cells of a hint that stand for them,
// each row a byte whose bits from the top one down are the cell's columns
// from the left.
struct GlyphShape {
  char standIn;
  uint8_t rows[8];
};
constexpr GlyphShape kGlyphShapes[] = {
    {kGlyphCross,    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x00}},
    {kGlyphCircle,   {0x38, 0x44, 0x82, 0x82, 0x82, 0x44, 0x38, 0x00}},
    {kGlyphSquare,   {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00}},
    {kGlyphTriangle, {0x10, 0x28, 0x28, 0x44, 0x44, 0x82, 0xFE, 0x00}},
};

void glyph(LauncherState& state, float x, float y, Role role, const GlyphShape& shape) {
  for (int row = 0; row < 8; ++row) {
    const uint8_t bits = shape.rows[row];
    for (int col = 0; col < 8;) {
      if (!(bits & (0x80 >> col))) {
        ++col;
        continue;
      }
      int end = col;
      while (end < 8 && (bits & (0x80 >> end))) ++end;
      fill(state, {x + static_cast<float>(col), y + static_cast<float>(row), static_cast<float>(end - col), 1}, role);
      col = end;
    }
  }
}

// A hint's text, with the shapes of the buttons its stand-ins name.
void hintText(LauncherState& state, float x, float y, Role role, std::string_view hint) {
  const uint32_t at = static_cast<uint32_t>(state.frame.text.size());
  text(state, x, y, 1, role, hint);
  for (size_t i = 0; i < hint.size(); ++i) {
    for (const GlyphShape& shape : kGlyphShapes) {
      if (hint[i] != shape.standIn) continue;
      state.frame.text[at + i] = ' ';
      glyph(state, x + kTextCell * static_cast<float>(i), y, role, shape);
    }
  }
}

void drawFooter(LauncherState& state) {
  fill(state, kFooterBar, FooterBar);
  fill(state, kFooterRule, FooterRule);
  const InputStyle style = inputStyle(state);
  const char* hint = footerHint(state, style);
  const float hintX = kColumnRight - textWidth(hint, 1);
  hintText(state, hintX, kFooterY, FooterHint, hint);

  // The lines are laid out beside the pages' own hint, so that a hint that
  // names the log view's button moves none of them.
  const float linesX = std::min(hintX, kColumnRight - textWidth(footerHintFor(style), 1));
  // Over the log, the page's status waits for the player's return; one
  // that comes meanwhile (a refused quit, a build's end) shows at once.
  const bool logSummary = state.logView.open && (state.status.empty() || state.status == state.logView.pageStatus);
  std::string_view description;
  if (logSummary) {
    state.scratch.clear();
    appendLogSummary(state, state.scratch);
    description = state.scratch;
  } else {
    description = descriptionText(state);
  }
  wrapText(description, footerLinesWidth(linesX), state.descriptionLines);
  const Role colour = logSummary || state.status.empty() ? FooterDescription : FooterStatus;
  const WrappedText& lines = state.descriptionLines;
  if (lines.count == 1) {
    text(state, kColumnLeft, kFooterY, 1, colour, lines.lines[0]);
  } else if (lines.count == 2) {
    text(state, kColumnLeft, kFooterTwoLineY, 1, colour, lines.lines[0]);
    text(state, kColumnLeft, kFooterTwoLineY + kFooterLineStep, 1, colour, lines.lines[1]);
  }
  // The build's own status opens its log when clicked.
  state.logStatusRect = {};
  if (state.logExists && !state.logView.open && lines.count > 0 && !state.status.empty() &&
      state.status == state.buildStatus) {
    size_t widest = 0;
    for (int i = 0; i < lines.count; ++i) widest = std::max(widest, lines.lines[static_cast<size_t>(i)].size());
    state.logStatusRect = {kColumnLeft, kFooterBar.y + 1, kTextCell * static_cast<float>(widest),
                           kFooterBar.h - 1};
  }
}

// The whole frame into state.frame, in paint order.
void recordFrame(LauncherState& state, uint64_t now) {
  clearDrawList(state.frame);
  append(state, DrawClear).colour = paint(ScreenClear);
  if (state.background) picture(state, state.background, nullptr, nullptr);
  drawPanels(state);
  drawHeader(state);
  drawPageList(state);
  drawMainButton(state);
  drawCommunityButton(state);
  state.resetRect = {};
  if (state.logView.open) {
    // Over the page, which stays as it was and takes no clicks meanwhile.
    state.cancelRect = state.logStripRect = {};
    state.rowRects.clear();
    state.optionRects.clear();
    drawLogView(state);
  } else {
    if (state.page == PageGame) {
      drawGameBanner(state);
    } else {
      drawPageHead(state, now);
    }
    drawRowList(state);
    drawProgressStrip(state);
  }
  drawFooter(state);
}

// What the screen is besides the list: SDL 3.2 keeps no dirty flag of its
// own, so a window resized, or scaled by a move to another display, is told
// from its output size and presentation.
ScreenView screenView(SDL_Renderer* renderer) {
  ScreenView view;
  SDL_GetRenderOutputSize(renderer, &view.outputW, &view.outputH);
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &view.logicalW, &view.logicalH, &mode);
  view.mode = mode;
  SDL_GetRenderScale(renderer, &view.scaleX, &view.scaleY);
  return view;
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

void paintFrame(LauncherState& state, uint64_t now) {
  recordFrame(state, now);
  submitDrawList(state.renderer, state.frame);
}

bool drawFrame(LauncherState& state, uint64_t now) {
  recordFrame(state, now);
  SDL_Renderer* renderer = state.renderer;
  const ScreenView view = screenView(renderer);
  const bool sameView = view == state.shownView;
  if (!state.repaintAsked && sameView && sameDrawList(state.frame, state.shownList)) return false;
  // SDL 3.2 lays the logical presentation out for a new output size only
  // once the viewport is set again: without this the first frame after a
  // resize would be drawn without its letterbox, and stay so.
  if (!sameView) SDL_SetRenderViewport(renderer, nullptr);
  submitDrawList(renderer, state.frame);
  SDL_RenderPresent(renderer);
  // Mesa's OpenGL on X11 takes a window's new size only at a present, so
  // the first frame at a new size lands laid out for the old one: at a new
  // size the frame is presented twice.
  if (!sameView) {
    submitDrawList(renderer, state.frame);
    SDL_RenderPresent(renderer);
  }
  std::swap(state.frame, state.shownList);  // both keep their storage
  state.shownView = view;
  state.repaintAsked = false;
  return true;
}

SDL_Surface* readWholeWindow(SDL_Renderer* renderer) {
  // Read through the logical presentation, SDL would give the 640 x 400
  // area alone; the viewport is set again for SDL 3.2 to take each change.
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
  SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_SetRenderViewport(renderer, nullptr);
  SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
  SDL_SetRenderLogicalPresentation(renderer, w, h, mode);
  SDL_SetRenderViewport(renderer, nullptr);
  return surface;
}
