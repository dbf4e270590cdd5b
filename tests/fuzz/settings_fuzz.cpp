// libFuzzer target for the settings file: any bytes go through the reader and
// the value readers, every text that parses goes through the writer's merge
// and back through the reader, and every input is saved over as a real file
// (in SETTINGS_FUZZ_DIR, or a folder of its own under /tmp) and read back.
// Built by scripts/fuzz.sh with clang's address and undefined-behaviour
// sanitizers; a broken property aborts.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"

namespace {

void require(bool ok, const char* what, const std::string& detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "settings fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// readInt by another road: 128-bit arithmetic with the 64-bit saturation.
int32_t referenceInt(std::string_view text, int32_t fallback) {
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return fallback;
  const bool negative = text[0] == '-';
  __int128 n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    if (n <= static_cast<__int128>(INT64_MAX) + 1) n = n * 10 + (text[i] - '0');
  }
  if (negative) n = -n;
  if (n > INT64_MAX) n = INT64_MAX;
  if (n < INT64_MIN) n = INT64_MIN;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(n))));
}

void checkValueReaders(std::string_view bytes) {
  const std::string text(bytes);
  const KeyValueList one{{"k", text}};
  require(readInt(one, "k", 12345) == referenceInt(text, 12345), "readInt disagrees with the reference");
  const bool b = readBool(one, "k", true);
  require(b == (text != "false"), "readBool accepts more than true and false");
  const std::string s = readString(one, "k", "\x01" "fallback");
  require(s == "\x01" "fallback" || s.size() + 2 <= text.size(), "readString grew the text");
  require(readString({{"k", stringForm(text)}}, "k", "") == text, "stringForm does not read back");
}

// The value text each launcher key must hold after a merge, and whether the
// merge sets it at all for this record (the two conditional keys).
struct LauncherKey {
  const char* key;
  std::string value;
  bool set;
};

std::string decimal(int64_t n) { return std::to_string(n); }
const char* word(bool b) { return b ? "true" : "false"; }

std::vector<LauncherKey> launcherKeys(const Settings& s) {
  return {
      {"height", decimal(s.height), true},
      {"displayMode", stringForm(s.displayMode), true},
      {"msaa", decimal(s.msaa), true},
      {"smaa", word(s.smaa), true},
      {"sharpen", stringForm(s.sharpen), true},
      {"ambientOcclusion", word(s.ambientOcclusion), true},
      {"lighting", s.lighting ? "\"per-pixel\"" : "\"original\"", true},
      {"widescreen", word(s.screen != "4:3"), true},
      {"screen", stringForm(s.screen), true},
      {"fps", decimal(s.fps), true},
      {"skipIntro", word(s.skipIntro), true},
      {"checkUpdates", word(s.checkUpdates), true},
      {"unlockAll", word(s.unlockAll), true},
      {"surround", word(s.surround), true},
      {"hitVoices", word(s.hitVoices), true},
      {"hitVoiceVolume", stringForm(s.hitVoiceVolume), s.hitVoices},
      {"freeCamera", word(s.freeCamera), true},
      {"randomCpuCostumes", word(s.randomCpuCostumes), true},
      {"dedicationCard", word(s.dedicationCard), true},
      {"textureDump", stringForm(s.textureDump), true},
      {"keyboardPort", decimal(s.keyboardPort & 3), true},
      {"game_source", stringForm(s.game_source), !s.game_source.empty()},
  };
}

// Where two lists first differ, named by key with both values: what the
// oracle expected and what the code gave.
std::string firstDifference(const KeyValueList& expected, const KeyValueList& got) {
  for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
    if (i < expected.size() && i < got.size() && expected[i] == got[i]) continue;
    const KeyValue none{"(none)", "(none)"};
    const KeyValue& e = i < expected.size() ? expected[i] : none;
    const KeyValue& g = i < got.size() ? got[i] : none;
    if (e.key != g.key) return "pair " + std::to_string(i + 1) + ": expected key \"" + e.key + "\", got \"" + g.key + "\"";
    return "key \"" + e.key + "\": expected " + e.value + ", got " + g.value;
  }
  return "the same pairs, in other bytes";
}

// The first launcher key whose value differs between two records, as the
// file would hold them.
std::string recordDifference(const Settings& expected, const Settings& got);

// The list a merge must give: launcher keys replaced at their first pair,
// every other pair untouched, missing keys appended in the writer's order.
// A key the record leaves alone is replaced all the same where its value
// holds bytes no strict reader takes.
KeyValueList expectedMerge(const KeyValueList& list, const std::vector<LauncherKey>& keys) {
  KeyValueList expected = list;
  for (const LauncherKey& k : keys) {
    bool found = false;
    for (KeyValue& pair : expected) {
      if (pair.key == k.key) {
        if (k.set || !plainText(pair.value)) pair.value = k.value;
        found = true;
        break;
      }
    }
    if (!found && k.set) expected.push_back({k.key, k.value});
  }
  return expected;
}

std::string recordDifference(const Settings& expected, const Settings& got) {
  const std::vector<LauncherKey> e = launcherKeys(expected), g = launcherKeys(got);
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].value != g[i].value) return std::string("key \"") + e[i].key + "\": expected " + e[i].value + ", got " + g[i].value;
  return "a field that no key shows differs";
}

// A second record, different from the file's, made from the input's bytes.
Settings variedRecord(const Settings& loaded, std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  Settings s = loaded;
  s.height = static_cast<int32_t>(h);
  s.msaa = static_cast<int32_t>(h >> 7) % 20 - 4;
  s.fps = static_cast<int32_t>(h >> 13);
  s.keyboardPort = static_cast<int32_t>(h >> 29);
  s.smaa = h & 1;
  s.surround = h & 2;
  s.hitVoices = h & 4;
  s.lighting = h & 8;
  s.dedicationCard = h & 16;
  s.hitVoiceVolume = std::string(bytes.substr(0, 5));
  s.displayMode = h & 32 ? "fullscreen" : "windowed";
  s.screen = std::string(bytes.substr(bytes.size() / 2));
  s.game_source = h & 64 ? std::string(bytes.substr(0, bytes.size() / 3)) : std::string();
  return s;
}

// What loading the merged file must give for the record that was merged
// into `list`: a text of the record no strict reader takes reads as absent.
Settings expectedLoad(Settings s, const KeyValueList& list, const Settings& before) {
  const Settings defaults;
  const bool volumeWritten = s.hitVoices, discWritten = !s.game_source.empty();
  s.keyboardPort &= 3;
  if (s.displayMode != "windowed" && s.displayMode != "fullscreen") s.displayMode = "borderless";
  for (std::string Settings::* text : {&Settings::sharpen, &Settings::screen, &Settings::textureDump,
                                       &Settings::hitVoiceVolume, &Settings::game_source})
    if (!plainText(s.*text)) s.*text = defaults.*text;  // "16:9" for the screen: widescreen is true
  // A pair a save leaves alone stays, unless it was one no strict reader takes.
  auto keptPair = [&](const char* key) {
    const std::string* old = findValue(list, key);
    return !old || plainText(*old);
  };
  if (!volumeWritten && keptPair("hitVoiceVolume")) s.hitVoiceVolume = before.hitVoiceVolume;
  if (!discWritten && keptPair("game_source")) s.game_source = before.game_source;
  return s;
}

void checkMerge(const KeyValueList& list, const Settings& before, const Settings& record) {
  const std::vector<LauncherKey> keys = launcherKeys(record);
  KeyValueList merged = list;
  mergeSettings(merged, record);
  const KeyValueList expected = expectedMerge(list, keys);
  require(merged == expected, "the merge moved, lost or changed a pair", firstDifference(expected, merged));

  const std::string file = formatSettingsFile(merged);
  require(file.compare(0, 2, "{\n") == 0 && file.size() >= 5 && file.compare(file.size() - 3, 3, "\n}\n") == 0,
          "the file does not open with { and close with }");
  KeyValueList again;
  require(parseFlatObject(file, again), "the written file does not parse");
  require(again == merged, "a pair did not come back byte for byte", firstDifference(merged, again));
  const Settings read = readSettings(again), wanted = expectedLoad(record, list, before);
  require(read == wanted, "the written values do not read back", recordDifference(wanted, read));
}

// The folder the saves write into, made once.
const std::string& saveFolder() {
  static const std::string folder = [] {
    if (const char* given = std::getenv("SETTINGS_FUZZ_DIR")) return std::string(given);
    char made[] = "/tmp/settings-fuzz-XXXXXX";
    require(mkdtemp(made) != nullptr, "no folder to save into");
    return std::string(made);
  }();
  return folder;
}

void writeBytes(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  require(fd >= 0, "cannot write the input file");
  require(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "short write");
  close(fd);
}

std::string readBytes(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  require(fd >= 0, "the settings file is gone");
  char buffer[8192];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The input as the settings file, saved over with `record`: a file that
// parses (or holds only whitespace) becomes exactly the merged file, and one
// that does not is refused and left byte for byte. No temporary file stays.
void checkSave(std::string_view bytes, const KeyValueList* list, const Settings& before, const Settings& record) {
  const std::string path = saveFolder() + "/launcher.json";
  writeBytes(path, bytes);
  const bool saved = saveSettings(path, record);
  require(access((path + ".tmp").c_str(), F_OK) != 0, "the save left its temporary file");
  const std::string file = readBytes(path);
  if (!list) {
    require(!saved, "a file that does not parse was overwritten");
    require(file == bytes, "a refused save changed the file");
    return;
  }
  require(saved, "the save failed");
  const KeyValueList expected = expectedMerge(*list, launcherKeys(record));
  if (file != formatSettingsFile(expected)) {
    KeyValueList got;
    require(false, "the saved file is not the merge",
            parseFlatObject(file, got) ? firstDifference(expected, got) : std::string("it does not parse"));
  }
  const Settings loadedBack = loadSettings(path), wanted = expectedLoad(record, *list, before);
  require(loadedBack == wanted, "the saved file does not load back", recordDifference(wanted, loadedBack));
}

bool onlyWhitespace(std::string_view bytes) {
  for (char c : bytes)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkValueReaders(bytes);

  KeyValueList list;
  if (!parseFlatObject(bytes, list)) {
    // An empty or all-whitespace file is no settings yet: a fresh save.
    const KeyValueList empty;
    checkSave(bytes, onlyWhitespace(bytes) ? &empty : nullptr, Settings{}, variedRecord(Settings{}, bytes));
    return 0;
  }
  for (const KeyValue& pair : list) {
    require(pair.value.empty() || (pair.value.front() != ' ' && pair.value.front() != '\t' &&
                                   pair.value.front() != '\r' && pair.value.front() != '\n'),
            "a value text starts with whitespace");
    require(pair.value.empty() || (pair.value.back() != ' ' && pair.value.back() != '\t' &&
                                   pair.value.back() != '\r' && pair.value.back() != '\n'),
            "a value text ends with whitespace");
  }
  const Settings loaded = readSettings(list);
  require(loaded.keyboardPort >= 0 && loaded.keyboardPort <= 3, "keyboardPort outside 0..3");
  require(loaded.displayMode == "windowed" || loaded.displayMode == "borderless" || loaded.displayMode == "fullscreen",
          "displayMode outside its three words");

  checkMerge(list, loaded, loaded);
  const Settings varied = variedRecord(loaded, bytes);
  checkMerge(list, loaded, varied);
  checkSave(bytes, &list, loaded, varied);
  return 0;
}
