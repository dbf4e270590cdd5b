// STUB: replaced by the PNG loader.
#include "ui/png.h"

SDL_Surface* loadPng(const char*) { return nullptr; }
