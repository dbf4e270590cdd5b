// STUB: replaced by the controller prompts implementation.
#include "ui/prompts.h"

InputStyle inputStyle(const LauncherState&) { return InputStyle::Keyboard; }
const char* footerHint(const LauncherState&) { return "Q/E Tab - Arrows - F5 Play"; }
const char* playLabel(const LauncherState&) { return "PLAY (F5)"; }
SDL_Texture* loadGlyph(SDL_Renderer*, const std::string&, const char*) { return nullptr; }
