// Submitting a draw list to SDL, and comparing two lists. The list itself is
// filled by the drawing helpers of ui/draw.cpp, which also decides whether
// it needs drawing at all.
#include "ui/drawlist.h"

#include <cstring>

namespace {

// What the software renderer fills in one call without a heap copy of the
// rectangles (SDL copies up to this many onto its stack).
constexpr int kFillBatch = 4;

bool sameColour(const SDL_Color& a, const SDL_Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

void setColour(SDL_Renderer* renderer, const SDL_Color& c) {
  SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
}

// SDL scales the clip rectangle along with everything else, so a clip set in
// logical units is restated in scaled units while a scaled text is drawn.
void drawText(SDL_Renderer* renderer, const DrawCommand& c, const char* str, const SDL_Rect* clip) {
  setColour(renderer, c.colour);
  SDL_SetRenderScale(renderer, c.scale, c.scale);
  const bool restate = clip && c.scale != 1;
  if (restate) {
    const int left = static_cast<int>(SDL_floorf(static_cast<float>(clip->x) / c.scale));
    const int top = static_cast<int>(SDL_floorf(static_cast<float>(clip->y) / c.scale));
    const int right = static_cast<int>(SDL_ceilf(static_cast<float>(clip->x + clip->w) / c.scale));
    const int bottom = static_cast<int>(SDL_ceilf(static_cast<float>(clip->y + clip->h) / c.scale));
    const SDL_Rect scaled{left, top, right - left, bottom - top};
    SDL_SetRenderClipRect(renderer, &scaled);
  }
  SDL_RenderDebugText(renderer, c.rect.x / c.scale, c.rect.y / c.scale, str);
  SDL_SetRenderScale(renderer, 1, 1);
  if (restate) SDL_SetRenderClipRect(renderer, clip);
}

}  // namespace

void clearDrawList(DrawList& list) {
  list.commands.clear();
  list.text.clear();
}

bool sameDrawList(const DrawList& a, const DrawList& b) {
  return a.commands.size() == b.commands.size() && a.text == b.text &&
         std::memcmp(a.commands.data(), b.commands.data(), a.commands.size() * sizeof(DrawCommand)) == 0;
}

void submitDrawList(SDL_Renderer* renderer, const DrawList& list) {
  SDL_Rect clip{};
  bool clipped = false;
  const size_t n = list.commands.size();
  for (size_t i = 0; i < n; ++i) {
    const DrawCommand& c = list.commands[i];
    switch (c.op) {
      case DrawClear:
        setColour(renderer, c.colour);
        SDL_RenderClear(renderer);
        break;
      case DrawFill: {
        // Runs of one colour, such as an outline's edges, go in one call.
        SDL_FRect rects[kFillBatch];
        int count = 0;
        rects[count++] = c.rect;
        while (count < kFillBatch && i + 1 < n && list.commands[i + 1].op == DrawFill &&
               sameColour(list.commands[i + 1].colour, c.colour))
          rects[count++] = list.commands[++i].rect;
        setColour(renderer, c.colour);
        SDL_RenderFillRects(renderer, rects, count);
        break;
      }
      case DrawText:
        drawText(renderer, c, list.text.c_str() + c.textAt, clipped ? &clip : nullptr);
        break;
      case DrawPicture:
        SDL_RenderTexture(renderer, c.texture, c.pictureParts & kPictureSource ? &c.source : nullptr,
                          c.pictureParts & kPictureDest ? &c.rect : nullptr);
        break;
      case DrawClip:
        clip = {static_cast<int>(c.rect.x), static_cast<int>(c.rect.y), static_cast<int>(c.rect.w),
                static_cast<int>(c.rect.h)};
        clipped = true;
        SDL_SetRenderClipRect(renderer, &clip);
        break;
      case DrawUnclip:
        clipped = false;
        SDL_SetRenderClipRect(renderer, nullptr);
        break;
    }
  }
  if (clipped) SDL_SetRenderClipRect(renderer, nullptr);
}
