// The frame as a list of draw commands (the commands are state/screen.h's):
// the drawing helpers append to it in paint order, and submitDrawList hands
// it to SDL in one pass. Two lists that compare equal paint the same pixels
// on the same screen, which is what lets an unchanged frame go undrawn.
// What the commands mean on screen (palette, layout) is left to ui/draw.cpp.
#pragma once

#include <SDL3/SDL.h>

#include "state/screen.h"

void clearDrawList(DrawList& list);
bool sameDrawList(const DrawList& a, const DrawList& b);
// Runs the commands on the renderer's current target. On return no clip
// rectangle is set and the render scale is 1.
void submitDrawList(SDL_Renderer* renderer, const DrawList& list);
