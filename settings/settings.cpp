// The rows' conversions between the Settings record and their option
// indices: from the record at start-up, back into it at exit, and the text
// shown for an option. A row that is a plain choice converts through its line
// in settings.h and nothing else; the four rows that work their value out are
// kWorkedOut below, each with its own code. The display's mode for the wide
// aspect option comes in from the caller, so nothing here needs SDL. Drawing
// and navigation only ever see the indices.
#include "settings/settings.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <string_view>

namespace {

// Whether the record's field holds an option's value, and putting it there.
// Texts compare whole, so a file text with a zero byte in it matches nothing.
bool holds(const Settings& s, const SettingField& field, const OptionValue& v) {
  switch (v.type) {
    case OptionValue::Word:   return field.text && s.*field.text == v.word;
    case OptionValue::Number: return field.number && s.*field.number == v.number;
    case OptionValue::Flag:   return field.flag && s.*field.flag == v.flag;
    case OptionValue::None:   return false;
  }
  return false;
}

void put(Settings& s, const SettingField& field, const OptionValue& v) {
  if (field.text && v.type == OptionValue::Word) s.*field.text = v.word;
  if (field.number && v.type == OptionValue::Number) s.*field.number = v.number;
  if (field.flag && v.type == OptionValue::Flag) s.*field.flag = v.flag;
}

// The index of the option whose value the field holds; -1 when none does.
int32_t optionHeld(const RowDef& row, const Settings& s) {
  for (int32_t i = 0; i < row.optionCount; ++i)
    if (holds(s, row.field, row.options[static_cast<size_t>(i)].value)) return i;
  return -1;
}

// An option with the index held inside the row's options, so a stray index
// can never read past them.
const RowOption& optionAt(const RowDef& row, int32_t index) {
  return row.options[static_cast<size_t>(std::clamp(index, 0, row.optionCount - 1))];
}

// A plain choice: the option the field holds; for a value that none of the
// options stands for (a file's "ultra" sharpening), the default option.
int32_t plainOption(const RowDef& row, const Settings& s) {
  const int32_t held = optionHeld(row, s);
  return held >= 0 ? held : row.defaultOption;
}

// The last option of a row of ascending numbers that is not above v; the
// first when v is below them all.
int32_t lowerOption(const RowDef& row, int32_t v) {
  int32_t found = 0;
  for (int32_t i = 0; i < row.optionCount; ++i)
    if (row.options[static_cast<size_t>(i)].value.number <= v) found = i;
  return found;
}

// ---- The rows that work their value out ----

// Resolution and MSAA: a number between two options (900 lines, 3 samples)
// stands at the lower one. Resolution's default follows the display instead
// of its line (fillRowValues).
int32_t numberBelow(const RowDef& row, const Settings& s) { return lowerOption(row, s.*row.field.number); }

// Aspect Ratio: any text no option names (3440:1440, 64:27) is the wide
// option, and the save writes the wide option as the display's own shape.
constexpr int32_t kAspectWide = [] {
  for (int32_t i = 0; i < kRows[RowAspectRatio].optionCount; ++i)
    if (kRows[RowAspectRatio].options[static_cast<size_t>(i)].value == OptionValue("21:9")) return i;
  return -1;
}();
static_assert(kAspectWide >= 0, "the Aspect Ratio row has its wide option");
constexpr std::string_view kWideFallback = "64:27";

// A number followed by a unit, e.g. "2560:"; always fits the string's own
// small buffer.
std::string numberText(int32_t n, std::string_view unit) {
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  std::string text(buffer, end);
  text += unit;
  return text;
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

int32_t aspectOption(const RowDef& row, const Settings& s) {
  const int32_t held = optionHeld(row, s);
  return held >= 0 ? held : kAspectWide;
}

void storeAspect(const RowDef& row, int32_t option, const DisplaySize& display, Settings& s) {
  s.screen = option == kAspectWide ? wideAspectText(display) : std::string(optionAt(row, option).value.word);
}

// Hit Voices: Off is the voices' switch and the other options their volume;
// a volume no option names is the default one. Off keeps the volume it had,
// so turning the voices back on restores it.
int32_t voicesOption(const RowDef& row, const Settings& s) {
  if (!s.hitVoices) return 0;
  const int32_t held = optionHeld(row, s);
  return held > 0 ? held : row.defaultOption;
}

void storeVoices(const RowDef& row, int32_t option, const DisplaySize&, Settings& s) {
  s.hitVoices = option != 0;
  if (option > 0) s.hitVoiceVolume = optionAt(row, option).value.word;
}

struct WorkedOutRow {
  RowId id;
  int32_t (*toOption)(const RowDef&, const Settings&);
  void (*intoRecord)(const RowDef&, int32_t option, const DisplaySize&, Settings&);  // null: the option's value
};

//   row              record to option  option to record
constexpr WorkedOutRow kWorkedOut[] = {
    {RowResolution,   numberBelow,      nullptr},
    {RowMsaa,         numberBelow,      nullptr},
    {RowAspectRatio,  aspectOption,     storeAspect},
    {RowHitVoices,    voicesOption,     storeVoices},
};

const WorkedOutRow* workedOut(int32_t id) {
  for (const WorkedOutRow& row : kWorkedOut)
    if (row.id == id) return &row;
  return nullptr;
}

constexpr bool worksItOut(int32_t id) {
  for (const WorkedOutRow& row : kWorkedOut)
    if (row.id == id) return true;
  return false;
}

// A line may leave a value to code only where there is code for it.
constexpr bool valuesWorkedOut(int32_t id) {
  const RowDef& row = kRows[static_cast<size_t>(id)];
  bool valueless = row.field && row.defaultOption < 0;
  for (int32_t i = 0; i < row.optionCount; ++i)
    valueless = valueless || (row.field && row.options[static_cast<size_t>(i)].value.type == OptionValue::None);
  return !valueless || worksItOut(id);
}
constexpr bool everyValueHasItsCode() {
  for (int32_t id = 0; id < kRowCount; ++id)
    if (!valuesWorkedOut(id)) return false;
  return true;
}
static_assert(everyValueHasItsCode(), "a row whose line leaves a value out is worked out in kWorkedOut");
static_assert(kRows[RowResolution].defaultOption < 0, "the resolution's default follows the display");

}  // namespace

const RowDef& rowDef(int32_t id) {
  assert(id >= 0 && id < kRowCount && "row id outside the row table");
  return kRows[static_cast<size_t>(std::clamp(id, 0, kRowCount - 1))];
}

bool isActionRow(int32_t id) { return !rowDef(id).field; }

const RowDef* rowStandingFor(const SettingField& field) {
  for (const RowDef& row : kRows)
    if (row.field && row.field == field) return &row;
  return nullptr;
}

int32_t heightIndex(int32_t h) { return lowerOption(kRows[RowResolution], h); }

void fillRowValues(const Settings& s, int32_t displayHeight, RowArray& values, RowArray& defaults) {
  for (int32_t id = 0; id < kRowCount; ++id) {
    const RowDef& row = kRows[static_cast<size_t>(id)];
    const WorkedOutRow* own = workedOut(id);
    values[static_cast<size_t>(id)] = !row.field ? 0 : own ? own->toOption(row, s) : plainOption(row, s);
    defaults[static_cast<size_t>(id)] = std::max(row.defaultOption, 0);
  }
  defaults[RowResolution] = heightIndex(displayHeight);
}

void storeRowValues(const RowArray& values, const std::string& discPath, int32_t exitStatus,
                    int32_t startupAspectIndex, const std::string& snapshotScreen,
                    const DisplaySize& display, Settings& s) {
  for (int32_t id = 0; id < kRowCount; ++id) {
    const RowDef& row = kRows[static_cast<size_t>(id)];
    const int32_t option = values[static_cast<size_t>(id)];
    const WorkedOutRow* own = workedOut(id);
    if (own && own->intoRecord) {
      own->intoRecord(row, option, display, s);
    } else if (row.field) {
      put(s, row.field, optionAt(row, option).value);
    }
  }
  s.game_source = discPath;

  // A quit that left the aspect row alone keeps the text exactly as loaded,
  // even one no option names; Play writes what the display gives now.
  if (exitStatus != 0 && values[RowAspectRatio] == startupAspectIndex) s.screen = snapshotScreen;
}

std::string rowValueText(int32_t id, int32_t index) {
  const RowDef& row = rowDef(id);
  if (index < 0 || index >= row.optionCount) return {};
  const char* shown = row.options[static_cast<size_t>(index)].shown;
  return shown ? shown : "";
}
