// The game's pictures for Steam's library, drawn by the launcher's own
// drawing code: the background picture (the banner's, or the night where
// there is none) under the banner's darkening strips, and the banner's
// shadowed title. Which picture goes where is tasks/steam.h's kSteamArt.
#pragma once

#include <SDL3/SDL.h>

#include <string>

#include "tasks/steam.h"

// One picture at its size, as PNG bytes; false when SDL cannot draw it.
// `background` may be null.
bool drawSteamArt(const SteamArtFile& art, SDL_Surface* background, std::string& png);
