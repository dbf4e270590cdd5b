// The settings file: a tolerant reader that keeps every value as raw text, the
// value readers, and the merging writer that leaves keys it does not know in
// their places. No SDL here.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "settings/utf8.h"

struct KeyValue {
  std::string key;    // bytes between the key's quotes, escapes not decoded
  std::string value;  // raw value text, trailing whitespace removed
  bool operator==(const KeyValue&) const = default;
};
using KeyValueList = std::vector<KeyValue>;

bool parseFlatObject(std::string_view text, KeyValueList& out);
const std::string* findValue(const KeyValueList& list, std::string_view key);
int32_t readInt(const KeyValueList& list, std::string_view key, int32_t fallback);
bool readBool(const KeyValueList& list, std::string_view key, bool fallback);
std::string readString(const KeyValueList& list, std::string_view key, const std::string& fallback);
void setValue(KeyValueList& list, std::string_view key, std::string value);

// Quote a text for the file: backslash before every quote and backslash.
std::string stringForm(std::string_view text);
// Whether a text can stand in the file as it is, quoted by stringForm, is
// settings/utf8.h's plainText.

// How long a save waits for another's lock on the settings folder before it
// goes on without: a save of ours holds it for a few milliseconds, so one
// that has waited this long is waiting on something else.
inline constexpr time_t kLockWaitSeconds = 2;

// One key a save writes: its value text, and whether always or only in
// place of an old value no strict reader takes (raw control characters,
// broken UTF-8), which a key the record leaves alone would otherwise keep.
struct SettingWrite {
  std::string key, value;
  bool always = true;
  bool operator==(const SettingWrite&) const = default;
};
// What a save of the record writes, in the file's key order.
std::vector<SettingWrite> settingWrites(const Settings& s);
void applyWrites(KeyValueList& list, std::span<const SettingWrite> writes);
// Set the launcher's keys on a parsed list: applyWrites of settingWrites.
void mergeSettings(KeyValueList& list, const Settings& s);
// The file's bytes for a list.
std::string formatSettingsFile(const KeyValueList& list);

// The record a parsed file stands for: each field from its key, or its default.
Settings readSettings(const KeyValueList& list);
Settings loadSettings(const std::string& path);
bool saveSettings(const std::string& path, const Settings& s);
// The save of a record's writes: merged into what the file holds, under the
// settings folder's lock (2 s at most), through a temporary file and a rename.
bool saveSettingWrites(const std::string& path, std::span<const SettingWrite> writes);
