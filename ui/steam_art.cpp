// Drawing the Steam pictures: a software renderer on a surface of the
// picture's size, the same draw list and helpers as the screen, and the
// banner's pieces at a larger unit. The background fills each picture as a
// cover does (cut to the picture's shape around the part the banner shows),
// the title stands where each kind of picture wants it, and the logo is the
// title alone on transparency.
#include "ui/steam_art.h"

#include <algorithm>

#include "ui/draw_internal.h"
#include "ui/drawlist.h"
#include "ui/png.h"

namespace {

// The title at one unit (ui/draw_internal.h): 104 wide, its shadows
// reaching 3 further right and the whole 42 high.
constexpr float kTitleW = 104, kTitleShadow = 3, kTitleH = 42;
// The middle of the part of the picture the banner shows, in fractions.
constexpr float kFocusX = 0.625f, kFocusY = 0.31f;

// How a kind of picture is laid out: the title's unit and where it stands,
// in fractions of the picture (its right edge, its top); 0 units: none.
struct ArtLayout {
  float unit;
  float right, top;
  bool picture;  // the background, darkened from the middle down
};

ArtLayout layoutOf(const SteamArtFile& art) {
  if (art.alpha) return {static_cast<float>(art.w) / (kTitleW + kTitleShadow), 1.0f, 0.0f, false};
  const bool portrait = art.h > art.w;
  const bool square = art.h == art.w;
  const bool hero = art.w > 3 * art.h;
  if (hero) return {0, 0, 0, true};  // Steam lays the logo over it
  // Centred, shadows included: its right edge half the title's width right of the middle.
  const auto centred = [&](float unit) { return 0.5f + (kTitleW + kTitleShadow) * unit / (2.0f * static_cast<float>(art.w)); };
  if (portrait) return {4, centred(4), 0.70f, true};
  if (square) return {2, centred(2), 0.55f, true};
  return {3, 1.0f - 40.0f / static_cast<float>(art.w), 40.0f / static_cast<float>(art.h), true};
}

// The background as a cover: the largest part of the picture with the
// target's shape, centred as near the banner's part as the picture allows.
SDL_FRect coverSource(float tw, float th, float w, float h) {
  float sw = tw, sh = tw * h / w;
  if (sh > th) {
    sh = th;
    sw = th * w / h;
  }
  const float x = std::clamp(kFocusX * tw - sw / 2, 0.0f, tw - sw);
  const float y = std::clamp(kFocusY * th - sh / 2, 0.0f, th - sh);
  return {x, y, sw, sh};
}

}  // namespace

bool drawSteamArt(const SteamArtFile& art, SDL_Surface* background, std::string& png) {
  SDL_Surface* target = SDL_CreateSurface(art.w, art.h, art.alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_XRGB8888);
  SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
  bool ok = renderer != nullptr;
  if (ok) {
    LauncherState state;
    state.renderer = renderer;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    SDL_Texture* texture = background ? SDL_CreateTextureFromSurface(renderer, background) : nullptr;
    const ArtLayout layout = layoutOf(art);
    const float w = static_cast<float>(art.w), h = static_cast<float>(art.h);
    const SDL_FRect whole{0, 0, w, h};
    if (layout.picture) {
      fill(state, whole, ScreenClear);
      if (texture) {
        float tw = 0, th = 0;
        SDL_GetTextureSize(texture, &tw, &th);
        const SDL_FRect source = coverSource(tw, th, w, h);
        picture(state, texture, &source, &whole);
      }
      if (layout.unit > 0) drawBannerGradient(state, {0, h / 2, w, h / 2});
    }
    if (layout.unit > 0) drawBannerTitle(state, layout.right * w - kTitleShadow * layout.unit, layout.top * h, layout.unit);
    submitDrawList(renderer, state.frame);
    SDL_RenderPresent(renderer);
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    ok = encodePng(target, art.alpha, png);
  }
  if (target) SDL_DestroySurface(target);
  return ok;
}
