// The row table of the settings screen, every row's options, and the two
// conversions between the Settings record and the rows' option indices: once
// from the record at start-up, once back into it at exit. The display's mode
// for the wide aspect option comes in from the caller, so nothing here needs
// SDL. Drawing and navigation only ever see the indices.
#include "settings/settings.h"

#include <cassert>
#include <charconv>
#include <string_view>

//   label                optionCount  isToggle  groupHeading          description                                                                      RowId
constexpr std::array<RowDef, kRowCount> kRows{{
    {"Resolution",        5,           false,    "Display",            "Sets the render height; width follows the aspect ratio"},                       // RowResolution
    {"Display Mode",      3,           false,    nullptr,              "Windowed, borderless fullscreen, or exclusive fullscreen"},                     // RowDisplayMode
    {"MSAA",              4,           false,    "Image Quality",      "Smooths polygon edges, up to SDL_GPU's 8x"},                                    // RowMsaa
    {"SMAA",              2,           true,     nullptr,              "Applies SMAA Ultra post-process anti-aliasing after MSAA"},                     // RowSmaa
    {"Sharpening",        4,           false,    nullptr,              "Sharpens the picture with AMD FidelityFX CAS"},                                 // RowSharpening
    {"Ambient Occlusion", 2,           true,     nullptr,              "Darkens creases and contact areas; Off leaves original look"},                  // RowAmbientOcclusion
    {"Lighting",          2,           false,    nullptr,              "Lights characters and stages per pixel; changes Xbox look"},                    // RowLighting
    {"Aspect Ratio",      5,           false,    nullptr,              "Widescreen widens the camera; 16:9 menus keep their shape"},                    // RowAspectRatio
    {"Frame Rate",        4,           false,    nullptr,              "Presenter frame interpolation; 60 keeps original pacing, netplay-safe"},        // RowFrameRate
    {"Output",            2,           false,    "Sound",              "5.1 plays the game's native surround mix"},                                     // RowOutput
    {"Hit Voices",        4,           false,    "Morvane Hit Voices", "Imported Morvane hit grunts and KO voices; offline only"},                      // RowHitVoices
    {"Intro Movies",      2,           false,    "Experience",         "Skip jumps straight to the title screen at boot"},                              // RowIntroMovies
    {"Unlocks",           2,           false,    nullptr,              "Earn offers profile-earned items; Everything never saves"},                     // RowUnlocks
    {"CPU Costumes",      2,           false,    nullptr,              "Random dresses CPU opponents in any unlocked costume"},                         // RowCpuCostumes
    {"Free Camera",       2,           true,     "Tools",              "In game, press F1 or click the right stick to fly"},                            // RowFreeCamera
    {"Dedication Card",   2,           false,    nullptr,              "Shows a memorial card before the staff roll"},                                  // RowDedicationCard
    {"Texture Dump",      3,           false,    nullptr,              "Writes textures once to textures/dumps for editing"},                           // RowTextureDump
    {"Keyboard Player",   4,           false,    "Controls",           "Which player port the keyboard controls when a controller is also plugged in"}, // RowKeyboardPlayer
    {"Release Check",     1,           false,    "Release Updates",    "Checks GitHub for a newer release and installs it"},                            // RowReleaseCheck
    {"Check at Startup",  2,           true,     nullptr,              "Looks for a newer release when the launcher opens"},                            // RowCheckAtStartup
    {"Disc 2 ISO",        1,           false,    nullptr,              ""},                                                                             // RowDisc
    {"Build Game",        1,           false,    nullptr,              "Builds the game from your Disc 2 ISO (~10 minutes)"},                           // RowBuildGame
    {"Start Game",        1,           false,    nullptr,              "Saves settings and launches the game (F5 or Start)"},                           // RowStartGame
}};
static_assert(kRows.back().label != nullptr, "one RowDef per RowId");

namespace {

// Numeric options, ascending; the conversions and the shown texts share them.
constexpr std::array<int32_t, 5> kHeights{480, 720, 1080, 1440, 2160};  // lines
constexpr std::array<int32_t, 4> kMsaaCounts{1, 2, 4, 8};                // samples, 1 is "Off"
constexpr std::array<int32_t, 4> kFrameRates{60, 120, 180, 240};         // frames per second

// Text options: what the file holds beside what the screen shows.
struct TextOption {
  std::string_view file;
  std::string_view shown;
};
constexpr std::array<TextOption, 3> kDisplayModes{{{"windowed", "Windowed"}, {"borderless", "Borderless"}, {"fullscreen", "Fullscreen"}}};
constexpr std::array<TextOption, 4> kSharpenLevels{{{"off", "Off"}, {"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}};
constexpr std::array<TextOption, 5> kAspects{{{"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"21:9", "21:9"}, {"32:9", "32:9"}}};
constexpr std::array<TextOption, 4> kHitVoices{{{"", "Off"}, {"quiet", "Quiet"}, {"normal", "Normal"}, {"loud", "Loud"}}};
constexpr std::array<TextOption, 3> kTextureDumps{{{"off", "Off"}, {"png", "PNG"}, {"dds", "DDS"}}};

// Shown texts of the two-option rows that are not plain Off/On switches.
constexpr std::array<std::string_view, 2> kLightingTexts{"Original", "Per-pixel"};
constexpr std::array<std::string_view, 2> kOutputTexts{"Stereo", "5.1"};
constexpr std::array<std::string_view, 2> kIntroTexts{"Play", "Skip"};
constexpr std::array<std::string_view, 2> kUnlockTexts{"Everything", "Earn"};  // 0 is unlockAll
constexpr std::array<std::string_view, 2> kCostumeTexts{"Default", "Random"};
constexpr std::array<std::string_view, 2> kCardTexts{"Show", "Hide"};          // 0 is dedicationCard
constexpr std::array<std::string_view, 4> kPortTexts{"P1", "P2", "P3", "P4"};

constexpr int32_t kAspectWide = 3;          // the "21:9" option, derived from the display
constexpr std::string_view kWideFallback = "64:27";

// An option table entry with the index held inside the table, so a stray
// index can never read past it.
template <typename T, size_t N>
const T& optionAt(const std::array<T, N>& table, int32_t index) {
  if (index < 0) return table.front();
  if (static_cast<size_t>(index) >= N) return table.back();
  return table[static_cast<size_t>(index)];
}

// Index of the largest entry not above v; 0 when v is below them all.
template <size_t N>
int32_t largestNotAbove(const std::array<int32_t, N>& table, int32_t v) {
  int32_t found = 0;
  for (size_t i = 0; i < N; ++i)
    if (table[i] <= v) found = static_cast<int32_t>(i);
  return found;
}

template <size_t N>
int32_t fileIndex(const std::array<TextOption, N>& table, std::string_view text, int32_t notFound) {
  for (size_t i = 0; i < N; ++i)
    if (table[i].file == text) return static_cast<int32_t>(i);
  return notFound;
}

// A number followed by a unit, e.g. "1080p" or "240 fps"; always fits the
// string's own small buffer.
std::string numberText(int32_t n, std::string_view unit) {
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  std::string text(buffer, end);
  text += unit;
  return text;
}

// The text shown for an option; empty for an index past the row's options,
// which the drawing never asks for.
template <typename T, size_t N>
bool inside(const std::array<T, N>& table, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < table.size();
}
template <size_t N>
std::string shownText(const std::array<TextOption, N>& table, int32_t index) {
  return inside(table, index) ? std::string(table[index].shown) : std::string();
}
template <size_t N>
std::string shownText(const std::array<std::string_view, N>& table, int32_t index) {
  return inside(table, index) ? std::string(table[index]) : std::string();
}

// The text that stands for "21:9": the display's own width and height when it
// is wider than 16:9 and narrower than 3:1, else the nominal 64:27.
std::string wideAspectText(const DisplaySize& display) {
  const int64_t w = display.w, h = display.h;
  if (!display.valid || !(9 * w > 16 * h && w < 3 * h)) return std::string(kWideFallback);
  std::string text = numberText(display.w, ":");
  text += numberText(display.h, "");
  return text;
}

// The option every row stands at for a record; 0 for the action rows.
void rowOptions(const Settings& s, RowArray& values) {
  values.fill(0);
  values[RowResolution] = heightIndex(s.height);
  values[RowDisplayMode] = s.displayMode == "windowed" ? 0 : s.displayMode == "fullscreen" ? 2 : 1;
  values[RowMsaa] = largestNotAbove(kMsaaCounts, s.msaa > 0 ? s.msaa : 1);
  values[RowSmaa] = s.smaa ? 1 : 0;
  values[RowSharpening] = fileIndex(kSharpenLevels, s.sharpen, 0);
  values[RowAmbientOcclusion] = s.ambientOcclusion ? 1 : 0;
  values[RowLighting] = s.lighting ? 1 : 0;
  // Any aspect text the table does not name (3440:1440, 64:27) is the wide one.
  values[RowAspectRatio] = fileIndex(kAspects, s.screen, kAspectWide);
  values[RowFrameRate] = 0;
  for (size_t i = 0; i < kFrameRates.size(); ++i)
    if (kFrameRates[i] == s.fps) values[RowFrameRate] = static_cast<int32_t>(i);
  values[RowOutput] = s.surround ? 1 : 0;
  values[RowHitVoices] = !s.hitVoices ? 0 : s.hitVoiceVolume == "quiet" ? 1 : s.hitVoiceVolume == "loud" ? 3 : 2;
  values[RowIntroMovies] = s.skipIntro ? 1 : 0;
  values[RowUnlocks] = s.unlockAll ? 0 : 1;
  values[RowCpuCostumes] = s.randomCpuCostumes ? 1 : 0;
  values[RowFreeCamera] = s.freeCamera ? 1 : 0;
  values[RowDedicationCard] = s.dedicationCard ? 0 : 1;
  values[RowTextureDump] = fileIndex(kTextureDumps, s.textureDump, 0);
  values[RowKeyboardPlayer] = s.keyboardPort & 3;
  values[RowCheckAtStartup] = s.checkUpdates ? 1 : 0;
}

}  // namespace

const RowDef& rowDef(int32_t id) {
  assert(id >= 0 && id < kRowCount && "row id outside the row table");
  return optionAt(kRows, id);
}

bool isActionRow(int32_t id) {
  return id == RowReleaseCheck || id == RowDisc || id == RowBuildGame || id == RowStartGame;
}

int32_t heightIndex(int32_t h) { return largestNotAbove(kHeights, h); }

void fillRowValues(const Settings& s, int32_t displayHeight, RowArray& values, RowArray& defaults) {
  rowOptions(s, values);
  // The options a fresh record stands for, but for the resolution, which
  // follows the display.
  rowOptions(Settings{}, defaults);
  defaults[RowResolution] = heightIndex(displayHeight);
}

void storeRowValues(const RowArray& values, const std::string& discPath, int32_t exitStatus,
                    int32_t startupAspectIndex, const std::string& snapshotScreen,
                    const DisplaySize& display, Settings& s) {
  s.height = optionAt(kHeights, values[RowResolution]);
  s.displayMode = optionAt(kDisplayModes, values[RowDisplayMode]).file;
  s.msaa = optionAt(kMsaaCounts, values[RowMsaa]);
  s.smaa = values[RowSmaa] != 0;
  s.sharpen = optionAt(kSharpenLevels, values[RowSharpening]).file;
  s.ambientOcclusion = values[RowAmbientOcclusion] != 0;
  s.lighting = values[RowLighting] != 0;

  const int32_t aspect = values[RowAspectRatio];
  s.screen = aspect == kAspectWide ? wideAspectText(display) : std::string(optionAt(kAspects, aspect).file);

  s.surround = values[RowOutput] != 0;
  s.hitVoices = values[RowHitVoices] != 0;
  // Off keeps the volume it had, so turning the voices back on restores it.
  if (values[RowHitVoices] > 0) s.hitVoiceVolume = optionAt(kHitVoices, values[RowHitVoices]).file;

  s.fps = optionAt(kFrameRates, values[RowFrameRate]);
  s.skipIntro = values[RowIntroMovies] != 0;
  s.checkUpdates = values[RowCheckAtStartup] != 0;
  s.unlockAll = values[RowUnlocks] == 0;
  s.randomCpuCostumes = values[RowCpuCostumes] != 0;
  s.freeCamera = values[RowFreeCamera] != 0;
  s.dedicationCard = values[RowDedicationCard] == 0;
  s.textureDump = optionAt(kTextureDumps, values[RowTextureDump]).file;
  s.keyboardPort = values[RowKeyboardPlayer] & 3;

  s.game_source = discPath;

  // A quit that left the aspect row alone keeps the text exactly as loaded,
  // even one no option names; Play writes what the display gives now.
  if (exitStatus != 0 && aspect == startupAspectIndex) s.screen = snapshotScreen;
}

std::string rowValueText(int32_t id, int32_t index) {
  switch (id) {
    case RowResolution:     return inside(kHeights, index) ? numberText(kHeights[index], "p") : std::string();
    case RowMsaa:
      if (!inside(kMsaaCounts, index)) return {};
      return kMsaaCounts[index] == 1 ? std::string("Off") : numberText(kMsaaCounts[index], "x");
    case RowFrameRate:      return inside(kFrameRates, index) ? numberText(kFrameRates[index], " fps") : std::string();
    case RowDisplayMode:    return shownText(kDisplayModes, index);
    case RowSharpening:     return shownText(kSharpenLevels, index);
    case RowLighting:       return shownText(kLightingTexts, index);
    case RowAspectRatio:    return shownText(kAspects, index);
    case RowOutput:         return shownText(kOutputTexts, index);
    case RowHitVoices:      return shownText(kHitVoices, index);
    case RowIntroMovies:    return shownText(kIntroTexts, index);
    case RowUnlocks:        return shownText(kUnlockTexts, index);
    case RowCpuCostumes:    return shownText(kCostumeTexts, index);
    case RowDedicationCard: return shownText(kCardTexts, index);
    case RowTextureDump:    return shownText(kTextureDumps, index);
    case RowKeyboardPlayer: return shownText(kPortTexts, index & 3);
    default:                return index != 0 ? "On" : "Off";  // switches and action rows
  }
}
