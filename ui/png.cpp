// Loading a PNG file into an SDL surface. The file is read here, whatever
// decodes it, so that the same rules hold on every SDL: only a regular file
// of bounded size, and only a picture no larger than any screen needs, judged
// from its header before anything is decoded. SDL decodes PNG itself from
// 3.4 on; on the 3.2 series stb_image decodes it into a surface of our own.
// A missing, refused or undecodable file gives null and no message.
#include "ui/png.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/file_read.h"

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
#define STBI_NO_STDIO
#include <stb_image.h>
#pragma GCC diagnostic pop
#endif

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

uint32_t bigEndian32(std::string_view bytes, size_t at) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
  return n;
}

// Whether a file's first bytes are a PNG header of a size worth decoding.
bool pngSizeAllowed(std::string_view file) {
  // The signature, then the IHDR chunk, which a PNG must open with: its
  // length (13), its name, the width and the height.
  if (file.size() < 24 || !file.starts_with(kPngSignature) || file.substr(12, 4) != "IHDR") return false;
  const uint32_t width = bigEndian32(file, 16), height = bigEndian32(file, 20);
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

}  // namespace

SDL_Surface* loadPng(const char* path) {
  std::string file;
  if (readRegularFile(path, kMaxPictureFileBytes, file) != FileRead::Read || !pngSizeAllowed(file)) return nullptr;
#if SDL_VERSION_ATLEAST(3, 4, 0)
  SDL_IOStream* stream = SDL_IOFromConstMem(file.data(), file.size());
  return stream ? SDL_LoadPNG_IO(stream, true) : nullptr;
#else
  // A picture without alpha stays opaque, as SDL 3.4 loads it: its texture
  // then needs no blending, and the software renderer copies and stretches
  // it directly instead of through temporary surfaces every frame. Opaque
  // pixels go straight to XRGB8888, which renderers take as it is, so making
  // the texture needs no converted copy on top of the surface.
  const auto* bytes = reinterpret_cast<const stbi_uc*>(file.data());
  const int length = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) return nullptr;
  const bool opaque = channels == 1 || channels == 3;
  const int wanted = opaque ? 3 : 4;
  stbi_uc* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, wanted);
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
