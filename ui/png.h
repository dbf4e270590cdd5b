// Loading a PNG into an SDL surface: SDL_LoadPNG_IO on SDL 3.4 and newer,
// stb_image on the 3.2 series. Null when the file is missing, no regular
// file, too large a picture or bad.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kMaxPictureSide = 8192;  // pixels; beyond any screen's width or height
// More than an 8192 x 8192 RGBA picture takes stored without compression.
inline constexpr size_t kMaxPictureFileBytes = size_t{320} << 20;

SDL_Surface* loadPng(const char* path);
