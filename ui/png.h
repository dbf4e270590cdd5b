// Loading a PNG into an SDL surface: SDL_LoadPNG_IO on SDL 3.4 and newer,
// stb_image on the 3.2 series. Null when the file is missing, no regular
// file, too large a picture or bad.
#pragma once

#include <SDL3/SDL.h>

SDL_Surface* loadPng(const char* path);
