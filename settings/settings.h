// The typed settings record, the rows of the settings screen with their
// options and defaults, and the conversions between the record and the rows'
// option indices. Plain data and pure functions: nothing here touches SDL, so
// the settings code is tested without a window. The file's keys are in
// settings_keys.h, its format in settings_file.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// What an option stands for in the record: a word, a number or a flag.
struct OptionValue {
  enum Type : uint8_t { None, Word, Number, Flag };
  Type type = None;
  const char* word = nullptr;
  int32_t number = 0;
  bool flag = false;
  constexpr OptionValue() = default;
  constexpr OptionValue(const char* w) : type(Word), word(w) {}
  constexpr OptionValue(int32_t n) : type(Number), number(n) {}
  constexpr OptionValue(bool f) : type(Flag), flag(f) {}
  constexpr bool operator==(const OptionValue& o) const {
    return type == o.type && number == o.number && flag == o.flag &&
           std::string_view(word ? word : "") == std::string_view(o.word ? o.word : "");
  }
};
// No value: an action row's default and field, and an option whose value
// its row works out in settings.cpp.
inline constexpr OptionValue kNone{};

// One option of a row: the text the screen shows for it, and its value.
struct RowOption {
  const char* shown = nullptr;
  OptionValue value;
};

// The rows of the settings screen, one line each and in table order: the
// row's RowId; how it looks (its label, whether it is an On/Off switch, the
// heading that opens a group above it, its help text); the record field its
// options stand for and the value of its default option; then its options,
// each the text shown for it and the value it stands for. The record's
// initial values, both conversions, the shown texts and the default options
// all come from these lines; a line whose default is none of its options, or
// whose option has no text, fails the build. The four rows that work their
// value out instead are settings.cpp's kWorkedOut, and the four action rows
// have no field and no options.
#define SETTINGS_ROWS(ROW) \
/*    RowId                label                switch  groupHeading          field                          default       description                                                                      options: shown text and value */ \
  ROW(RowResolution,       "Resolution",        false,  "Display",            &Settings::height,             kNone,        "Sets the render height; width follows the aspect ratio",                        {"480p", 480}, {"720p", 720}, {"1080p", 1080}, {"1440p", 1440}, {"2160p", 2160}) \
  ROW(RowDisplayMode,      "Display Mode",      false,  nullptr,              &Settings::displayMode,        "borderless", "Windowed, borderless fullscreen, or exclusive fullscreen",                      {"Windowed", "windowed"}, {"Borderless", "borderless"}, {"Fullscreen", "fullscreen"}) \
  ROW(RowMsaa,             "MSAA",              false,  "Image Quality",      &Settings::msaa,               8,            "Smooths polygon edges, up to SDL_GPU's 8x",                                     {"Off", 1}, {"2x", 2}, {"4x", 4}, {"8x", 8}) \
  ROW(RowSmaa,             "SMAA",              true,   nullptr,              &Settings::smaa,               true,         "Applies SMAA Ultra post-process anti-aliasing after MSAA",                      {"Off", false}, {"On", true}) \
  ROW(RowSharpening,       "Sharpening",        false,  nullptr,              &Settings::sharpen,            "off",        "Sharpens the picture with AMD FidelityFX CAS",                                  {"Off", "off"}, {"Low", "low"}, {"Medium", "medium"}, {"High", "high"}) \
  ROW(RowAmbientOcclusion, "Ambient Occlusion", true,   nullptr,              &Settings::ambientOcclusion,   false,        "Darkens creases and contact areas; Off leaves original look",                   {"Off", false}, {"On", true}) \
  ROW(RowLighting,         "Lighting",          false,  nullptr,              &Settings::lighting,           false,        "Lights characters and stages per pixel; changes Xbox look",                     {"Original", false}, {"Per-pixel", true}) \
  ROW(RowAspectRatio,      "Aspect Ratio",      false,  nullptr,              &Settings::screen,             "16:9",       "Widescreen widens the camera; 16:9 menus keep their shape",                     {"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"21:9", "21:9"}, {"32:9", "32:9"}) \
  ROW(RowFrameRate,        "Frame Rate",        false,  nullptr,              &Settings::fps,                60,           "Presenter frame interpolation; 60 keeps original pacing, netplay-safe",         {"60 fps", 60}, {"120 fps", 120}, {"180 fps", 180}, {"240 fps", 240}) \
  ROW(RowOutput,           "Output",            false,  "Sound",              &Settings::surround,           false,        "5.1 plays the game's native surround mix",                                      {"Stereo", false}, {"5.1", true}) \
  ROW(RowHitVoices,        "Hit Voices",        false,  "Morvane Hit Voices", &Settings::hitVoiceVolume,     "normal",     "Imported Morvane hit grunts and KO voices; offline only",                       {"Off", kNone}, {"Quiet", "quiet"}, {"Normal", "normal"}, {"Loud", "loud"}) \
  ROW(RowIntroMovies,      "Intro Movies",      false,  "Experience",         &Settings::skipIntro,          false,        "Skip jumps straight to the title screen at boot",                               {"Play", false}, {"Skip", true}) \
  ROW(RowUnlocks,          "Unlocks",           false,  nullptr,              &Settings::unlockAll,          true,         "Earn offers profile-earned items; Everything never saves",                      {"Everything", true}, {"Earn", false}) \
  ROW(RowCpuCostumes,      "CPU Costumes",      false,  nullptr,              &Settings::randomCpuCostumes,  false,        "Random dresses CPU opponents in any unlocked costume",                          {"Default", false}, {"Random", true}) \
  ROW(RowFreeCamera,       "Free Camera",       true,   "Tools",              &Settings::freeCamera,         false,        "In game, press F1 or click the right stick to fly",                             {"Off", false}, {"On", true}) \
  ROW(RowDedicationCard,   "Dedication Card",   false,  nullptr,              &Settings::dedicationCard,     true,         "Shows a memorial card before the staff roll",                                   {"Show", true}, {"Hide", false}) \
  ROW(RowTextureDump,      "Texture Dump",      false,  nullptr,              &Settings::textureDump,        "off",        "Writes textures once to textures/dumps for editing",                            {"Off", "off"}, {"PNG", "png"}, {"DDS", "dds"}) \
  ROW(RowKeyboardPlayer,   "Keyboard Player",   false,  "Controls",           &Settings::keyboardPort,       0,            "Which player port the keyboard controls when a controller is also plugged in",  {"P1", 0}, {"P2", 1}, {"P3", 2}, {"P4", 3}) \
  ROW(RowReleaseCheck,     "Release Check",     false,  "Release Updates",    kNoField,                      kNone,        "Checks GitHub for a newer release and installs it") \
  ROW(RowCheckAtStartup,   "Check at Startup",  true,   nullptr,              &Settings::checkUpdates,       true,         "Looks for a newer release when the launcher opens",                             {"Off", false}, {"On", true}) \
  ROW(RowDisc,             "Disc 2 ISO",        false,  nullptr,              kNoField,                      kNone,        "") \
  ROW(RowBuildGame,        "Build Game",        false,  nullptr,              kNoField,                      kNone,        "Builds the game from your Disc 2 ISO (~10 minutes)") \
  ROW(RowStartGame,        "Start Game",        false,  nullptr,              kNoField,                      kNone,        "Saves settings and launches the game (F5 or Start)")

#define SETTINGS_ROW_ID(id, ...) id,
#define SETTINGS_ROW_ONE(...) +1
enum RowId : int32_t { SETTINGS_ROWS(SETTINGS_ROW_ID) };
inline constexpr int32_t kRowCount = 0 SETTINGS_ROWS(SETTINGS_ROW_ONE);
#undef SETTINGS_ROW_ID
#undef SETTINGS_ROW_ONE

// The value of each row's default option, from its line, for the record's
// initialisers below (the lines themselves name the record's fields, so the
// table of rows comes after it).
#define SETTINGS_ROW_DEFAULT(id, label, isToggle, groupHeading, field, byDefault, ...) OptionValue(byDefault),
inline constexpr std::array<OptionValue, kRowCount> kRowDefaults{{SETTINGS_ROWS(SETTINGS_ROW_DEFAULT)}};
#undef SETTINGS_ROW_DEFAULT

// Called only where a row's default is not of the type asked for: in the
// build, that call is the error.
void rowDefaultIsNotOfTheFieldsType();
consteval const char* defaultWord(RowId id) {
  if (kRowDefaults[id].type != OptionValue::Word) rowDefaultIsNotOfTheFieldsType();
  return kRowDefaults[id].word;
}
consteval int32_t defaultNumber(RowId id) {
  if (kRowDefaults[id].type != OptionValue::Number) rowDefaultIsNotOfTheFieldsType();
  return kRowDefaults[id].number;
}
consteval bool defaultFlag(RowId id) {
  if (kRowDefaults[id].type != OptionValue::Flag) rowDefaultIsNotOfTheFieldsType();
  return kRowDefaults[id].flag;
}

// The defaults are this record's initialisers, and nowhere else: a field
// that a row stands for starts at the value of the row's default option, the
// file reader starts from a fresh record, and a fresh record stands at every
// row's default option.
struct Settings {
  int32_t height = 0;  // 0 stands for the display's height, which start-up puts in its place
  std::string displayMode = defaultWord(RowDisplayMode);
  int32_t msaa = defaultNumber(RowMsaa);
  bool smaa = defaultFlag(RowSmaa);
  std::string sharpen = defaultWord(RowSharpening);
  bool ambientOcclusion = defaultFlag(RowAmbientOcclusion);
  bool lighting = defaultFlag(RowLighting);
  std::string screen = defaultWord(RowAspectRatio);
  int32_t fps = defaultNumber(RowFrameRate);
  bool surround = defaultFlag(RowOutput);
  bool hitVoices = true;  // the Hit Voices row's default is a volume, so the voices are on
  std::string hitVoiceVolume = defaultWord(RowHitVoices);
  bool skipIntro = defaultFlag(RowIntroMovies);
  bool checkUpdates = defaultFlag(RowCheckAtStartup);
  bool unlockAll = defaultFlag(RowUnlocks);
  bool randomCpuCostumes = defaultFlag(RowCpuCostumes);
  bool freeCamera = defaultFlag(RowFreeCamera);
  bool dedicationCard = defaultFlag(RowDedicationCard);
  int32_t keyboardPort = defaultNumber(RowKeyboardPlayer);
  std::string textureDump = defaultWord(RowTextureDump);
  std::string game_source;

  bool operator==(const Settings&) const = default;
};

// One field of the record, of any of its three types; the others are null.
struct SettingField {
  int32_t Settings::* number = nullptr;
  bool Settings::* flag = nullptr;
  std::string Settings::* text = nullptr;
  constexpr SettingField() = default;
  constexpr SettingField(int32_t Settings::* field) : number(field) {}
  constexpr SettingField(bool Settings::* field) : flag(field) {}
  constexpr SettingField(std::string Settings::* field) : text(field) {}
  constexpr bool operator==(const SettingField&) const = default;
  constexpr explicit operator bool() const { return number || flag || text; }
  // The type of value the field holds.
  constexpr OptionValue::Type type() const {
    return number ? OptionValue::Number : flag ? OptionValue::Flag : text ? OptionValue::Word : OptionValue::None;
  }
};
inline constexpr SettingField kNoField{};

inline constexpr size_t kMaxOptions = 8;  // more would not fit a row's chip strip

// Each call stands where a row's line breaks a rule of the table; in the
// build, the call is the error, and the row it names is the one to mend.
void aValueRowListsNoOptions();
void anOptionHasNoShownText();
void anOptionIsNotOfItsFieldsType();
void twoOptionsOfARowStandForOneValue();
void theDefaultIsNoneOfTheRowsOptions();
void aSwitchOrFlagRowHasOtherThanTwoOptions();
void aSwitchRowStandsForNoFlag();
void anActionRowHasOptionsOrADefault();
void aRowHasMoreThanMaxOptions();

struct RowDef {
  const char* label;
  bool isToggle;
  const char* groupHeading;  // nullptr inside a group
  const char* description;
  SettingField field;        // what the options stand for; none for an action row
  std::array<RowOption, kMaxOptions> options{};
  int32_t optionCount = 1;   // an action row stands at its one option, 0, which has no text
  int32_t defaultOption = 0; // where Reset Defaults puts the row; -1: worked out (the display's resolution)

  constexpr RowDef(const char* label_, bool isToggle_, const char* groupHeading_, SettingField field_,
                   OptionValue byDefault, const char* description_, std::initializer_list<RowOption> list)
      : label(label_), isToggle(isToggle_), groupHeading(groupHeading_), description(description_), field(field_) {
    if (list.size() > kMaxOptions) aRowHasMoreThanMaxOptions();
    if (!field) {
      if (list.size() != 0 || byDefault.type != OptionValue::None) anActionRowHasOptionsOrADefault();
      return;
    }
    if (list.size() == 0) aValueRowListsNoOptions();
    optionCount = 0;
    for (const RowOption& option : list) {
      if (!option.shown || !*option.shown) anOptionHasNoShownText();
      if (option.value.type != field.type() && option.value.type != OptionValue::None) anOptionIsNotOfItsFieldsType();
      for (int32_t i = 0; i < optionCount; ++i)
        if (option.value.type != OptionValue::None && options[static_cast<size_t>(i)].value == option.value)
          twoOptionsOfARowStandForOneValue();
      options[static_cast<size_t>(optionCount++)] = option;
    }
    if ((isToggle || field.flag) && optionCount != 2) aSwitchOrFlagRowHasOtherThanTwoOptions();
    if (isToggle && !field.flag) aSwitchRowStandsForNoFlag();
    defaultOption = -1;
    if (byDefault.type == OptionValue::None) return;  // worked out in settings.cpp
    for (int32_t i = 0; i < optionCount; ++i)
      if (options[static_cast<size_t>(i)].value == byDefault) defaultOption = i;
    if (defaultOption < 0) theDefaultIsNoneOfTheRowsOptions();
  }
};

#define SETTINGS_ROW_DEF(id, label, isToggle, groupHeading, field, byDefault, description, ...) \
  RowDef{label, isToggle, groupHeading, field, byDefault, description, {__VA_ARGS__}},
inline constexpr std::array<RowDef, kRowCount> kRows{{SETTINGS_ROWS(SETTINGS_ROW_DEF)}};
#undef SETTINGS_ROW_DEF

// The row whose options stand for a field; nullptr when none does.
const RowDef* rowStandingFor(const SettingField& field);
// Whether some row's options are words that stand for the field. A plain
// answer, so that the build's checks ask it without comparing addresses,
// which a sanitized build cannot do in a constant.
constexpr bool rowOfWordsStandsFor(const SettingField& field) {
  for (const RowDef& row : kRows)
    if (row.field && row.field == field && row.options[0].value.type == OptionValue::Word) return true;
  return false;
}

// Checked access to the row table.
const RowDef& rowDef(int32_t id);
// A row that holds no setting but stands for a command.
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

// Text shown for option `index` of row `id`; empty for an index the row does
// not have. All option texts are short.
std::string rowValueText(int32_t id, int32_t index);
