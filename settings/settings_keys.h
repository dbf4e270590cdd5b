// The settings file's keys in one table, one line per key in the order a save
// writes them: the key, the Settings field it holds (settings.h), how its
// value is read and written, and when a save writes it. The file's reader and
// merging writer (settings_file.h) go through this table alone. No SDL here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.h"

// How a key's value is read and written. What becomes of a file value that
// none of the options of the field's row stands for is one rule per kind:
// the reader keeps it or puts the record's default in its place, as said
// below, and a row stands at its default option for a value none of its
// options is, so the next save writes that option's value. A new row of
// words takes Text; the rows that work their value out say their own rule
// in settings.cpp.
enum class KeyKind : uint8_t {
  Number,      // int32 field, in decimal: any number is read as it stands
  Port,        // int32 field, a player port 0..3: another number leaves the field at its
               // default; written & 3
  Flag,        // bool field, true or false: another value leaves the field at its default
  Words,       // bool field as a quoted word: words[0] for false, words[1] for true; another
               // text reads as false, a value that is no text leaves the field at its default
  Text,        // string field, quoted: any text is read as it stands
  OneOf,       // string field, quoted, one of the words of its field's row: another text
               // leaves the field at its default
  Widescreen,  // string field seen as a bool, false exactly for words[0]; read before the
               // field's own key, as that key's fallback
};

enum class KeyWritten : uint8_t {
  Always,
  WhileHitVoicesOn,  // with the voices off the volume the player chose stays in the file
  UnlessEmpty,       // no disc chosen this run: an earlier path is kept
};

struct SettingKey {
  const char* key;
  SettingField field;
  KeyKind kind;
  KeyWritten written;
  std::span<const std::string_view> words = {};  // the texts the kind compares against
};

std::span<const SettingKey> settingKeys();
