// The settings file's keys in one table, one line per key in the order a save
// writes them: the key, the Settings field it holds, how its value is read and
// written, and when a save writes it. The file's reader and merging writer
// (settings_file.h) go through this table alone. No SDL here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.h"

enum class KeyKind : uint8_t {
  Number,      // int32 field, in decimal
  Port,        // int32 field, a player port 0..3: another number leaves the field as it was; written & 3
  Flag,        // bool field, true or false
  Words,       // bool field as a quoted word: words[0] for false, words[1] for true
  Text,        // string field, quoted
  OneOf,       // string field, quoted: a text that is none of `words` leaves the field as it was
  Widescreen,  // string field seen as a bool, false exactly for words[0]; read before the
               // field's own key, as that key's fallback
};

enum class KeyWritten : uint8_t {
  Always,
  WhileHitVoicesOn,  // with the voices off the volume the player chose stays in the file
  UnlessEmpty,       // no disc chosen this run: an earlier path is kept
};

// One field of the record, of any of its three types; the others are null.
struct SettingField {
  int32_t Settings::* number = nullptr;
  bool Settings::* flag = nullptr;
  std::string Settings::* text = nullptr;
  constexpr SettingField(int32_t Settings::* field) : number(field) {}
  constexpr SettingField(bool Settings::* field) : flag(field) {}
  constexpr SettingField(std::string Settings::* field) : text(field) {}
};

struct SettingKey {
  const char* key;
  SettingField field;
  KeyKind kind;
  KeyWritten written;
  std::span<const std::string_view> words = {};  // the texts the kind compares against
};

std::span<const SettingKey> settingKeys();
