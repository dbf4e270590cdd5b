// The settings model: the row table, every row's options and their texts, and
// both conversions between the Settings record and the rows' option indices,
// including the mapping of values that match no option and the aspect text.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "settings/settings.h"

namespace {

// Joins the row's option texts with "|" in index order, so one string pins their number, order and
// wording: MSAA gives "Off|2x|4x|8x". A command row has a single option with empty text, so it
// gives an empty string, the same as a row with no options; the isActionRow check in the next test
// tells these apart.
std::string optionTexts(int32_t row) {
  std::string joined;
  for (int32_t i = 0; i < rowDef(row).optionCount; ++i) joined += (i ? "|" : "") + rowValueText(row, i);
  return joined;
}

// Spells out the whole row table a second time, so a changed label, group or option order has to
// be made here as well. Option order matters beyond display, because the conversions between
// record and rows work with these indices.
TEST(RowTable, RowsOptionsAndTexts) {
  struct Case {
    int32_t row;
    const char* label;
    // Not the same as having two options: Lighting, Output and Intro Movies offer two choices and
    // are still not toggles. The toggle rows are the ones reading Off and On.
    bool toggle;
    const char* heading;  // nullptr inside a group
    // Empty for a command row, whose one option has no text.
    const char* options;
  };
  const Case cases[] = {
      {RowResolution, "Resolution", false, "Display", "480p|720p|1080p|1440p|2160p"},
      {RowDisplayMode, "Display Mode", false, nullptr, "Windowed|Borderless|Fullscreen"},
      {RowMsaa, "MSAA", false, "Image Quality", "Off|2x|4x|8x"},
      {RowSmaa, "SMAA", true, nullptr, "Off|On"},
      {RowSharpening, "Sharpening", false, nullptr, "Off|Low|Medium|High"},
      {RowAmbientOcclusion, "Ambient Occlusion", true, nullptr, "Off|On"},
      {RowLighting, "Lighting", false, nullptr, "Original|Per-pixel"},
      {RowAspectRatio, "Aspect Ratio", false, nullptr, "4:3|16:9|16:10|21:9|32:9"},
      {RowFrameRate, "Frame Rate", false, nullptr, "60 fps|120 fps|180 fps|240 fps"},
      {RowOutput, "Output", false, "Sound", "Stereo|5.1"},
      {RowHitVoices, "Hit Voices", false, "Morvane Hit Voices", "Off|Quiet|Normal|Loud"},
      {RowIntroMovies, "Intro Movies", false, "Experience", "Play|Skip"},
      {RowUnlocks, "Unlocks", false, nullptr, "Everything|Earn"},
      {RowCpuCostumes, "CPU Costumes", false, nullptr, "Default|Random"},
      {RowFreeCamera, "Free Camera", true, "Tools", "Off|On"},
      {RowDedicationCard, "Dedication Card", false, nullptr, "Show|Hide"},
      {RowTextureDump, "Texture Dump", false, nullptr, "Off|PNG|DDS"},
      {RowKeyboardPlayer, "Keyboard Player", false, "Controls", "P1|P2|P3|P4"},
      {RowReleaseCheck, "Release Check", false, "Release Updates", ""},
      {RowCheckAtStartup, "Check at Startup", true, nullptr, "Off|On"},
      {RowDisc, "Disc 2 ISO", false, nullptr, ""},
      {RowBuildGame, "Build Game", false, nullptr, ""},
      {RowStartGame, "Start Game", false, nullptr, ""},
  };
  // A row added to the table without a case here stops the test at once, before the loop compares
  // anything.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kRowCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RowDef& def = rowDef(c.row);
    EXPECT_STREQ(def.label, c.label);
    EXPECT_EQ(def.isToggle, c.toggle);
    if (c.heading) {
      EXPECT_STREQ(def.groupHeading, c.heading);
    } else {
      EXPECT_EQ(def.groupHeading, nullptr);
    }
    EXPECT_EQ(optionTexts(c.row), c.options);
    // The description may be empty, as it is for the disc row below, but never null.
    EXPECT_NE(def.description, nullptr);
    // Having exactly one option is what marks a row as a command. The count is one and not zero,
    // so index 0 stays valid for a command row and the range checks on filled arrays hold for it
    // too.
    EXPECT_EQ(isActionRow(c.row), def.optionCount == 1);
  }
  EXPECT_STREQ(rowDef(RowDisc).description, "");
  EXPECT_STREQ(rowDef(RowKeyboardPlayer).description,
               "Which player port the keyboard controls when a controller is also plugged in");
}

// Walks the options through rowValueText, then asks for indices just past either end, which must
// give an empty string and not read outside the option list.
TEST(RowTable, OptionTextsAreShortAndOutsideIndicesHaveNone) {
  for (int32_t row = 0; row < kRowCount; ++row) {
    SCOPED_TRACE(rowDef(row).label);
    // Without this skip the non-empty check would fail on the command rows, whose single option
    // has no text.
    if (isActionRow(row)) continue;  // a command shows no value
    for (int32_t i = 0; i < rowDef(row).optionCount; ++i) {
      EXPECT_FALSE(rowValueText(row, i).empty());
      EXPECT_LE(rowValueText(row, i).size(), 15u);  // fits a string's own buffer: no heap in a frame
    }
  }
  // Resolution has five options, 0 to 4, so 5 is the first index past its end.
  EXPECT_EQ(rowValueText(RowResolution, 5), "");
  EXPECT_EQ(rowValueText(RowMsaa, -1), "");
  EXPECT_EQ(rowValueText(RowKeyboardPlayer, 6), "");
  // A toggle's texts obey the same bounds: 1 is the last valid index and 2 gives nothing.
  EXPECT_EQ(rowValueText(RowCheckAtStartup, 1), "On");
  EXPECT_EQ(rowValueText(RowCheckAtStartup, 2), "");
  EXPECT_EQ(rowValueText(RowStartGame, 0), "");
}

// The index is that of the largest listed height that does not exceed the given one, so 719 stays
// at 480p and 720 moves to 720p. Heights under 480, negative ones included, clamp to index 0, and
// those above 2160 clamp to 4.
TEST(HeightIndex, LargestResolutionNotAbove) {
  const std::pair<int32_t, int32_t> cases[] = {
      {-5, 0},   {0, 0},    {479, 0},  {480, 0},  {719, 0},  {720, 1},     {900, 1},
      {1079, 1}, {1080, 2}, {1440, 3}, {2159, 3}, {2160, 4}, {5000, 4},    {INT32_MAX, 4},
      {INT32_MIN, 0},
  };
  for (auto [height, index] : cases) {
    SCOPED_TRACE(height);
    EXPECT_EQ(heightIndex(height), index);
  }
}

// fillRowValues writes two arrays in one call: the options the record stands at, and the default
// options for a display of the given height. For a default record on its own display the two must
// agree.
TEST(FillRowValues, DefaultsMatchTheDefaultRecordOnItsDisplay) {
  Settings s;
  s.height = 1080;  // start-up replaces 0 by the display's height
  RowArray values{}, defaults{};
  fillRowValues(s, 1080, values, defaults);
  RowArray expected{};  // every row not named here stands at its option 0
  // The first element names std::pair because the list's type is deduced from it; the bare braces
  // after it convert to that type. The options named are 1080p, Borderless, 8x, SMAA on, 16:9,
  // Normal hit voices and the startup check on.
  for (auto [row, option] : {std::pair{RowResolution, 2}, {RowDisplayMode, 1}, {RowMsaa, 3}, {RowSmaa, 1},
                             {RowAspectRatio, 1}, {RowHitVoices, 2}, {RowCheckAtStartup, 1}})
    expected[row] = option;
  EXPECT_EQ(defaults, expected);
  EXPECT_EQ(values, expected);

  // Only the display height changes here. The record still holds 1080, so its own row stays at
  // option 2 while the default drops to 720p.
  fillRowValues(s, 720, values, defaults);
  EXPECT_EQ(defaults[RowResolution], 1);  // the resolution default follows the display
  EXPECT_EQ(values[RowResolution], 2);
}

// Each case changes a default record and names the option one row must then show. Values that
// match no option are mapped as well, and the rule differs from row to row.
TEST(FillRowValues, MapsEveryValueToAnOption) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    int32_t row;
    int32_t index;
  };
  // Height and MSAA round down to the nearest option: 900 shows 720p, 3 samples show 2x. Frame
  // rate needs an exact match, so 144 falls back to 60 and not to 120. Texts are case-sensitive:
  // "Fullscreen" shows Borderless, "High" sharpening shows Off and "LOUD" shows Normal. An aspect
  // text that is none of the fixed ratios shows as 21:9.
  const Case cases[] = {
      {"height 900", [](Settings& s) { s.height = 900; }, RowResolution, 1},
      {"height 479", [](Settings& s) { s.height = 479; }, RowResolution, 0},
      {"height 5000", [](Settings& s) { s.height = 5000; }, RowResolution, 4},
      {"windowed", [](Settings& s) { s.displayMode = "windowed"; }, RowDisplayMode, 0},
      {"fullscreen", [](Settings& s) { s.displayMode = "fullscreen"; }, RowDisplayMode, 2},
      {"Fullscreen", [](Settings& s) { s.displayMode = "Fullscreen"; }, RowDisplayMode, 1},
      {"exclusive", [](Settings& s) { s.displayMode = "exclusive"; }, RowDisplayMode, 1},
      {"msaa 0", [](Settings& s) { s.msaa = 0; }, RowMsaa, 0},
      {"msaa -4", [](Settings& s) { s.msaa = -4; }, RowMsaa, 0},
      {"msaa 1", [](Settings& s) { s.msaa = 1; }, RowMsaa, 0},
      {"msaa 3", [](Settings& s) { s.msaa = 3; }, RowMsaa, 1},
      {"msaa 4", [](Settings& s) { s.msaa = 4; }, RowMsaa, 2},
      {"msaa 16", [](Settings& s) { s.msaa = 16; }, RowMsaa, 3},
      {"smaa off", [](Settings& s) { s.smaa = false; }, RowSmaa, 0},
      {"sharpen medium", [](Settings& s) { s.sharpen = "medium"; }, RowSharpening, 2},
      {"sharpen High", [](Settings& s) { s.sharpen = "High"; }, RowSharpening, 0},
      {"ambient occlusion", [](Settings& s) { s.ambientOcclusion = true; }, RowAmbientOcclusion, 1},
      {"per-pixel", [](Settings& s) { s.lighting = true; }, RowLighting, 1},
      {"4:3", [](Settings& s) { s.screen = "4:3"; }, RowAspectRatio, 0},
      {"16:10", [](Settings& s) { s.screen = "16:10"; }, RowAspectRatio, 2},
      {"32:9", [](Settings& s) { s.screen = "32:9"; }, RowAspectRatio, 4},
      {"64:27", [](Settings& s) { s.screen = "64:27"; }, RowAspectRatio, 3},
      {"3440:1440", [](Settings& s) { s.screen = "3440:1440"; }, RowAspectRatio, 3},
      {"empty aspect", [](Settings& s) { s.screen = ""; }, RowAspectRatio, 3},
      {"fps 120", [](Settings& s) { s.fps = 120; }, RowFrameRate, 1},
      {"fps 240", [](Settings& s) { s.fps = 240; }, RowFrameRate, 3},
      {"fps 144", [](Settings& s) { s.fps = 144; }, RowFrameRate, 0},
      {"surround", [](Settings& s) { s.surround = true; }, RowOutput, 1},
      {"voices off", [](Settings& s) { s.hitVoices = false; s.hitVoiceVolume = "loud"; }, RowHitVoices, 0},
      {"voices quiet", [](Settings& s) { s.hitVoiceVolume = "quiet"; }, RowHitVoices, 1},
      {"voices loud", [](Settings& s) { s.hitVoiceVolume = "loud"; }, RowHitVoices, 3},
      {"voices odd", [](Settings& s) { s.hitVoiceVolume = "LOUD"; }, RowHitVoices, 2},
      {"skip intro", [](Settings& s) { s.skipIntro = true; }, RowIntroMovies, 1},
      {"earn unlocks", [](Settings& s) { s.unlockAll = false; }, RowUnlocks, 1},
      {"random costumes", [](Settings& s) { s.randomCpuCostumes = true; }, RowCpuCostumes, 1},
      {"free camera", [](Settings& s) { s.freeCamera = true; }, RowFreeCamera, 1},
      {"hide card", [](Settings& s) { s.dedicationCard = false; }, RowDedicationCard, 1},
      {"dump dds", [](Settings& s) { s.textureDump = "dds"; }, RowTextureDump, 2},
      {"dump bmp", [](Settings& s) { s.textureDump = "bmp"; }, RowTextureDump, 0},
      {"port 3", [](Settings& s) { s.keyboardPort = 3; }, RowKeyboardPlayer, 3},
      {"port 6", [](Settings& s) { s.keyboardPort = 6; }, RowKeyboardPlayer, 0},  // no option: the default
      {"no update check", [](Settings& s) { s.checkUpdates = false; }, RowCheckAtStartup, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.height = 1080;
    // Applied after the height is set, so that the height cases can replace 1080.
    c.change(s);
    RowArray values{}, defaults{};
    values.fill(7);  // every entry must be written
    fillRowValues(s, 1080, values, defaults);
    EXPECT_EQ(values[c.row], c.index);
    // Checks the other rows too, not just the changed one. An entry still holding 7 fails here,
    // since no row has more than five options.
    for (int32_t row = 0; row < kRowCount; ++row) {
      EXPECT_GE(values[row], 0);
      EXPECT_LT(values[row], rowDef(row).optionCount);
    }
  }
}

// Exactly 16:9, so the display does not supply an aspect text of its own. For tests where the
// aspect row is not the point.
constexpr DisplaySize kPlainDisplay{1920, 1080, true};

// Every option of every value row comes back through the record unchanged.
TEST(StoreRowValues, EveryOptionSurvivesARoundTrip) {
  Settings start;
  start.height = 1080;
  RowArray defaults{}, values{};
  fillRowValues(start, 1080, values, defaults);
  // Wider than 16:9 and narrower than 3:1, so choosing 21:9 stores the text "2560:1080". That is
  // none of the fixed ratios and therefore reads back as option 3.
  const DisplaySize wide{2560, 1080, true};
  for (int32_t row = 0; row < kRowCount; ++row) {
    for (int32_t option = 0; option < rowDef(row).optionCount; ++option) {
      SCOPED_TRACE(testing::Message() << rowDef(row).label << " " << rowValueText(row, option));
      // Starts from the defaults each time, so a single row differs and a failure points at that
      // row.
      RowArray chosen = defaults;
      chosen[row] = option;
      // A fresh record, so the chosen options can only come back if storeRowValues wrote them.
      Settings s;
      // Exit status 0 stands for Play. The default aspect option is passed as the startup one, so
      // only the passes that choose another aspect count as a change to that row.
      storeRowValues(chosen, "/discs/disc2.iso", 0, defaults[RowAspectRatio], "16:9", wide, s);
      EXPECT_EQ(s.game_source, "/discs/disc2.iso");
      RowArray back{}, unused{};
      fillRowValues(s, 1080, back, unused);
      // Compares the whole array, so an option that disturbs a second row's field is caught as
      // well.
      EXPECT_EQ(back, chosen);
    }
  }
}

// Loads an odd value, stores the rows untouched and checks what the record then holds. In general
// the mapped option's value replaces the odd one: height 900 maps to option 1 and is written as
// 720.
TEST(StoreRowValues, WritesTheOptionAValueWasMappedTo) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    std::function<bool(const Settings&)> stored;
  };
  // MSAA Off is written as 1, whether the record held 0 or -4. Hit voices differ from the other
  // rows: while they are off the volume text is left alone, so even an unmatched "LOUD" stays in
  // the record.
  const Case cases[] = {
      {"height 900", [](Settings& s) { s.height = 900; }, [](const Settings& s) { return s.height == 720; }},
      {"msaa 0", [](Settings& s) { s.msaa = 0; }, [](const Settings& s) { return s.msaa == 1; }},
      {"msaa -4", [](Settings& s) { s.msaa = -4; }, [](const Settings& s) { return s.msaa == 1; }},
      {"msaa 3", [](Settings& s) { s.msaa = 3; }, [](const Settings& s) { return s.msaa == 2; }},
      {"fps 144", [](Settings& s) { s.fps = 144; }, [](const Settings& s) { return s.fps == 60; }},
      {"Windowed", [](Settings& s) { s.displayMode = "Windowed"; },
       [](const Settings& s) { return s.displayMode == "borderless"; }},
      {"sharpen odd", [](Settings& s) { s.sharpen = "max"; }, [](const Settings& s) { return s.sharpen == "off"; }},
      // Off keeps the volume it had; the next run starts at Off.
      {"voices off", [](Settings& s) { s.hitVoices = false; s.hitVoiceVolume = "loud"; },
       [](const Settings& s) { return !s.hitVoices && s.hitVoiceVolume == "loud"; }},
      {"voices off, odd volume", [](Settings& s) { s.hitVoices = false; s.hitVoiceVolume = "LOUD"; },
       [](const Settings& s) { return !s.hitVoices && s.hitVoiceVolume == "LOUD"; }},
      {"port 3", [](Settings& s) { s.keyboardPort = 3; }, [](const Settings& s) { return s.keyboardPort == 3; }},
      {"inverted rows", [](Settings& s) { s.unlockAll = false; s.dedicationCard = false; },
       [](const Settings& s) { return !s.unlockAll && !s.dedicationCard; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    c.change(s);
    RowArray values{}, defaults{};
    fillRowValues(s, 1080, values, defaults);
    // Writes into the record that was loaded, not a fresh one, because the voices-off cases need
    // the old volume to still be there. Exit status 1 with the startup aspect option unchanged
    // keeps the aspect text as loaded.
    storeRowValues(values, "", 1, values[RowAspectRatio], s.screen, kPlainDisplay, s);
    EXPECT_TRUE(c.stored(s));
    EXPECT_EQ(s.game_source, "");
  }
}

// The 21:9 row is the only one whose stored text depends on the display. It becomes the display's
// width and height when the row was changed to 21:9 or the exit was Play, provided the display
// lies strictly between 16:9 and 3:1. Otherwise an untouched row keeps its loaded text.
TEST(StoreRowValues, AspectTextFollowsTheDisplayOrStaysAsLoaded) {
  struct Case {
    const char* loaded;
    int32_t chosen;  // -1: the row is left as loaded
    // 0 for Play, 1 for quitting.
    int32_t exitStatus;
    // Width, height, and whether there is a display mode at all; when the last is false the size
    // is ignored.
    DisplaySize display;
    const char* stored;
  };
  // Both limits are exclusive: with a height of 1440, a width of 4320 is exactly 3:1 and keeps the
  // loaded text, while 4319 is used. The INT32_MAX case has a ratio of about 2:1 and must be
  // accepted, although a product such as width times 9 does not fit in 32 bits. Fixed ratios
  // ignore the display, so choosing 32:9 or 4:3 on 3440x1440 stores just that text.
  const Case cases[] = {
      {"64:27", -1, 1, {2560, 1080, true}, "64:27"},      // quit untouched: kept exactly
      {"3440:1440", -1, 1, {1920, 1080, true}, "3440:1440"},
      {"weird", -1, 1, {1920, 1080, true}, "weird"},
      {"64:27", -1, 0, {2560, 1080, true}, "2560:1080"},  // Play: what the display gives
      {"64:27", -1, 0, {1920, 1080, true}, "64:27"},      // exactly 16:9
      {"64:27", -1, 0, {5120, 1440, true}, "64:27"},      // wider than 3:1
      {"64:27", -1, 0, {3840, 1600, true}, "3840:1600"},
      {"64:27", -1, 0, {4320, 1440, true}, "64:27"},      // exactly 3:1
      {"64:27", -1, 0, {4319, 1440, true}, "4319:1440"},
      {"64:27", -1, 0, {1920, 1200, true}, "64:27"},      // narrower than 16:9
      {"64:27", -1, 0, {3440, 1440, false}, "64:27"},     // no display mode
      {"64:27", -1, 0, {INT32_MAX, INT32_MAX / 2, true}, "2147483647:1073741823"},
      {"16:9", 3, 1, {3440, 1440, true}, "3440:1440"},    // changed, then quit
      {"16:9", 4, 1, {3440, 1440, true}, "32:9"},
      {"weird", 0, 1, {3440, 1440, true}, "4:3"},
      {"16:9", -1, 1, {3440, 1440, true}, "16:9"},
      {"16:9", -1, 0, {3440, 1440, true}, "16:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loaded << " chosen " << c.chosen << " exit " << c.exitStatus << " on "
                                    << c.display.w << "x" << c.display.h);
    Settings s;
    s.screen = c.loaded;
    RowArray values{}, defaults{};
    fillRowValues(s, 1080, values, defaults);
    // Taken before the row is changed, since storeRowValues tells a changed row from an untouched
    // one by comparing with it. "weird" starts at option 3, so choosing 0 counts as a change and
    // stores "4:3".
    const int32_t startup = values[RowAspectRatio];
    if (c.chosen >= 0) values[RowAspectRatio] = c.chosen;
    storeRowValues(values, "", c.exitStatus, startup, c.loaded, c.display, s);
    EXPECT_EQ(s.screen, c.stored);
  }
}

// 99 is past the end of each row's options. Which option such an index ends up as is left open;
// the record written from it must still map to indices below each row's option count.
TEST(StoreRowValues, ToleratesIndicesOutsideTheOptions) {
  RowArray values{};
  values.fill(99);
  Settings s;
  storeRowValues(values, "", 0, 0, "", kPlainDisplay, s);
  RowArray back{}, defaults{};
  fillRowValues(s, 1080, back, defaults);
  for (int32_t row = 0; row < kRowCount; ++row) EXPECT_LT(back[row], rowDef(row).optionCount);
}

}  // namespace
