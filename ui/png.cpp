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
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(path, &w, &h, &channels, 4);
  if (!pixels) return nullptr;
  SDL_Surface* surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    // The surface's rows may be padded; stb's are packed.
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
      std::memcpy(static_cast<unsigned char*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                  pixels + static_cast<size_t>(y) * row, row);
    }
  }
  stbi_image_free(pixels);
  return surface;
#endif
}
