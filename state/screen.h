// The plain types the record holds for the screen: the pages' ids, the
// footer's wrapped lines, and the frame as a list of draw commands with the
// view it was painted for. Data only, so every layer can hold them; the page
// table is ui/page_table.h's, the wrap ui/text.h's, and filling, comparing
// and submitting a draw list ui/drawlist.h's.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Pages, in the page list's order.
enum PageId : int32_t {
  PageGame,      // 0
  PageVideo,     // 1
  PageAudio,     // 2
  PageGameplay,  // 3
  PageUpdates,   // 4
};
inline constexpr int32_t kPageCount = PageUpdates + 1;

// At most two lines; the last ends in "..." when the text does not fit.
struct WrappedText {
  int count = 0;
  std::array<std::string, 2> lines;
  bool cut = false;  // the text did not fit and the last line ends in "..."
};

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
