// The row list of the shown page: group headings with their rules, each row's
// label and its control (a button with a status text for the action rows, a
// switch for toggles, option chips for the rest), the focus and hover
// highlights, the clip to the row band and the scroll bar. It rebuilds
// rowRects and optionRects, which the mouse handling tests next frame.
#include <algorithm>
#include <string>

#include "settings/settings.h"
#include "tasks/versions.h"
#include "ui/disc_status.h"
#include "ui/draw_internal.h"
#include "ui/pages.h"
#include "ui/text.h"

namespace {

constexpr float kLabelX = kColumnLeft + 8;  // 160
constexpr float kLabelColumn = 128;     // status texts stay right of the labels
// The scroll bar ends a unit inside the column; with it the rows end 6 short of it.
constexpr float kScrollBarW = 3, kMinThumbH = 20;
constexpr float kScrollBarX = kColumnRight - kRule - kScrollBarW;  // 620
constexpr float kScrollBarGap = 6;
constexpr float kWideRight = kColumnRight;                   // row right edge without a scroll bar
constexpr float kNarrowRight = kScrollBarX - kScrollBarGap;  // ... and with one, 614
constexpr float kControlGap = 6;        // between a button or chip strip and the right edge
constexpr float kControlH = 18;
constexpr float kSwitchW = 32, kSwitchH = 14, kSwitchInset = 38;
constexpr float kSwitchWordGap = 8;     // between "On" or "Off" and its switch
constexpr float kKnob = 10, kKnobInset = 2;
constexpr float kKnobOnX = kKnob + kKnobInset;  // from the switch's right edge
constexpr float kMinButtonW = 72, kButtonPad = 16;
constexpr float kMinChipW = 34, kChipPad = 10;
constexpr float kChipInset = 1;         // a chip's fill stands inside the strip's edge
constexpr float kStatusGap = 10;        // between a status text and its button
// Headings stand 2 units into the column, their text 4 below the room they
// sit in, and their rule one cell after the text, through its middle.
constexpr float kHeadingX = kColumnLeft + 2;  // 154
constexpr float kHeadingTextY = 4;
constexpr float kHeadingRuleY = kHeadingTextY + kTextCell / 2;
// The clip reaches 2 units past the column on either side.
constexpr float kClipMargin = 2;
constexpr float kClipX = kColumnLeft - kClipMargin;                     // 150
constexpr float kClipW = kColumnRight - kColumnLeft + 2 * kClipMargin;  // 476

// Everything a row's control needs to know about where it sits.
struct RowPlace {
  int32_t k;       // position on the page
  int32_t id;      // RowId
  float y;         // top on screen
  float h;         // row height
  float right;     // right edge E
  bool focused;
  bool hovered;
};

const char* buttonLabel(const LauncherState& state, int32_t id) {
  switch (id) {
    case RowReleaseCheck:
      return state.updateProcess ? "Working"
             : !state.availableVersion.empty() ? "Install"
                                                : "Check";
    case RowDisc:
      return "Choose ISO";
    case RowBuildGame:
      return state.buildProcess ? "Cancel" : state.gameBuilt ? "Rebuild" : "Build";
    default:
      return "Launch";
  }
}

// The text beside an action row's button, at most `room` bytes of it shown;
// composed texts go into scratch.
std::string_view buttonStatus(LauncherState& state, int32_t id, size_t room) {
  switch (id) {
    case RowReleaseCheck:
      if (!state.availableVersion.empty()) {
        state.scratch.clear();
        state.scratch.push_back('v');
        state.scratch.append(state.availableVersion);
        state.scratch.append(" available");
        return state.scratch;
      }
      return state.versionPresent ? "Up to date" : state.buildScriptMissing ? "Launcher only" : "Source checkout";
    case RowDisc: {
      if (state.discPath.empty()) return "No ISO selected";
      const std::string_view path = state.discPath;
      const size_t slash = path.rfind('/');
      state.scratch.clear();
      appendDiscRowStatus(state, slash == std::string_view::npos ? path : path.substr(slash + 1), room, state.scratch);
      return state.scratch;
    }
    case RowBuildGame:
      return rebuildNeeded(state) ? "Rebuild needed" : state.gameBuilt ? "Built and ready" : "Not built yet";
    default:
      return {};
  }
}

void drawButton(LauncherState& state, const RowPlace& row) {
  const char* label = buttonLabel(state, row.id);
  const float labelW = textWidth(label, 1);
  const float w = std::max(labelW + kButtonPad, kMinButtonW);
  const SDL_FRect r{row.right - w - kControlGap, centred(row.y, row.h, kControlH), w, kControlH};
  state.optionRects[static_cast<size_t>(row.k)].push_back(r);

  if (row.id == RowBuildGame && state.buildProcess) {
    fill(state, r, row.hovered ? RowCancelHoverFill : RowCancelFill);
    outline(state, r, RowCancelEdge);
  } else if (row.hovered) {
    fill(state, r, RowButtonHoverFill);
    outline(state, r, RowButtonHoverEdge);
  } else {
    fill(state, r, row.focused ? RowButtonFocusedFill : RowButtonFill);
    outline(state, r, RowButtonEdge);
  }
  text(state, r.x + (w - labelW) / 2, centred(r.y, r.h, kTextCell), 1, RowButtonLabel, label);

  const float room = r.x - (kColumnLeft + kLabelColumn) - kStatusGap;
  const size_t n = room > 0 ? static_cast<size_t>(room / kTextCell) : 0;
  const std::string_view status = buttonStatus(state, row.id, n);
  if (status.empty()) return;
  const std::string_view cut = truncateUtf8(status, n);
  text(state, r.x - textWidth(cut, 1) - kStatusGap, centred(row.y, row.h, kTextCell), 1,
       RowButtonStatus, cut);
}

void drawSwitch(LauncherState& state, const RowPlace& row) {
  const bool on = state.values[static_cast<size_t>(row.id)] != 0;
  const SDL_FRect s{row.right - kSwitchInset, centred(row.y, row.h, kSwitchH), kSwitchW, kSwitchH};
  state.optionRects[static_cast<size_t>(row.k)].push_back(s);

  const char* word = on ? "On" : "Off";
  text(state, s.x - textWidth(word, 1) - kSwitchWordGap, centred(row.y, row.h, kTextCell), 1,
       on ? SwitchOnWord : SwitchOffWord, word);
  fill(state, s, on ? SwitchOnTrack : SwitchOffTrack);
  outline(state, s, on ? SwitchOnEdge : SwitchOffEdge);
  if (on) {
    fill(state, {s.x + s.w - kKnobOnX, s.y + kKnobInset, kKnob, kKnob}, SwitchOnKnob);
  } else {
    fill(state, {s.x + kKnobInset, s.y + kKnobInset, kKnob, kKnob}, SwitchOffKnob);
  }
}

float chipWidth(const std::string& optionText) {
  return std::max(textWidth(optionText, 1) + kChipPad, kMinChipW);
}

void drawChips(LauncherState& state, const RowPlace& row) {
  const int32_t count = rowDef(row.id).optionCount;
  float stripW = 0;
  for (int32_t j = 0; j < count; ++j) stripW += chipWidth(rowValueText(row.id, j));
  const SDL_FRect g{row.right - stripW - kControlGap, centred(row.y, row.h, kControlH), stripW,
                    kControlH};
  fill(state, g, ChipStrip);

  std::vector<SDL_FRect>& rects = state.optionRects[static_cast<size_t>(row.k)];
  const int32_t chosen = state.values[static_cast<size_t>(row.id)];
  float x = g.x;
  for (int32_t j = 0; j < count; ++j) {
    const std::string optionText = rowValueText(row.id, j);  // short: no heap
    const float w = chipWidth(optionText);
    const SDL_FRect chip{x, g.y, w, kControlH};
    rects.push_back(chip);
    const SDL_FRect inner{chip.x + kChipInset, g.y + kChipInset, w - 2 * kChipInset,
                          kControlH - 2 * kChipInset};
    const bool hovered = row.hovered && j == state.hoveredOption;
    Role textRole = ChipText;
    if (j == chosen) {
      fill(state, inner, hovered || row.focused ? ChosenChipLit : ChosenChip);
      textRole = ChosenChipText;
    } else if (hovered) {
      fill(state, inner, HoveredChip);
      textRole = HoveredChipText;
    }
    text(state, chip.x + (w - textWidth(optionText, 1)) / 2, centred(g.y, g.h, kTextCell), 1,
         textRole, optionText);
    x += w;
  }
  outline(state, g, ChipStripEdge);
}

void drawHeading(LauncherState& state, const char* heading, float rowY, float top,
                 float bottom, float right) {
  const float hy = rowY - kHeadingRoom;
  if (hy + kHeadingRoom < top || hy > bottom) return;
  const std::string_view words = heading;
  text(state, kHeadingX, hy + kHeadingTextY, 1, GroupHeading, words);
  const float x = kHeadingX + kTextCell + kTextCell * static_cast<float>(words.size());
  fill(state, {x, hy + kHeadingRuleY, std::max(right - x, 0.0f), kRule}, GroupHeadingRule);
}

void drawScrollBar(LauncherState& state, float top, float bottom, float content) {
  if (state.maxScroll <= 1) return;
  const float view = bottom - top;
  const float thumbH = std::max(kMinThumbH, view * view / std::max(content, view));
  const float travel = view - thumbH;
  fill(state, {kScrollBarX, top, kScrollBarW, view}, ScrollTrack);
  fill(state, {kScrollBarX, top + (state.scroll / state.maxScroll) * travel, kScrollBarW, thumbH},
       ScrollThumb);
}

}  // namespace

void drawRowList(LauncherState& state) {
  keepSelectionInView(state);
  const PageDef& page = pageDef(state.page);
  const RowLayout layout = rowLayout(state.page);
  const float top = rowBandTop(state);
  const float bottom = rowBandBottom(state);
  const float right = state.maxScroll > 1 ? kNarrowRight : kWideRight;
  const float h = layout.rowHeight;

  // Rebuilt from nothing, reusing last frame's storage.
  const size_t n = static_cast<size_t>(layout.count);
  state.rowRects.assign(n, SDL_FRect{});
  state.optionRects.resize(n);
  for (std::vector<SDL_FRect>& rects : state.optionRects) rects.clear();

  clipTo(state, kClipX, top, kClipW, bottom - top);
  for (int32_t k = 0; k < layout.count; ++k) {
    const int32_t id = page.rows[static_cast<size_t>(k)];
    const RowDef& def = rowDef(id);
    const float y = top + layout.tops[static_cast<size_t>(k)] - state.scroll;
    // A heading is tested on its own: it goes once its row's top leaves the band.
    if (def.groupHeading) drawHeading(state, def.groupHeading, y, top, bottom, right);
    if (y + h < top || y > bottom) continue;

    const SDL_FRect rowRect{kColumnLeft, y, right - kColumnLeft, h};
    state.rowRects[static_cast<size_t>(k)] = rowRect;
    const RowPlace row{k, id, y, h, right, state.rowsFocused && k == state.selectedRow,
                       k == state.hoveredRow};
    Role label = RowLabel;
    if (row.focused) {
      fill(state, rowRect, FocusedRowFill);
      outline(state, rowRect, FocusedRowEdge);
      label = FocusedRowLabel;
    } else if (row.hovered) {
      fill(state, rowRect, HoveredRowFill);
    }
    text(state, kLabelX, centred(y, h, kTextCell), 1, label, def.label);

    if (isActionRow(id)) {
      drawButton(state, row);
    } else if (def.isToggle) {
      drawSwitch(state, row);
    } else {
      drawChips(state, row);
    }
  }
  unclip(state);
  drawScrollBar(state, top, bottom, layout.contentHeight);
}
