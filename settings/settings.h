// The typed settings record, the 23 rows of the settings screen with their
// options and defaults, and the conversions between the record and the rows'
// option indices. Plain data and pure functions: nothing here touches SDL, so
// the settings code is tested without a window. The file format is in
// settings_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Rows of the settings screen, in table order. The four action rows hold no
// setting; every other row is a value row.
enum RowId : int32_t {
  RowResolution,        // 0
  RowDisplayMode,       // 1
  RowMsaa,              // 2
  RowSmaa,              // 3
  RowSharpening,        // 4
  RowAmbientOcclusion,  // 5
  RowLighting,          // 6
  RowAspectRatio,       // 7
  RowFrameRate,         // 8
  RowOutput,            // 9
  RowHitVoices,         // 10
  RowIntroMovies,       // 11
  RowUnlocks,           // 12
  RowCpuCostumes,       // 13
  RowFreeCamera,        // 14
  RowDedicationCard,    // 15
  RowTextureDump,       // 16
  RowKeyboardPlayer,    // 17
  RowReleaseCheck,      // 18, action
  RowCheckAtStartup,    // 19
  RowDisc,              // 20, action ("Disc 2 ISO")
  RowBuildGame,         // 21, action
  RowStartGame,         // 22, action
};
inline constexpr int32_t kRowCount = RowStartGame + 1;

struct RowDef {
  const char* label;
  int32_t optionCount;
  bool isToggle;
  const char* groupHeading;  // nullptr inside a group
  const char* description;
};

extern const std::array<RowDef, kRowCount> kRows;

// Checked access to the row table.
const RowDef& rowDef(int32_t id);
bool isActionRow(int32_t id);

using RowArray = std::array<int32_t, kRowCount>;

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
