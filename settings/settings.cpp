// The row table of the settings screen (its lines are in settings.h), every
// row's options, and the two conversions between the Settings record and the
// rows' option indices: from the record at start-up, back into it at exit.
// The display's mode for the wide aspect option comes in from the caller, so
// nothing here needs SDL. Drawing and navigation only ever see the indices.
#include "settings/settings.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <string_view>

#define SETTINGS_ROW_DEF(id, label, optionCount, isToggle, groupHeading, flag, description) \
  RowDef{label, optionCount, isToggle, groupHeading, description, flag},
constexpr std::array<RowDef, kRowCount> kRows{{SETTINGS_ROWS(SETTINGS_ROW_DEF)}};
#undef SETTINGS_ROW_DEF
static_assert(std::ranges::all_of(kRows, [](const RowDef& r) { return !r.isToggle || r.flag; }),
              "a switch row names its bool field");
static_assert(std::ranges::all_of(kRows, [](const RowDef& r) { return !r.flag || r.optionCount == 2; }),
              "a row that stands for a bool field has two options");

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
constexpr std::array<TextOption, 3> kDisplayModes{{{kDisplayModeWords[0], "Windowed"}, {kDisplayModeWords[1], "Borderless"}, {kDisplayModeWords[2], "Fullscreen"}}};
constexpr std::array<TextOption, 4> kSharpenLevels{{{"off", "Off"}, {"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}};
constexpr std::array<TextOption, 5> kAspects{{{"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"21:9", "21:9"}, {"32:9", "32:9"}}};
constexpr std::array<TextOption, 4> kHitVoices{{{"", "Off"}, {"quiet", "Quiet"}, {"normal", "Normal"}, {"loud", "Loud"}}};
constexpr std::array<TextOption, 3> kTextureDumps{{{"off", "Off"}, {"png", "PNG"}, {"dds", "DDS"}}};

// Shown texts of the rows whose two options stand for a bool field but read
// other than Off and On.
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
  for (int32_t id = 0; id < kRowCount; ++id)
    if (kRows[id].flag) values[id] = s.*kRows[id].flag ? 1 : 0;
  values[RowResolution] = heightIndex(s.height);
  values[RowDisplayMode] = fileIndex(kDisplayModes, s.displayMode, 1);  // any other text is borderless
  values[RowMsaa] = largestNotAbove(kMsaaCounts, s.msaa > 0 ? s.msaa : 1);
  values[RowSharpening] = fileIndex(kSharpenLevels, s.sharpen, 0);
  // Any aspect text the table does not name (3440:1440, 64:27) is the wide one.
  values[RowAspectRatio] = fileIndex(kAspects, s.screen, kAspectWide);
  values[RowFrameRate] = 0;
  for (size_t i = 0; i < kFrameRates.size(); ++i)
    if (kFrameRates[i] == s.fps) values[RowFrameRate] = static_cast<int32_t>(i);
  values[RowHitVoices] = !s.hitVoices ? 0 : s.hitVoiceVolume == "quiet" ? 1 : s.hitVoiceVolume == "loud" ? 3 : 2;
  values[RowUnlocks] = s.unlockAll ? 0 : 1;
  values[RowDedicationCard] = s.dedicationCard ? 0 : 1;
  values[RowTextureDump] = fileIndex(kTextureDumps, s.textureDump, 0);
  values[RowKeyboardPlayer] = s.keyboardPort & 3;
}

}  // namespace

const RowDef& rowDef(int32_t id) {
  assert(id >= 0 && id < kRowCount && "row id outside the row table");
  return optionAt(kRows, id);
}

bool isActionRow(int32_t id) {
  return id == RowReleaseCheck || id == RowDisc || id == RowBuildGame || id == RowStartGame || id == RowAddToSteam;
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
  for (int32_t id = 0; id < kRowCount; ++id)
    if (kRows[id].flag) s.*kRows[id].flag = values[id] != 0;
  s.height = optionAt(kHeights, values[RowResolution]);
  s.displayMode = optionAt(kDisplayModes, values[RowDisplayMode]).file;
  s.msaa = optionAt(kMsaaCounts, values[RowMsaa]);
  s.sharpen = optionAt(kSharpenLevels, values[RowSharpening]).file;

  const int32_t aspect = values[RowAspectRatio];
  s.screen = aspect == kAspectWide ? wideAspectText(display) : std::string(optionAt(kAspects, aspect).file);

  s.hitVoices = values[RowHitVoices] != 0;
  // Off keeps the volume it had, so turning the voices back on restores it.
  if (values[RowHitVoices] > 0) s.hitVoiceVolume = optionAt(kHitVoices, values[RowHitVoices]).file;

  s.fps = optionAt(kFrameRates, values[RowFrameRate]);
  s.unlockAll = values[RowUnlocks] == 0;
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
