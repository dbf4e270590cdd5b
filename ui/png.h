// Loading a PNG into an SDL surface: SDL_LoadPNG on SDL 3.4 and newer,
// stb_image on the 3.2 series. Null when the file is missing or bad.
#pragma once

#include <SDL3/SDL.h>

SDL_Surface* loadPng(const char* path);
