// The frame as a list of draw commands: the drawing helpers append to it in
// paint order, and submitDrawList hands it to SDL in one pass. Two lists that
// compare equal paint the same pixels on the same screen, which is what lets
// an unchanged frame go undrawn.
// What the commands mean on screen (palette, layout) is left to ui/draw.cpp.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

enum DrawOp : uint32_t {
  DrawClear,    // the whole target in `colour`
  DrawFill,     // `rect` in `colour`, blended
  DrawText,     // text[textAt..] with its top-left corner on rect.x, rect.y, at `scale`
  DrawPicture,  // `texture`: `source` of it (or all of it) into `rect` (or the whole target)
  DrawClip,     // clip to `rect`, whose values are whole numbers
  DrawUnclip,
};

// Every field is four or eight bytes and the record has no padding, so two
// lists compare with one memcmp.
struct DrawCommand {
  DrawOp op = DrawClear;
  SDL_Color colour{};
  float scale = 1;
  uint32_t textAt = 0;       // into DrawList::text
  uint32_t pictureParts = 0; // DrawPicture: kPictureSource and kPictureDest when given
  SDL_FRect rect{};
  SDL_FRect source{};
  uint32_t unused = 0;
  SDL_Texture* texture = nullptr;
};
inline constexpr uint32_t kPictureSource = 1, kPictureDest = 2;
static_assert(sizeof(DrawCommand) == 64, "a padding byte would make equal lists compare unequal");

// Reused from frame to frame: clearing keeps the storage, so a steady frame
// allocates nothing.
struct DrawList {
  std::vector<DrawCommand> commands;
  std::string text;  // every text of the frame, each followed by a terminating zero
};

// What decides a frame's pixels besides its list: the output size in pixels,
// the logical presentation and the render scale of the screen.
struct ScreenView {
  int outputW = 0, outputH = 0;
  int logicalW = 0, logicalH = 0;
  int mode = 0;  // SDL_RendererLogicalPresentation
  float scaleX = 1, scaleY = 1;
  bool operator==(const ScreenView&) const = default;
};

void clearDrawList(DrawList& list);
bool sameDrawList(const DrawList& a, const DrawList& b);
// Runs the commands on the renderer's current target. On return no clip
// rectangle is set and the render scale is 1.
void submitDrawList(SDL_Renderer* renderer, const DrawList& list);
