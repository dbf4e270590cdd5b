// Loading a PNG file into an SDL surface. SDL reads PNG itself from 3.4 on;
// on the 3.2 series stb_image decodes it into a surface of our own. A missing
// or undecodable file gives null and no message.
#include "ui/png.h"

#if !SDL_VERSION_ATLEAST(3, 4, 0)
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
  // it directly instead of through temporary surfaces every frame. Opaque
  // pixels go straight to XRGB8888, which renderers take as it is, so making
  // the texture needs no converted copy on top of the surface.
  int w = 0, h = 0, channels = 0;
  if (!stbi_info(path, &w, &h, &channels)) return nullptr;
  const bool opaque = channels == 1 || channels == 3;
  const int wanted = opaque ? 3 : 4;
  stbi_uc* pixels = stbi_load(path, &w, &h, &channels, wanted);
  if (!pixels) return nullptr;
  const SDL_PixelFormat packed = opaque ? SDL_PIXELFORMAT_RGB24 : SDL_PIXELFORMAT_RGBA32;
  const SDL_PixelFormat format = opaque ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_RGBA32;
  SDL_Surface* surface = SDL_CreateSurface(w, h, format);
  // stb's rows are packed; the surface's may be padded.
  if (surface && !SDL_ConvertPixels(w, h, packed, pixels, w * wanted, format, surface->pixels, surface->pitch)) {
    SDL_DestroySurface(surface);
    surface = nullptr;
  }
  stbi_image_free(pixels);
  return surface;
#endif
}
