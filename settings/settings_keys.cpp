// The table of the settings file's keys, and the checks that fail the build
// when a line does not fit its field, a key stands twice, or a field of the
// Settings record has no key. How each kind reads and writes its value is
// settings_file.cpp's.
#include "settings/settings_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// The file's words for the lighting switch, and the one aspect that an older
// "widescreen": false stands for.
constexpr std::array<std::string_view, 2> kLightingWords{"original", "per-pixel"};
constexpr std::array<std::string_view, 1> kNarrowScreen{"4:3"};

using enum KeyKind;
using enum KeyWritten;

//  key                   field                          kind        written            words
constexpr SettingKey kSettingKeys[] = {
    {"height",            &Settings::height,             Number,     Always},
    {"displayMode",       &Settings::displayMode,        OneOf,      Always},
    {"msaa",              &Settings::msaa,               Number,     Always},
    {"smaa",              &Settings::smaa,               Flag,       Always},
    {"sharpen",           &Settings::sharpen,            Text,       Always},
    {"ambientOcclusion",  &Settings::ambientOcclusion,   Flag,       Always},
    {"lighting",          &Settings::lighting,           Words,      Always,            kLightingWords},
    {"widescreen",        &Settings::screen,             Widescreen, Always,            kNarrowScreen},
    {"screen",            &Settings::screen,             Text,       Always},
    {"fps",               &Settings::fps,                Number,     Always},
    {"skipIntro",         &Settings::skipIntro,          Flag,       Always},
    {"checkUpdates",      &Settings::checkUpdates,       Flag,       Always},
    {"unlockAll",         &Settings::unlockAll,          Flag,       Always},
    {"surround",          &Settings::surround,           Flag,       Always},
    {"hitVoices",         &Settings::hitVoices,          Flag,       Always},
    {"hitVoiceVolume",    &Settings::hitVoiceVolume,     Text,       WhileHitVoicesOn},
    {"freeCamera",        &Settings::freeCamera,         Flag,       Always},
    {"randomCpuCostumes", &Settings::randomCpuCostumes,  Flag,       Always},
    {"dedicationCard",    &Settings::dedicationCard,     Flag,       Always},
    {"textureDump",       &Settings::textureDump,        Text,       Always},
    {"keyboardPort",      &Settings::keyboardPort,       Port,       Always},
    {"game_source",       &Settings::game_source,        Text,       UnlessEmpty},
};

constexpr bool fitsItsField(const SettingKey& k) {
  switch (k.kind) {
    case Number:
    case Port:       return k.field.number && k.words.empty();
    case Flag:       return k.field.flag && k.words.empty();
    case Words:      return k.field.flag && k.words.size() == 2;
    case Text:       return k.field.text && k.words.empty();
    case OneOf:      return k.field.text && k.words.empty() && rowOfWordsStandsFor(k.field);
    case Widescreen: return k.field.text && k.words.size() == 1;
  }
  return false;
}

constexpr bool keysStandOnce() {
  for (const SettingKey& a : kSettingKeys)
    for (const SettingKey& b : kSettingKeys)
      if (&a != &b && std::string_view(a.key) == b.key) return false;
  return true;
}

// The reader reads the lines in order, so the fallback must come first.
constexpr bool widescreenBeforeItsField() {
  for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
    if (kSettingKeys[i].kind != Widescreen) continue;
    bool fieldFollows = false;
    for (size_t j = i + 1; j < std::size(kSettingKeys); ++j) {
      const SettingKey& later = kSettingKeys[j];
      fieldFollows = fieldFollows || (later.kind == Text && later.field == kSettingKeys[i].field);
    }
    if (!fieldFollows) return false;
  }
  return true;
}

constexpr size_t fieldsNamed() {
  size_t fields = 0;
  for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
    bool earlier = false;
    for (size_t j = 0; j < i; ++j) earlier = earlier || kSettingKeys[j].field == kSettingKeys[i].field;
    fields += earlier ? 0 : 1;
  }
  return fields;
}

// How many fields the record has: the most values it can be brace-initialised
// from, one per field in order (anything converts to an AnyField's target).
struct AnyField {
  template <typename T>
  constexpr operator T() const;
};
template <typename T, typename... Fields>
constexpr size_t fieldCount(Fields... fields) {
  if constexpr (requires { T{fields..., AnyField{}}; }) return fieldCount<T>(fields..., AnyField{});
  else return sizeof...(Fields);
}

static_assert(std::ranges::all_of(kSettingKeys, fitsItsField), "a settings key's kind fits its field");
static_assert(keysStandOnce(), "each settings key stands once");
static_assert(widescreenBeforeItsField(), "the widescreen key comes before the key of its field");
static_assert(fieldsNamed() == fieldCount<Settings>(), "every Settings field has its settings key");

}  // namespace

std::span<const SettingKey> settingKeys() { return kSettingKeys; }
