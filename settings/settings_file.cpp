// STUB: replaced by the settings file implementation.
#include "settings/settings_file.h"

bool parseFlatObject(std::string_view, KeyValueList&) { return false; }
const std::string* findValue(const KeyValueList&, std::string_view) { return nullptr; }
int32_t readInt(const KeyValueList&, std::string_view, int32_t fallback) { return fallback; }
bool readBool(const KeyValueList&, std::string_view, bool fallback) { return fallback; }
std::string readString(const KeyValueList&, std::string_view, const std::string& fallback) { return fallback; }
void setValue(KeyValueList&, std::string_view, std::string) {}
std::string stringForm(std::string_view) { return {}; }
void mergeSettings(KeyValueList&, const Settings&) {}
std::string formatSettingsFile(const KeyValueList&) { return {}; }
Settings loadSettings(const std::string&) { return {}; }
bool saveSettings(const std::string&, const Settings&) { return false; }
