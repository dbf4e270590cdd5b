// The typed settings record, the rows of the settings screen with their
// options and defaults, and the conversions between the record and the rows'
// option indices. Plain data and pure functions: nothing here touches SDL, so
// the settings code is tested without a window. The file's keys are in
// settings_keys.h, its format in settings_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The defaults are this record's initialisers, and nowhere else: the file
// reader starts from a fresh record, and the rows' default options are the
// ones a fresh record stands for.
struct Settings {
  int32_t height = 0;
  std::string displayMode = "borderless";
  int32_t msaa = 8;
  bool smaa = true;
  std::string sharpen = "off";
  bool ambientOcclusion = false;
  bool lighting = false;
  std::string screen = "16:9";
  int32_t fps = 60;
  bool surround = false;
  bool hitVoices = true;
  std::string hitVoiceVolume = "normal";
  bool skipIntro = false;
  bool checkUpdates = true;
  bool unlockAll = true;
  bool randomCpuCostumes = false;
  bool freeCamera = false;
  bool dedicationCard = true;
  int32_t keyboardPort = 0;
  std::string textureDump = "off";
  std::string game_source;

  bool operator==(const Settings&) const = default;
};

// The display modes as the file holds them, in the Display Mode row's order.
inline constexpr std::array<std::string_view, 3> kDisplayModeWords{"windowed", "borderless", "fullscreen"};

// The rows of the settings screen, one line each and in table order: the
// line is the row's RowId and its RowDef. A row whose two options stand for
// a bool field (option 0 false, 1 true) names that field and needs no
// conversion of its own; the rows with other options convert in
// settings.cpp, and the four action rows hold no setting.
#define SETTINGS_ROWS(ROW) \
/*    RowId                label                optionCount  isToggle  groupHeading          flag                           description */ \
  ROW(RowResolution,       "Resolution",        5,           false,    "Display",            nullptr,                       "Sets the render height; width follows the aspect ratio") \
  ROW(RowDisplayMode,      "Display Mode",      3,           false,    nullptr,              nullptr,                       "Windowed, borderless fullscreen, or exclusive fullscreen") \
  ROW(RowMsaa,             "MSAA",              4,           false,    "Image Quality",      nullptr,                       "Smooths polygon edges, up to SDL_GPU's 8x") \
  ROW(RowSmaa,             "SMAA",              2,           true,     nullptr,              &Settings::smaa,               "Applies SMAA Ultra post-process anti-aliasing after MSAA") \
  ROW(RowSharpening,       "Sharpening",        4,           false,    nullptr,              nullptr,                       "Sharpens the picture with AMD FidelityFX CAS") \
  ROW(RowAmbientOcclusion, "Ambient Occlusion", 2,           true,     nullptr,              &Settings::ambientOcclusion,   "Darkens creases and contact areas; Off leaves original look") \
  ROW(RowLighting,         "Lighting",          2,           false,    nullptr,              &Settings::lighting,           "Lights characters and stages per pixel; changes Xbox look") \
  ROW(RowAspectRatio,      "Aspect Ratio",      5,           false,    nullptr,              nullptr,                       "Widescreen widens the camera; 16:9 menus keep their shape") \
  ROW(RowFrameRate,        "Frame Rate",        4,           false,    nullptr,              nullptr,                       "Presenter frame interpolation; 60 keeps original pacing, netplay-safe") \
  ROW(RowOutput,           "Output",            2,           false,    "Sound",              &Settings::surround,           "5.1 plays the game's native surround mix") \
  ROW(RowHitVoices,        "Hit Voices",        4,           false,    "Morvane Hit Voices", nullptr,                       "Imported Morvane hit grunts and KO voices; offline only") \
  ROW(RowIntroMovies,      "Intro Movies",      2,           false,    "Experience",         &Settings::skipIntro,          "Skip jumps straight to the title screen at boot") \
  ROW(RowUnlocks,          "Unlocks",           2,           false,    nullptr,              nullptr,                       "Earn offers profile-earned items; Everything never saves") \
  ROW(RowCpuCostumes,      "CPU Costumes",      2,           false,    nullptr,              &Settings::randomCpuCostumes,  "Random dresses CPU opponents in any unlocked costume") \
  ROW(RowFreeCamera,       "Free Camera",       2,           true,     "Tools",              &Settings::freeCamera,         "In game, press F1 or click the right stick to fly") \
  ROW(RowDedicationCard,   "Dedication Card",   2,           false,    nullptr,              nullptr,                       "Shows a memorial card before the staff roll") \
  ROW(RowTextureDump,      "Texture Dump",      3,           false,    nullptr,              nullptr,                       "Writes textures once to textures/dumps for editing") \
  ROW(RowKeyboardPlayer,   "Keyboard Player",   4,           false,    "Controls",           nullptr,                       "Which player port the keyboard controls when a controller is also plugged in") \
  ROW(RowReleaseCheck,     "Release Check",     1,           false,    "Release Updates",    nullptr,                       "Checks GitHub for a newer release and installs it") \
  ROW(RowCheckAtStartup,   "Check at Startup",  2,           true,     nullptr,              &Settings::checkUpdates,       "Looks for a newer release when the launcher opens") \
  ROW(RowDisc,             "Disc 2 ISO",        1,           false,    nullptr,              nullptr,                       "") \
  ROW(RowBuildGame,        "Build Game",        1,           false,    nullptr,              nullptr,                       "Builds the game from your Disc 2 ISO (~10 minutes)") \
  ROW(RowStartGame,        "Start Game",        1,           false,    nullptr,              nullptr,                       "Saves settings and launches the game (F5 or Start)") \
  ROW(RowAddToSteam,       "Add to Steam",      1,           false,    nullptr,              nullptr,                       "Puts the game in Steam's library with its artwork, for this account")

#define SETTINGS_ROW_ID(id, ...) id,
#define SETTINGS_ROW_ONE(...) +1
enum RowId : int32_t { SETTINGS_ROWS(SETTINGS_ROW_ID) };
inline constexpr int32_t kRowCount = 0 SETTINGS_ROWS(SETTINGS_ROW_ONE);
#undef SETTINGS_ROW_ID
#undef SETTINGS_ROW_ONE

struct RowDef {
  const char* label;
  int32_t optionCount;
  bool isToggle;
  const char* groupHeading;  // nullptr inside a group
  const char* description;
  bool Settings::* flag;     // the field options 0 and 1 stand for; nullptr for other rows
};

extern const std::array<RowDef, kRowCount> kRows;

// Checked access to the row table.
const RowDef& rowDef(int32_t id);
bool isActionRow(int32_t id);

using RowArray = std::array<int32_t, kRowCount>;

// The primary display's current mode, when one could be read.
struct DisplaySize {
  int32_t w = 0;
  int32_t h = 0;
  bool valid = false;
};

// Index of the largest resolution height not above h; 0 below 480.
int32_t heightIndex(int32_t h);

// Settings to option indices; `defaults` follows the display height.
void fillRowValues(const Settings& s, int32_t displayHeight, RowArray& values, RowArray& defaults);

// Option indices back into the record at exit. `display` is the primary
// display's mode, used for the wide "21:9" option.
void storeRowValues(const RowArray& values, const std::string& discPath, int32_t exitStatus,
                    int32_t startupAspectIndex, const std::string& snapshotScreen,
                    const DisplaySize& display, Settings& s);

// Text shown for option `index` of row `id`. All option texts are short.
std::string rowValueText(int32_t id, int32_t index);
