// What the three drawing files share: the roles the palette colours, the
// column edges, the small fill, outline, text, picture and clip helpers every
// element is drawn with (they append to the frame's draw list), and the two
// large pieces that paintFrame calls at their places (the row list and the
// Game page banner). Only ui/*.cpp includes it.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string_view>

#include "state/state.h"

// What each paint of the screen colours, in each state of its element. The
// palette in ui/draw.cpp gives every role its colour and alpha; drawing code
// names a role, never a colour or an alpha.
enum Role : uint8_t {
  // panels and rules
  ScreenClear,
  ContentPanel,
  SidebarPanel,
  SidebarEdge,
  HeaderBar,
  HeaderRule,
  SidebarRule,
  PageHeadRule,
  FooterBar,
  FooterRule,
  // header
  HeaderTitle,
  HeaderStatus,
  StatusDotUnbuilt,
  StatusDotReady,
  StatusDotUpdate,
  // page list: the shown page's entry while the row list holds the focus,
  // and while the page list does
  ShownPageFill,
  ShownPageEdge,
  ShownPageFillListFocused,
  ShownPageEdgeListFocused,
  ShownPageName,
  HoveredPageFill,
  HoveredPageName,
  PageName,
  PageMarker,
  // main action button: accented when what comes next can be done now
  MainButtonFill,
  MainButtonHoverFill,
  MainButtonLabel,
  MainButtonPlainFill,
  MainButtonPlainHoverFill,
  MainButtonPlainEdge,
  MainButtonPlainLabel,
  // community button
  CommunityLabel,
  CommunityHoverFill,
  CommunityHoverLabel,
  // page head and Reset Defaults
  PageTitle,
  PageDescription,
  ResetFill,
  ResetEdge,
  ResetLabel,
  ResetHoverFill,
  ResetHoverEdge,
  ResetHoverLabel,
  ResetArmedFill,
  ResetArmedEdge,
  ResetArmedLabel,
  // progress strip
  ProgressFill,
  ProgressEdge,
  ProgressText,
  CancelFill,
  CancelHoverFill,
  CancelLabel,
  // footer
  FooterHint,
  FooterDescription,
  FooterStatus,
  // row list
  GroupHeading,
  GroupHeadingRule,
  FocusedRowFill,
  FocusedRowEdge,
  FocusedRowLabel,
  HoveredRowFill,
  RowLabel,
  RowButtonFill,
  RowButtonFocusedFill,
  RowButtonEdge,
  RowButtonHoverFill,
  RowButtonHoverEdge,
  RowButtonLabel,
  RowButtonStatus,
  RowCancelFill,
  RowCancelHoverFill,
  RowCancelEdge,
  SwitchOnWord,
  SwitchOnTrack,
  SwitchOnEdge,
  SwitchOnKnob,
  SwitchOffWord,
  SwitchOffTrack,
  SwitchOffEdge,
  SwitchOffKnob,
  ChipStrip,
  ChipStripEdge,
  ChipText,
  ChosenChip,
  ChosenChipLit,  // hovered, or in the focused row
  ChosenChipText,
  HoveredChip,
  HoveredChipText,
  ScrollTrack,
  ScrollThumb,
  // Game page banner
  BannerGradient,  // its alpha is the gradient's, worked out strip by strip
  BannerShadow,
  BannerLetters,
  BannerBadge,
  BannerSummary,
  BannerEdge,
  // build log view: the focused button is filled like the main action
  LogPanel,
  LogPanelEdge,
  LogTitle,
  LogTitleRule,
  LogNotice,
  LogText,
  LogErrorText,
  LogMarkedRow,
  LogMessage,
  LogScrollTrack,
  LogScrollThumb,
  LogButtonFill,
  LogButtonEdge,
  LogButtonLabel,
  LogButtonFocusFill,
  LogButtonFocusLabel,
  LogButtonHoverFill,
  LogButtonHoverEdge,
  kRoleCount,
};

inline constexpr float kTextCell = 8;  // the debug font's glyph cell, in units at scale 1
// Edges of the content column: the page head with its rule and Reset Defaults
// button, the banner, the rows (short of a scroll bar), the progress strip and
// the footer's lines and key hint all stand between them.
inline constexpr float kColumnLeft = 152;
inline constexpr float kColumnRight = 624;
inline constexpr float kHeadTop = 34;  // a settings page's title, and the Game page's banner
inline constexpr float kRule = 1;  // thickness of a rule

// Top of something `inner` high centred on a box of the given top and height.
inline constexpr float centred(float top, float h, float inner) { return top + (h - inner) / 2; }

// Each appends to the frame's draw list (state.frame).
void fill(LauncherState& state, const SDL_FRect& rect, Role role);
// The role's colour at an alpha worked out while drawing (the banner's gradient).
void fillFaded(LauncherState& state, const SDL_FRect& rect, Role role, uint8_t alpha);
void outline(LauncherState& state, const SDL_FRect& rect, Role role);
// Text with its top-left corner on (x, y), each glyph 8 * scale units square.
void text(LauncherState& state, float x, float y, float scale, Role role, std::string_view str);
// `source` of the picture (all of it when null) into `dest` (the whole screen when null).
void picture(LauncherState& state, SDL_Texture* texture, const SDL_FRect* source, const SDL_FRect* dest);
// Integer clip rectangle in logical units; a height under 1 becomes 1.
void clipTo(LauncherState& state, float x, float y, float w, float h);
void unclip(LauncherState& state);

void drawRowList(LauncherState& state);
void drawGameBanner(LauncherState& state);
// The banner's pieces, for the pictures drawn from it (ui/steam_art.cpp):
// its darkening strips over `area`, and the title with its right edge on
// `right` and its top (the final letter's) on `top`, `unit` times the
// banner's size. The title is 104 units wide and 42 high at one unit, its
// shadows included (107 x 42).
void drawBannerGradient(LauncherState& state, const SDL_FRect& area);
void drawBannerTitle(LauncherState& state, float right, float top, float unit);
void drawLogView(LauncherState& state);  // ui/log_view.cpp
