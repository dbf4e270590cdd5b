// The Game page's banner in place of a page head: a cut-out of the background
// picture darkened towards the bottom by 2-unit strips, the game's title in
// shadowed letters at the right, and a readiness badge with one summary line
// at the lower left. Nothing in it reacts to the mouse.
#include <string_view>

#include "settings/settings.h"
#include "tasks/build.h"
#include "tasks/versions.h"
#include "ui/draw_internal.h"
#include "ui/text.h"

namespace {

constexpr SDL_FRect kBanner{kColumnLeft, kHeadTop, kColumnRight - kColumnLeft, 134};
// The cut-out of the picture, in fractions of its size: the right three
// quarters, from 5 % to 57 % of the height, stretched into the banner.
constexpr SDL_FRect kCutOut{0.25f, 0.05f, 0.75f, 0.52f};
constexpr float kStripH = 2;
// The gradient's alpha down the banner, t from 0 at its top to 1 at its
// bottom: from 24 rising by 120 over the upper half, then from 84 by 310.
constexpr float kGradientTop = 24, kGradientUpperRise = 120;
constexpr float kGradientMiddle = 84, kGradientLowerRise = 310;
constexpr float kTitleRight = kBanner.x + kBanner.w - 14;  // 610
constexpr float kNameScale = 1.5f, kInitialScale = 3;
constexpr float kNameY = kBanner.y + 18;
constexpr float kInitialY = kBanner.y + 10;
constexpr float kEditionY = kBanner.y + 38;
constexpr float kInitialGap = 8;  // the rest of the name ends this far left of the final letter
constexpr float kBadgeX = kBanner.x + 14;
constexpr float kBadgeY = kBanner.y + kBanner.h - 36;
constexpr float kSummaryY = kBanner.y + kBanner.h - 18;
constexpr size_t kSummaryBytes = 55;

constexpr std::string_view kGameName = "VARKONA";
constexpr std::string_view kEditionWord = "ZELTHAR";

// Rows whose choices sum up a built game, in the order they are listed.
constexpr int32_t kSummaryRows[] = {RowResolution, RowDisplayMode, RowAspectRatio, RowOutput};

// A title piece over its shadow, offset by as many units as its scale.
void shadowedText(LauncherState& state, float x, float y, float scale, std::string_view str) {
  text(state, x + scale, y + scale, scale, BannerShadow, str);
  text(state, x, y, scale, BannerLetters, str);
}

void drawPicture(LauncherState& state) {
  if (!state.background) return;
  float tw = 0, th = 0;
  SDL_GetTextureSize(state.background, &tw, &th);
  const SDL_FRect source{kCutOut.x * tw, kCutOut.y * th, kCutOut.w * tw, kCutOut.h * th};
  picture(state, state.background, &source, &kBanner);
}

void drawGradient(LauncherState& state) {
  for (float y = kBanner.y; y < kBanner.y + kBanner.h; y += kStripH) {
    const float t = (y - kBanner.y) / kBanner.h;
    const float a = t < 0.5f ? kGradientTop + kGradientUpperRise * t
                             : kGradientMiddle + kGradientLowerRise * (t - 0.5f);
    fillFaded(state, {kBanner.x, y, kBanner.w, kStripH}, BannerGradient, static_cast<uint8_t>(a));
  }
}

void drawTitle(LauncherState& state) {
  std::string_view rest = kGameName.substr(0, kGameName.size() - 1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  const std::string_view initial = kGameName.substr(kGameName.size() - 1);
  const float initialW = textWidth(initial, kInitialScale);
  const float restRight = kTitleRight - initialW - kInitialGap;
  shadowedText(state, restRight - textWidth(rest, kNameScale), kNameY, kNameScale, rest);
  shadowedText(state, kTitleRight - initialW, kInitialY, kInitialScale, initial);
  shadowedText(state, kTitleRight - textWidth(kEditionWord, kNameScale), kEditionY, kNameScale,
               kEditionWord);
}

void drawSummary(LauncherState& state) {
  std::string& line = state.scratch;
  line.clear();
  if (readyToPlay(state)) {
    for (int32_t id : kSummaryRows) {
      if (!line.empty()) line += " - ";
      line += rowValueText(id, state.values[static_cast<size_t>(id)]);
    }
    text(state, kBadgeX, kSummaryY, 1, BannerSummary, line);
  } else if (rebuildNeeded(state)) {
    // Without the disc's name, which could push the releases out of the line.
    appendRebuildSummary(state, line);
    text(state, kBadgeX, kSummaryY, 1, BannerSummary, truncateUtf8(line, kSummaryBytes));
  } else {
    appendDiscSummary(state, line);
    text(state, kBadgeX, kSummaryY, 1, BannerSummary, truncateUtf8(line, kSummaryBytes));
  }
}

}  // namespace

void drawGameBanner(LauncherState& state) {
  clipTo(state, kBanner.x, kBanner.y, kBanner.w, kBanner.h);
  drawPicture(state);
  drawGradient(state);
  drawTitle(state);
  text(state, kBadgeX, kBadgeY, kNameScale, BannerBadge,
       readyToPlay(state) ? "Ready to Fight" : rebuildNeeded(state) ? "Rebuild Needed" : "Build Required");
  drawSummary(state);
  unclip(state);
  outline(state, kBanner, BannerEdge);
}
