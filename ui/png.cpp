// Loading a PNG file into an SDL surface. SDL reads PNG itself from 3.4 on;
// on the 3.2 series stb_image decodes it into a surface of our own. A missing
// or undecodable file gives null and no message.
#include "ui/png.h"

#if !SDL_VERSION_ATLEAST(3, 4, 0)
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_DEPRECATION_WARNINGS
#include <stb_image.h>
#pragma GCC diagnostic pop
#endif

SDL_Surface* loadPng(const char* path) {
#if SDL_VERSION_ATLEAST(3, 4, 0)
  return SDL_LoadPNG(path);
#else
  // A picture without alpha stays opaque, as SDL 3.4 loads it: its texture
  // then needs no blending, and the software renderer copies and stretches
  // it directly instead of through temporary surfaces every frame.
  int w = 0, h = 0, channels = 0;
  if (!stbi_info(path, &w, &h, &channels)) return nullptr;
  const int wanted = channels == 1 || channels == 3 ? 3 : 4;
  stbi_uc* pixels = stbi_load(path, &w, &h, &channels, wanted);
  if (!pixels) return nullptr;
  SDL_Surface* surface = SDL_CreateSurface(w, h, wanted == 3 ? SDL_PIXELFORMAT_RGB24 : SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    // The surface's rows may be padded; stb's are packed.
    const size_t row = static_cast<size_t>(w) * static_cast<size_t>(wanted);
    for (int y = 0; y < h; ++y) {
      std::memcpy(static_cast<unsigned char*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                  pixels + static_cast<size_t>(y) * row, row);
    }
  }
  stbi_image_free(pixels);
  return surface;
#endif
}
