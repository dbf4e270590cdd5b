// What the settings fuzzer starts from that the settings table decides, made
// from the table when scripts/fuzz.sh builds the fuzzer, so neither can miss
// a key:
//   settings_seeds dict    the keys, the keys' words and the rows' words as libFuzzer dictionary lines
//   settings_seeds fresh   the file a save makes where none existed (1080-line display)
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "settings/settings_file.h"
#include "settings/settings_keys.h"

namespace {

// A dictionary line for a quoted file text: the quotes are part of the token.
void printToken(std::string_view text) {
  std::string line = "\"\\\"";
  for (unsigned char c : text) {
    char escaped[8];
    if (c == '"' || c == '\\') std::snprintf(escaped, sizeof escaped, "\\%c", c);
    else if (c < 0x20 || c >= 0x7f) std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    else std::snprintf(escaped, sizeof escaped, "%c", c);
    line += escaped;
  }
  std::printf("%s\\\"\"\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "dict") {
    std::set<std::string_view> words;
    for (const SettingKey& k : settingKeys()) {
      printToken(k.key);
      words.insert(k.words.begin(), k.words.end());
    }
    for (const RowDef& row : kRows)
      for (int32_t i = 0; i < row.optionCount; ++i)
        if (const char* word = row.options[static_cast<size_t>(i)].value.word) words.insert(word);
    for (std::string_view word : words) printToken(word);
    return 0;
  }
  if (what == "fresh") {
    Settings s;
    s.height = 1080;
    KeyValueList list;
    mergeSettings(list, s);
    std::fputs(formatSettingsFile(list).c_str(), stdout);
    return 0;
  }
  std::fputs("usage: settings_seeds dict | fresh\n", stderr);
  return 2;
}
