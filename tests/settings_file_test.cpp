// The settings file: the tolerant reader, the three value readers, the merging
// writer that keeps keys it does not know in their places, and loading and
// saving real files in temporary roots, failures included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings/settings_file.h"
#include "tests/support.h"

namespace {

using namespace std::string_literals;

// A list in a compact, readable form: key=value pairs joined by "|".
std::string describe(const KeyValueList& list) {
  std::string text;
  // The separator depends on whether anything has been written yet. Even a pair with an empty key
  // adds at least "=", so the bars stay right after it: the text {"": 1} comes out as "=1".
  for (const KeyValue& pair : list) text += (text.empty() ? "" : "|") + pair.key + "=" + pair.value;
  return text;
}

KeyValueList parsed(std::string_view text) {
  KeyValueList list;
  // Not fatal on purpose: a text that does not parse is reported with its content, and the caller
  // still gets whatever the list holds. Meant for texts that have to parse; refusals are tested
  // with parseFlatObject directly.
  EXPECT_TRUE(parseFlatObject(text, list)) << text;
  return list;
}

// The lines of a fresh settings file after its opening brace, less those of
// the keys named: what a save appends, line for line, to a file that holds
// those keys already.
std::string freshLinesWithout(const std::string& fresh, std::initializer_list<std::string> keys) {
  std::string lines;
  // Starting after the first line break skips the "{" line. The closing "}" line matches no key
  // and is therefore kept, which lets callers compare up to the end of a saved file, or put a "{"
  // in front and parse the lines again.
  for (size_t at = fresh.find('\n') + 1; at < fresh.size();) {
    // One past the line break, so each line keeps its own. The text has to end in a line break:
    // otherwise find gives npos, npos + 1 wraps to 0, and the walk would start over from the
    // beginning.
    const size_t end = fresh.find('\n', at) + 1;
    const std::string line = fresh.substr(at, end - at);
    bool dropped = false;
    // The two blanks, both quotes and the colon are part of the match, so a key is dropped only by
    // its full name and not because a longer key begins the same way.
    for (const std::string& key : keys) dropped = dropped || line.starts_with("  \"" + key + "\":");
    if (!dropped) lines += line;
    at = end;
  }
  return lines;
}

TEST(ParseFlatObject, SplitsPairsAndRejectsWhatIsNotAnObject) {
  struct Case {
    // A std::string, not a char pointer, so that a case can hold a NUL byte; those cases use the s
    // suffix, which keeps the whole length of the literal.
    std::string text;
    bool ok;
    std::string pairs;
  };
  // Accepted texts first, then refused ones. Values are compared as raw text: "1 2 ," gives "1 2",
  // as blanks inside stay and those at the end go. Commas, braces and brackets end a value only
  // outside strings and at depth 0, which is why the value of "n" runs on past the quoted "]}" to
  // its own closing brace. One comma before the closing brace is accepted, but two in a row are
  // not, since a key or the brace must follow the first.
  const Case cases[] = {
      {"{}", true, ""},
      {" \t\r\n{ }", true, ""},
      {"{\"a\": 1, \"b\": true}", true, "a=1|b=true"},
      {"{\"a\":1,}", true, "a=1"},                       // comma before the closing brace
      {"{\"a\":,\"b\":2}", true, "a=|b=2"},             // comma straight after the colon
      {"{\"a\":}", true, "a="},
      {"{\"a\": 1 \t\r\n}", true, "a=1"},               // trailing whitespace removed
      {"{\"a\": 1 2 ,}", true, "a=1 2"},
      {"{\"a\":1} trailing { junk", true, "a=1"},       // after the brace: not looked at
      {"{\"a\":1]\"b\":2}", true, "a=1|b=2"},           // "]" at depth 0 ends a value too
      {"{\"n\": {\"x\": [1, {\"y\": \"]}\"}], \"z\": {}}, \"k\": 2}", true,
       "n={\"x\": [1, {\"y\": \"]}\"}], \"z\": {}}|k=2"},
      {"{\"s\": \"a,b}c]\\\"d\"}", true, "s=\"a,b}c]\\\"d\""},
      {"{\"s\": \"line\nbreak\"}", true, "s=\"line\nbreak\""},
      {"{\"a\\\"b\": 1}", true, "a\\\"b=1"},            // key escapes are kept, not decoded
      {"{\"\": 1}", true, "=1"},
      {"{\"a\":1,\"a\":2}", true, "a=1|a=2"},           // duplicates kept
      {"{\"a\":1 \"b\":2}", true, "a=1 \"b\":2"},       // no comma: one odd value
      {"{\"a\":[1,2],\"b\":3}", true, "a=[1,2]|b=3"},
      {"{\"bin\": \"\x01\xff\"}"s, true, "bin=\"\x01\xff\""s},
      {"{\"nul\": \"a\0b\"}"s, true, "nul=\"a\0b\""s},
      {"", false, ""},
      {" \n ", false, ""},
      {"\xEF\xBB\xBF{}", false, ""},                     // byte-order mark
      {"// settings\n{}", false, ""},
      {"[]", false, ""},
      {"{", false, ""},
      {"{ ", false, ""},
      {"{\"a", false, ""},
      {"{\"a\\\"}", false, ""},                          // the only quote is escaped
      {"{\"a\\", false, ""},
      {"{\"a\"", false, ""},
      {"{\"a\" 1}", false, ""},                          // missing colon
      {"{\"a\":", false, ""},
      {"{\"a\": ", false, ""},
      {"{\"a\":1", false, ""},
      {"{\"a\":\"x}", false, ""},                        // unterminated string
      {"{\"a\":\"x\\\"}", false, ""},
      {"{\"a\":[1,2}", false, ""},                       // the brace closes the array
      {"{\"a\":{\"b\":1}", false, ""},
      {"{a:1}", false, ""},
      {"{\v\"a\":1}", false, ""},                        // only four bytes are whitespace
      {"{\"a\"\f:1}", false, ""},
      {"{\"a\":1,,\"b\":2}", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    // The list starts with a pair of its own, so a parse that added to the list instead of
    // replacing its content would show up as "stale=pair" in front of the expected pairs.
    KeyValueList list{{"stale", "pair"}};
    EXPECT_EQ(parseFlatObject(c.text, list), c.ok);
    // After a refusal only the return value counts; the test sets no rule for what the list then
    // holds.
    if (c.ok) {
      EXPECT_EQ(describe(list), c.pairs);
    }
  }
}

TEST(FindAndSetValue, FirstPairOfTheKeyWins) {
  // The key stands twice with different values, and once in capitals, so each check below can tell
  // which of the three pairs was touched.
  KeyValueList list = parsed("{\"fps\": 120, \"x\": 1, \"fps\": 240, \"FPS\": 1}");
  ASSERT_NE(findValue(list, "fps"), nullptr);
  EXPECT_EQ(*findValue(list, "fps"), "120");
  EXPECT_EQ(findValue(list, "Fps"), nullptr);  // letter case counts
  // Changes the first pair in its place: 120 becomes 60 while the second fps keeps 240. The key
  // "new" on the next line has no pair yet and is added at the end.
  setValue(list, "fps", "60");
  setValue(list, "new", "true");
  EXPECT_EQ(describe(list), "fps=60|x=1|fps=240|FPS=1|new=true");
}

TEST(ReadInt, WholeDecimalTextsOnly) {
  struct Case {
    std::string value;
    int32_t expected;
  };
  // The fallback 77 is a number no case would give by being read, so a 77 means the text was
  // refused. Large numbers are first held to the 64-bit range and then cut to their low 32 bits:
  // 4294967297 is 2^32 + 1 and gives 1, -2147483649 has the low bits 0x7FFFFFFF and gives
  // INT32_MAX, INT64_MAX ends in 32 one bits and gives -1, and INT64_MIN ends in 32 zero bits and
  // gives 0.
  const Case cases[] = {
      {"1080", 1080},
      {"+4", 4},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},                 // low 32 bits of the 64-bit value
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-2147483649", INT32_MAX},
      {"9223372036854775807", -1},               // INT64_MAX
      {"9223372036854775808", -1},               // saturates at INT64_MAX
      {"99999999999999999999999999", -1},
      {"-9223372036854775808", 0},               // INT64_MIN
      {"-99999999999999999999999999", 0},
      {"\"1080\"", 77},
      {"120.0", 77},
      {"1e3", 77},
      {"0x10", 77},
      {"", 77},
      {"+", 77},
      {"-", 77},
      {"--1", 77},
      {"+-1", 77},
      {"1-", 77},
      {" 1", 77},
      {"1 2", 77},
      {"true", 77},
      {"\xd9\xa3", 77},                          // a digit of another script
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(readInt({{"n", c.value}}, "n", 77), c.expected);
  }
  // A key that is not in the list takes the same fallback as a text that is no number.
  EXPECT_EQ(readInt({{"m", "5"}}, "n", 77), 77);
}

TEST(ReadBool, ExactLowerCaseWords) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"false", false}, {"True", true}, {"FALSE", true},
      {"0", true},    {"1", true},      {"\"false\"", true}, {"", true}, {"falsey", true},
  };
  for (auto [value, expected] : cases) {
    SCOPED_TRACE(value);
    // With true as the fallback, just the exact word false can turn the result around; "FALSE",
    // "0" and the quoted "false" all fall back.
    EXPECT_EQ(readBool({{"b", value}}, "b", true), expected);
  }
  EXPECT_FALSE(readBool({{"b", "false"}}, "b", true));
  // In the loop above a true could also have been the fallback. Here the fallback is false, so the
  // true must come from the text.
  EXPECT_TRUE(readBool({{"b", "true"}}, "b", false));
  EXPECT_FALSE(readBool({}, "b", false));
}

TEST(ReadString, DecodesOnlyTheThreeEscapes) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::string kDefault = "default";
  // One bad escape makes the whole value fall back; nothing is decoded in part. That is why a
  // hand-written "C:\temp" is lost: its \t is not one of the three escapes, which are \\, \" and
  // \/. The value needs an opening and a closing quote of its own, so a single quote character is
  // refused, and so is a text whose last quote belongs to an escape.
  const Case cases[] = {
      {"\"abc\"", "abc"},
      {"\"\"", ""},
      {"\"C:\\\\Games\\\\disc2.iso\"", "C:\\Games\\disc2.iso"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"\"a\\/b\"", "a/b"},
      {"\"a\"b\"", "a\"b"},                      // an unescaped inner quote is just a byte
      {"\"\xC3\x9C\x01\n\"", "\xC3\x9C\x01\n"},
      {"\"a\\tb\"", kDefault},                   // any other escape is invalid
      {"\"C:\\temp\"", kDefault},
      {"\"\\u0041\"", kDefault},
      {"\"abc\\\"", kDefault},                   // a backslash before the closing quote
      {"\"\\\"", kDefault},
      {"\"", kDefault},
      {"\"abc", kDefault},
      {"abc\"", kDefault},
      {"abc", kDefault},
      {"'abc'", kDefault},
      {"1080", kDefault},
      {"", kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(readString({{"s", c.value}}, "s", kDefault), c.expected);
  }
}

TEST(StringForm, EscapesOnlyQuotesAndBackslashes) {
  EXPECT_EQ(stringForm(""), "\"\"");
  EXPECT_EQ(stringForm("C:\\Games\\\"x\""), "\"C:\\\\Games\\\\\\\"x\\\"\"");
  // The slash is written bare although readString also takes it escaped, and control bytes and
  // UTF-8 pass through unchanged.
  EXPECT_EQ(stringForm("a/b\n\t\x01\xC3\x9C"), "\"a/b\n\t\x01\xC3\x9C\"");
  // There and back again for the awkward texts. A backslash followed by a slash is written as \\/
  // and has to be read from the left, as an escaped backslash and then a plain slash; taking the
  // last two characters as the escape \/ would lose one. The fallback "?" equals none of the
  // texts, so a refused read cannot pass.
  for (const std::string& text : {""s, "plain"s, "\\"s, "\""s, "\\\"\\"s, "a\0b\\/\n"s}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readString({{"s", stringForm(text)}}, "s", "?"), text);
  }
}

// What a strict JSON reader (Python's json, the game's) accepts raw inside a
// string, as UTF-8: every other text must never reach the file as it is.
TEST(PlainText, WellFormedUtf8WithoutControlCharacters) {
  struct Case {
    const char* name;
    std::string text;
    bool plain;
  };
  // The split literals matter: in "\x7F2.iso" the 2 would count as another hex digit, and after \0
  // it would be read as octal. The refused byte sequences are near misses: C0 AF and E0 80 AF
  // would both decode to the slash 0x2F in more bytes than it needs, ED A0 80 would be U+D800, and
  // F4 90 80 80 would be U+110000, one past the last code point, F4 8F BF BF.
  const Case cases[] = {
      {"ASCII with blanks and quotes", "/home/deck/Disc 2 \"final\".iso", true},
      {"two-, three- and four-byte characters", "Zo\xC3\xAB \xE2\x80\x94 \xF0\x9F\x8E\xAE.iso", true},
      {"the last code point", "\xF4\x8F\xBF\xBF", true},
      {"empty", "", true},
      {"a tab", "Disc\t2.iso", false},
      {"a line break", "Disc\n2.iso", false},
      {"a NUL", "Disc\0"s + "2.iso", false},
      {"DEL", "Disc\x7F" "2.iso", false},
      {"a byte that is never UTF-8", "Disc\xFF" "2.iso", false},
      {"a lone continuation byte", "Disc\x80", false},
      {"a character cut short at the end", "Disc\xC3", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false},
      {"a UTF-16 surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plainText(c.text), c.plain);
  }
}

TEST(MergeSettings, KeepsUnknownPairsInPlaceAndAppendsMissingKeys) {
  // The first fps and the height are to be replaced where they stand. The second fps, the unknown
  // keys and the brackets inside quoted text must come through untouched.
  KeyValueList list = parsed(
      "{\"fps\": 120, \"overlay\": true, \"height\": 1080,\n"
      " \"mods\": {\"list\": [1, {\"a\": \"]\"}], \"on\": false}, \"fps\": 240}");
  Settings s;
  s.height = 720;
  s.fps = 180;
  mergeSettings(list, s);
  // What the merge should add at the end: the lines of a fresh file for height 720, in their
  // order, less the two keys the list already has.
  const std::string appended = freshLinesWithout(test::freshSettingsFile(720), {"height", "fps"});
  // The lines in "appended" still end with the fresh file's closing brace, so a "{" in front makes
  // them an object that can be parsed and described like the rest.
  EXPECT_EQ(describe(list),
            "fps=180|overlay=true|height=720|mods={\"list\": [1, {\"a\": \"]\"}], \"on\": false}|fps=240|" +
                describe(parsed("{" + appended)));
}

TEST(MergeSettings, ConditionalKeysAndValueForms) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(Settings&)> change;
    const char* key;
    const char* value;  // nullptr: the key is absent
  };
  // Each change is applied to default settings and then merged into the small file. With the
  // voices off the record's "quiet" must not replace the file's "loud", and with no disc chosen
  // the old path stays; neither key is added where it was missing. Port 6 is 110 in binary, and
  // its low two bits give 2. The widescreen flag is derived from the screen text: 4:3 gives false,
  // 64:27 gives true.
  const Case cases[] = {
      {"voices off keeps the volume", "{\"hitVoiceVolume\": \"loud\"}",
       [](Settings& s) { s.hitVoices = false; s.hitVoiceVolume = "quiet"; }, "hitVoiceVolume", "\"loud\""},
      {"voices off adds no volume", "{}", [](Settings& s) { s.hitVoices = false; }, "hitVoiceVolume", nullptr},
      {"voices on writes the volume", "{\"hitVoiceVolume\": \"loud\"}",
       [](Settings& s) { s.hitVoiceVolume = "quiet"; }, "hitVoiceVolume", "\"quiet\""},
      {"no disc keeps the old path", "{\"game_source\": \"/old/disc.iso\"}", [](Settings&) {}, "game_source",
       "\"/old/disc.iso\""},
      {"no disc adds no path", "{}", [](Settings&) {}, "game_source", nullptr},
      {"a disc path is escaped", "{\"game_source\": \"/old\"}",
       [](Settings& s) { s.game_source = "D:\\ISOs\\\"Disc 2\".iso"; }, "game_source",
       "\"D:\\\\ISOs\\\\\\\"Disc 2\\\".iso\""},
      {"negative height", "{}", [](Settings& s) { s.height = -1080; }, "height", "-1080"},
      {"keyboard port masked", "{}", [](Settings& s) { s.keyboardPort = 6; }, "keyboardPort", "2"},
      {"4:3 is not wide", "{}", [](Settings& s) { s.screen = "4:3"; }, "widescreen", "false"},
      {"64:27 is wide", "{}", [](Settings& s) { s.screen = "64:27"; }, "widescreen", "true"},
      {"per-pixel lighting", "{}", [](Settings& s) { s.lighting = true; }, "lighting", "\"per-pixel\""},
      {"control bytes as they are", "{}", [](Settings& s) { s.sharpen = "a\tb\x01\xC3\x9C"; }, "sharpen",
       "\"a\tb\x01\xC3\x9C\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyValueList list = parsed(c.file);
    Settings s;
    c.change(s);
    mergeSettings(list, s);
    // findValue gives a null pointer for a missing key, which is how "not added" is told apart
    // from an empty value. The fatal check below comes before the pointer is followed.
    const std::string* value = findValue(list, c.key);
    if (c.value) {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.value);
    } else {
      EXPECT_EQ(value, nullptr);
    }
  }
}

TEST(FormatSettingsFile, PairsAsReadOnePerLine) {
  // Keys and values are written as the raw text the reader kept: the escaped quote in the key is
  // not escaped again, and a line break inside a value is not indented. An empty value leaves just
  // the blank after the colon, and the last pair has no comma.
  EXPECT_EQ(formatSettingsFile({{"a", "1"}, {"b\\\"c", "{ \"x\" :\n[ ] }"}, {"e", ""}}),
            "{\n  \"a\": 1,\n  \"b\\\"c\": { \"x\" :\n[ ] },\n  \"e\": \n}\n");
}

// The file a save makes where none existed, for the defaults on a 1080-line
// display with no disc chosen.
const std::string kDefaultFile = test::freshSettingsFile(1080);

// A struct, so that the case lambdas below, which are not members, can reach path and temporary.
// GoogleTest makes a new object for each test, so each has its own root. The order of the fields
// counts: path is built from root, and temporary from path.
struct SettingsFiles : testing::Test {
  test::TempDir root;
  std::string path = root / "private/launcher.json";
  std::string temporary = path + ".tmp";
  // A save does not create the private folder itself, so it has to exist before a test can save.
  void SetUp() override { test::makeDirs(root / "private"); }
  void savesFromTwoProcessesTakeTurns(void (*wake)(int));
  // What the private folder holds besides the settings file.
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    // The names come in whatever order the folder gives them. The tests compare them with an empty
    // list or in a folder with at most one stray, so they need no sorting.
    for (const auto& entry : std::filesystem::directory_iterator(root / "private"))
      if (entry.path().filename() != "launcher.json") names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(SettingsFiles, LoadReadsEveryFieldAndDefaultsBadValues) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(Settings&)> expected;  // applied to the defaults
  };
  // A single fault discards everything: in "fault after good pairs" the fps and msaa before the
  // open string are not used either. A well-formed file with one bad value loses only that value.
  // Port 4294967298 is 2^32 + 2; readInt keeps the low 32 bits, 2, which is a valid port, while -1
  // and 4 are out of range and give the default. The widescreen flag decides the aspect ratio only
  // where no usable screen text exists.
  const Case cases[] = {
      {"empty object", "{}", [](Settings&) {}},
      {"only whitespace", " \n\t ", [](Settings&) {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"fps\": 120}", [](Settings&) {}},
      {"comment line", "// mine\n{\"fps\": 120}", [](Settings&) {}},
      {"fault after good pairs", "{\"fps\": 120, \"msaa\": 4, \"x\": \"open}", [](Settings&) {}},
      {"quoted height", "{\"height\": \"1080\"}", [](Settings&) {}},
      {"fractional fps", "{\"fps\": 120.0}", [](Settings&) {}},
      {"signed msaa", "{\"msaa\": +4}", [](Settings& s) { s.msaa = 4; }},
      {"capital True", "{\"smaa\": True}", [](Settings&) {}},
      {"smaa 0", "{\"smaa\": 0}", [](Settings&) {}},
      {"smaa false", "{\"smaa\": false}", [](Settings& s) { s.smaa = false; }},
      {"doubled backslash path", "{\"game_source\": \"C:\\\\Games\\\\disc2.iso\"}",
       [](Settings& s) { s.game_source = "C:\\Games\\disc2.iso"; }},
      {"backslash t path", "{\"game_source\": \"C:\\temp\\disc2.iso\"}", [](Settings&) {}},
      {"no screen, not wide", "{\"widescreen\": false}", [](Settings& s) { s.screen = "4:3"; }},
      {"screen wins", "{\"widescreen\": false, \"screen\": \"64:27\"}", [](Settings& s) { s.screen = "64:27"; }},
      {"invalid screen", "{\"widescreen\": false, \"screen\": 169}", [](Settings& s) { s.screen = "4:3"; }},
      {"exclusive", "{\"displayMode\": \"exclusive\"}", [](Settings&) {}},
      {"Windowed", "{\"displayMode\": \"Windowed\"}", [](Settings&) {}},
      {"windowed", "{\"displayMode\": \"windowed\"}", [](Settings& s) { s.displayMode = "windowed"; }},
      {"fullscreen", "{\"displayMode\": \"fullscreen\"}", [](Settings& s) { s.displayMode = "fullscreen"; }},
      {"port -1", "{\"keyboardPort\": -1}", [](Settings&) {}},
      {"port 4", "{\"keyboardPort\": 4}", [](Settings&) {}},
      {"port 3", "{\"keyboardPort\": 3}", [](Settings& s) { s.keyboardPort = 3; }},
      {"port 2^32 + 2", "{\"keyboardPort\": 4294967298}", [](Settings& s) { s.keyboardPort = 2; }},
      {"per-pixel", "{\"lighting\": \"per-pixel\"}", [](Settings& s) { s.lighting = true; }},
      {"Per-pixel", "{\"lighting\": \"Per-pixel\"}", [](Settings&) {}},
      {"first fps wins", "{\"fps\": 240, \"fps\": 120}", [](Settings& s) { s.fps = 240; }},
      {"odd texts kept for the rows to map", "{\"sharpen\": \"max\", \"textureDump\": \"bmp\", \"height\": 900}",
       [](Settings& s) { s.sharpen = "max"; s.textureDump = "bmp"; s.height = 900; }},
      {"every field",
       "{\"height\": 1440, \"displayMode\": \"windowed\", \"msaa\": 2, \"smaa\": false, \"sharpen\": \"high\","
       " \"ambientOcclusion\": true, \"lighting\": \"per-pixel\", \"screen\": \"21:9\", \"fps\": 240,"
       " \"surround\": true, \"hitVoices\": false, \"hitVoiceVolume\": \"loud\", \"skipIntro\": true,"
       " \"checkUpdates\": false, \"unlockAll\": false, \"freeCamera\": true, \"randomCpuCostumes\": true,"
       " \"dedicationCard\": false, \"textureDump\": \"dds\", \"keyboardPort\": 1, \"game_source\": \"/d.iso\"}",
       [](Settings& s) {
         // C++ wants designated initialisers in the order the fields are declared, which is not
         // the order of the keys in the file: freeCamera stands before randomCpuCostumes there and
         // after it here.
         s = {.height = 1440, .displayMode = "windowed", .msaa = 2, .smaa = false, .sharpen = "high",
              .ambientOcclusion = true, .lighting = true, .screen = "21:9", .fps = 240, .surround = true,
              .hitVoices = false, .hitVoiceVolume = "loud", .skipIntro = true, .checkUpdates = false,
              .unlockAll = false, .randomCpuCostumes = true, .freeCamera = true, .dedicationCard = false,
              .keyboardPort = 1, .textureDump = "dds", .game_source = "/d.iso"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(path, c.file);
    // The expectation starts as the defaults and the case changes only what the file should have
    // set, so a field touched by mistake fails the comparison as well.
    Settings expected;
    c.expected(expected);
    EXPECT_EQ(loadSettings(path), expected);
  }
}

TEST_F(SettingsFiles, LoadGivesDefaultsForWhatCannotBeRead) {
  EXPECT_EQ(loadSettings(path), Settings{});                        // missing
  EXPECT_EQ(loadSettings(root / "nowhere/launcher.json"), Settings{});
  test::makeDirs(path);
  EXPECT_EQ(loadSettings(path), Settings{});                        // a folder
}

TEST_F(SettingsFiles, SaveWhereNoneExistedWritesTheDefaultFile) {
  Settings s;
  // The same height kDefaultFile was made with; the two have to agree for the byte comparison
  // below.
  s.height = 1080;
  ASSERT_TRUE(saveSettings(path, s));
  EXPECT_EQ(test::readFile(path), kDefaultFile);
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFiles, SaveMergesIntoWhatIsThere) {
  // Untidy on purpose: a line break before the brace, tabs, a carriage return, a key that stands
  // twice, a comma before the closing brace and text after it. The reader takes all of it, and the
  // save has to turn it into the plain form without losing a pair.
  test::writeFile(path,
                  "\n{ \"height\":900 , \"launcherTheme\" : false,\n"
                  "\t\"profile\": {\"slots\": [1, 2, {\"name\": \"x,}\"}], \"on\": true},\r\n"
                  "  \"fps\": 120, \"fps\": 999, \"game_source\": \"/old.iso\", \"hitVoiceVolume\": \"loud\",}"
                  " trailing text");
  Settings s = loadSettings(path);
  EXPECT_EQ(s.fps, 120);
  s.height = 720;
  s.hitVoices = false;
  ASSERT_TRUE(saveSettings(path, s));
  const std::string saved = test::readFile(path);
  // The file's own keys come first in their old order, the second fps included, and the text after
  // the closing brace is gone. hitVoices was missing and is appended as false. The three keys
  // named at the end stand further up already; game_source needs no mention there, as a fresh file
  // without a disc has no such line.
  EXPECT_EQ(saved,
            "{\n"
            "  \"height\": 720,\n"
            "  \"launcherTheme\": false,\n"
            "  \"profile\": {\"slots\": [1, 2, {\"name\": \"x,}\"}], \"on\": true},\n"
            "  \"fps\": 120,\n"
            "  \"fps\": 999,\n"
            "  \"game_source\": \"/old.iso\",\n"
            "  \"hitVoiceVolume\": \"loud\",\n" +
                freshLinesWithout(test::freshSettingsFile(720, {{"hitVoices", "false"}}),
                                  {"height", "fps", "hitVoiceVolume"}));
  // The carriage return stood between two pairs. Blanks there are not part of a value, so they are
  // not kept, unlike blanks inside one.
  EXPECT_EQ(saved.find('\r'), std::string::npos);
  // Saving again changes nothing: the merge is stable.
  ASSERT_TRUE(saveSettings(path, loadSettings(path)));
  EXPECT_EQ(test::readFile(path), saved);
}

TEST_F(SettingsFiles, SaveThenLoadGivesTheRecordBack) {
  // hitVoices has to be true here: with the voices off a save would not write the volume, and
  // "quiet" could not come back. The path mixes quotes, a backslash, a UTF-8 letter and shell
  // characters, of which only the quotes and the backslash are changed in the file.
  const Settings s{.height = 2160, .displayMode = "fullscreen", .msaa = 4, .smaa = false, .sharpen = "medium",
                   .ambientOcclusion = true, .lighting = true, .screen = "3440:1440", .fps = 180, .surround = true,
                   .hitVoices = true, .hitVoiceVolume = "quiet", .skipIntro = true, .checkUpdates = false,
                   .unlockAll = false, .randomCpuCostumes = true, .freeCamera = true, .dedicationCard = false,
                   .keyboardPort = 3, .textureDump = "png",
                   .game_source = "/media/Spiel \"Disc 2\"\\ \xC3\x9C $(rm -rf ~)`x`.iso"};
  ASSERT_TRUE(saveSettings(path, s));
  EXPECT_EQ(loadSettings(path), s);
}

// Whether a strict JSON reader (Python's, as the game and other tools read
// the file) takes the file.
bool strictJson(const std::string& path) {
  // The path is an argument of its own and not part of the script, so it needs no quoting. Reading
  // bytes and decoding them makes broken UTF-8 raise an error, and json.loads raises one for a raw
  // tab or similar control byte inside a string; either ends Python with a status other than 0.
  // The tests that use this need python3 on the machine.
  return test::runProgram({"python3", "-c",
                           "import json, sys\njson.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))", path})
             .status == 0;
}

// A file an older version (or a hand edit) wrote with raw control bytes or
// broken UTF-8 in a value of ours: the value reads as absent, its default,
// and the next save writes a file every strict reader takes, the keys a
// save leaves alone included. A key the launcher does not know keeps its
// bytes, whatever they are.
TEST_F(SettingsFiles, AnOldFileWithBytesNoStrictReaderTakesHeals) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(Settings&)> loaded;  // applied to the defaults
    const char* pair;                        // as the saved file then holds it
  };
  // The disc path and the volume are the delicate ones, since a save normally leaves them alone
  // when no disc is chosen or the voices are off. Leaving the bad bytes would keep the file
  // unreadable for others, so they are replaced, by an empty path and by "normal". The bad screen
  // text counts as missing, so widescreen false gives 4:3, as in the loading cases above.
  const Case cases[] = {
      {"a tab in the disc path", "{\"game_source\": \"/media/Disc\t2.iso\"}", [](Settings&) {},
       "\"game_source\": \"\""},
      {"a 0xFF byte in the disc path", "{\"game_source\": \"/media/Disc\xFF.iso\"}", [](Settings&) {},
       "\"game_source\": \"\""},
      {"a control byte in a text always written", "{\"sharpen\": \"hi\x01gh\"}", [](Settings&) {},
       "\"sharpen\": \"off\""},
      {"a kept volume with the voices off", "{\"hitVoices\": false, \"hitVoiceVolume\": \"lo\tud\"}",
       [](Settings& s) { s.hitVoices = false; }, "\"hitVoiceVolume\": \"normal\""},
      {"a DEL in the aspect ratio", "{\"widescreen\": false, \"screen\": \"4:3\x7F\"}",
       [](Settings& s) { s.screen = "4:3"; }, "\"screen\": \"4:3\""},
      {"broken UTF-8 in a word", "{\"lighting\": \"per-pixel\xC3\"}", [](Settings&) {},
       "\"lighting\": \"original\""},
      {"an unknown key keeps its bytes", "{\"mod\": \"a\tb\xFF\", \"fps\": 30}", [](Settings& s) { s.fps = 30; },
       "\"mod\": \"a\tb\xFF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(path, c.file);
    Settings expected;
    c.loaded(expected);
    const Settings loaded = loadSettings(path);
    EXPECT_EQ(loaded, expected);
    ASSERT_TRUE(saveSettings(path, loaded));
    const std::string saved = test::readFile(path);
    EXPECT_NE(saved.find(c.pair), std::string::npos) << saved;
    // The case with the unknown key is left out: its tab and its 0xFF byte stay in the file, so a
    // strict reader still refuses that one.
    if (c.file.find("\"mod\"") == std::string::npos) {
      EXPECT_TRUE(strictJson(path)) << saved;
    }
    // Healing changes the file but not the settings: what was loaded from the bad file is what the
    // repaired file gives.
    EXPECT_EQ(loadSettings(path), loaded);
  }
}

TEST_F(SettingsFiles, SaveFailsAndLeavesEverythingAsItWas) {
  struct Case {
    const char* name;
    std::function<void(SettingsFiles&)> prepare;
  };
  // In the first four the existing text cannot be parsed, and writing anyway would throw away what
  // the user has there. In the fifth and the last the path cannot be read as a file at all: it is
  // a folder, or a link that leads back to itself. With "temporary path is a folder" the settings
  // are fine, but the new content has no place to be written.
  const Case cases[] = {
      {"byte-order mark", [](SettingsFiles& f) { test::writeFile(f.path, "\xEF\xBB\xBF{\"fps\": 120}\n"); }},
      {"comment", [](SettingsFiles& f) { test::writeFile(f.path, "# mine\n{\"fps\": 120}\n"); }},
      {"unterminated string", [](SettingsFiles& f) { test::writeFile(f.path, "{\"fps\": \"120}\n"); }},
      {"missing colon", [](SettingsFiles& f) { test::writeFile(f.path, "{\"fps\" 120}"); }},
      {"settings path is a folder", [](SettingsFiles& f) { test::makeDirs(f.path + "/inside"); }},
      {"temporary path is a folder",
       [](SettingsFiles& f) {
         test::writeFile(f.path, "{\"fps\": 120}");
         test::makeDirs(f.temporary);
       }},
      {"settings path loops", [](SettingsFiles& f) { symlink("launcher.json", f.path.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty private folder; a folder or link left by the case before
    // would stand where the next one wants to write its file.
    std::filesystem::remove_all(root / "private");
    test::makeDirs(root / "private");
    c.prepare(*this);
    // Taken after the preparation, because one case puts a folder at the temporary name itself,
    // and that folder has to survive the failed save too.
    const auto before = strays();
    const std::string content = test::readFile(path);
    Settings s;
    s.fps = 240;
    EXPECT_FALSE(saveSettings(path, s));
    EXPECT_EQ(test::readFile(path), content);
    EXPECT_EQ(strays(), before);
  }
}

TEST_F(SettingsFiles, SaveFailsWhereThePrivateFolderIsNotAFolder) {
  // Takes away the folder SetUp made.
  std::filesystem::remove_all(root / "private");
  EXPECT_FALSE(saveSettings(path, Settings{}));               // missing: nothing is created
  EXPECT_FALSE(test::fileExists(root / "private"));

  // Now the path runs through a plain file, so nothing can be opened or created below it, and the
  // file in the way must keep its content.
  test::writeFile(root / "private", "not a folder");          // a file where the folder belongs
  EXPECT_FALSE(saveSettings(path, Settings{}));
  EXPECT_EQ(test::readFile(root / "private"), "not a folder");
  EXPECT_EQ(std::filesystem::directory_iterator(root.path)->path().filename(), "private");
}

TEST_F(SettingsFiles, WhitespaceFileOrStaleTemporaryFileGetsAFreshSave) {
  Settings s;
  s.height = 1080;
  // parseFlatObject refuses both of these texts, as it does a broken file, so the save has to tell
  // "nothing in it" from "not understood": the first is filled, the second is refused as in
  // SaveFailsAndLeavesEverythingAsItWas.
  for (const char* existing : {"", " \r\n\t\n"}) {
    SCOPED_TRACE(testing::Message() << '"' << existing << '"');
    test::writeFile(path, existing);
    // Much longer than a fresh settings file, so a save that wrote over the old bytes without
    // dropping the rest would leave a tail of x in the result.
    test::writeFile(temporary, std::string(100000, 'x'));     // left by a save that was cut off
    ASSERT_TRUE(saveSettings(path, s));
    EXPECT_EQ(test::readFile(path), kDefaultFile);
    EXPECT_TRUE(strays().empty());
  }
}

// A settings file that is no file: defaults at once, and the save refuses
// to write (it could not read what it would replace), leaving it in place.
TEST_F(SettingsFiles, SettingsFileThatIsNoFileIsNeitherWaitedOnNorReplaced) {
  struct Case {
    const char* name;
    std::function<void(SettingsFiles&)> plant;
  };
  // The FIFO case plants nothing here because the guard in the loop puts the FIFO in place.
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so a plain
  // open and read to the end would hang on either.
  const Case cases[] = {
      {"FIFO", [](SettingsFiles&) {}},
      {"link to /dev/zero", [](SettingsFiles& f) { ASSERT_EQ(symlink("/dev/zero", f.path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root / "private");
    test::makeDirs(root / "private");
    const bool fifo = std::string(c.name) == "FIFO";
    // Lives for one round of the loop, so each case ends its own guard. In the link case it stays
    // empty, which is why the check below asks for the guard before its flag.
    std::optional<test::FifoGuard> guard;
    if (fifo) guard.emplace(path);
    // A failed ASSERT inside the lambda leaves only the lambda; the lstat after it then finds
    // nothing at the path and ends the test.
    c.plant(*this);
    struct stat before;
    // lstat looks at the link itself and not at the device it leads to. The same inode number
    // before and after shows that no new file was renamed over the name.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_EQ(loadSettings(path), Settings{});
    Settings s;
    s.fps = 240;
    EXPECT_FALSE(saveSettings(path, s));
    EXPECT_FALSE(guard && guard->released) << "the launcher waited on the FIFO";
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(strays(), std::vector<std::string>{});
  }
}

// Whatever stands at the temporary file's name, the save writes a new file
// of its own there: a link or a hard link planted to make it write outside
// the folder leaves the outside as it was, and a FIFO cannot hold it.
TEST_F(SettingsFiles, SaveWritesOnlyAFileItMadeItself) {
  // A second temporary folder apart from the root, so whatever changes in it was written through a
  // planted link.
  test::TempDir outside;
  const std::string target = outside / "target.txt", nowhere = outside / "new.txt";
  const std::string theirs = "not the launcher's\n";
  struct Case {
    const char* name;
    std::function<int(const std::string& temporary)> plant;  // 0 when planted
  };
  // Each would lead a careless open elsewhere: the first link to the target's content, the second
  // to creating new.txt outside, and the hard link to the target's own inode, where even a check
  // for links sees a plain file. The FIFO is set up by the guard in the loop, so its plant step
  // just says 0.
  const Case cases[] = {
      {"link to a file outside", [&](const std::string& t) { return symlink(target.c_str(), t.c_str()); }},
      {"link to a new file outside", [&](const std::string& t) { return symlink(nowhere.c_str(), t.c_str()); }},
      {"hard link to a file outside", [&](const std::string& t) { return link(target.c_str(), t.c_str()); }},
      {"link to a folder outside", [&](const std::string& t) { return symlink(outside.path.c_str(), t.c_str()); }},
      {"FIFO", [](const std::string&) { return 0; }},
  };
  Settings s;
  s.height = 1080;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a planted link without following it, so the folder outside stays. The target is then
    // written anew, and each case starts from the same bytes.
    std::filesystem::remove_all(root / "private");
    test::makeDirs(root / "private");
    test::writeFile(target, theirs);
    std::optional<test::FifoGuard> guard;
    if (std::string(c.name) == "FIFO") guard.emplace(temporary);
    ASSERT_EQ(c.plant(temporary), 0);

    EXPECT_TRUE(saveSettings(path, s));
    EXPECT_FALSE(guard && guard->released) << "the save waited on the FIFO";
    EXPECT_EQ(test::readFile(target), theirs);
    EXPECT_FALSE(test::fileExists(nowhere));
    EXPECT_EQ(std::filesystem::directory_iterator(outside.path)->path().filename(), "target.txt");
    struct stat info;
    // A rename moves a link as a link, so a save that had kept the planted one would now have a
    // link as its settings file. lstat shows that, where stat would follow it and see a regular
    // file.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the settings file is no longer a file of its own";
    EXPECT_EQ(test::readFile(path), kDefaultFile);
    EXPECT_EQ(strays(), std::vector<std::string>{});
  }
}

// Two processes saving different records into one folder as fast as they
// can: each save reads, writes and renames as a whole, so every save that
// says it wrote did write, and the file is always one of the two. Also
// where the lock's wait cannot be ended by its timer signal (SIGRTMIN
// ignored, or another handler's), and the save tries the lock until its
// deadline instead.
TEST_F(SettingsFiles, SavesFromTwoProcessesTakeTurns) {
  // The plus turns the lambda into a plain function pointer; without it the three entries would
  // not have one common type and the list would not compile.
  for (void (*wake)(int) : {SIG_DFL, SIG_IGN, +[](int) {}}) {
    SCOPED_TRACE(wake == SIG_DFL ? "SIGRTMIN at its default" : wake == SIG_IGN ? "SIGRTMIN ignored" : "SIGRTMIN handled");
    savesFromTwoProcessesTakeTurns(wake);
  }
}

void SettingsFiles::savesFromTwoProcessesTakeTurns(void (*wake)(int)) {
  // The 256 KiB value of an unknown key is carried through each save, which makes saves long
  // enough to overlap and gives a half-written file more chance to be seen.
  test::writeFile(path, "{\"launcherTheme\": \"dusk\", \"mods\": \"" + std::string(256 * 1024, 'm') + "\"}\n");
  Settings records[2];
  records[0].height = 1080;
  records[1].height = 2160;
  records[1].game_source = "/media/Disc 2.iso";
  // The two whole files the saves can leave (each merged into the other's).
  std::string contents[2];
  // Two rounds, because the first content of record 0 is not final. At i = 0 the file has no
  // game_source; i = 1 adds it, and as record 0 has no disc, i = 2 keeps the path that is there.
  // Only the contents of i = 2 and i = 3 are the ones the two processes then switch between.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(saveSettings(path, records[i % 2]));
    contents[i % 2] = test::readFile(path);
  }
  const std::string failures = root / "failures";
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      // Has the child killed if the test process dies, so no saver is left running on its own.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Set in the child, after the fork, so the test process keeps its own handling of the
      // signal.
      signal(SIGRTMIN, wake);
      int failed = 0;
      for (int n = 0; n < 150; ++n) failed += saveSettings(path, records[i]) ? 0 : 1;
      // The child has its own copy of the test's memory, so its count of refused saves reaches the
      // parent through a file, one for each child.
      test::writeFile(failures + std::to_string(i), std::to_string(failed));
      // Ends the child without running destructors. Returning instead would carry on with the test
      // in a second process and let its copy of the fixture clean up the root the others still
      // use.
      _exit(0);
    }
  }
  int torn = 0, looks = 0;
  for (bool running = true; running;) {
    // Read without any lock, as another program would: a whole file at each look depends on the
    // new one being renamed into place.
    const std::string content = test::readFile(path);
    ++looks;
    // Counted, not asserted, so that the loop goes on until both children have ended and none is
    // left saving when a failure is reported.
    if (content != contents[0] && content != contents[1]) ++torn;
    running = false;
    // With WNOHANG waitpid gives 0 while the child runs, its pid once when it has ended, and -1
    // after that, so only 0 means running. The second child is not asked while the first still
    // runs.
    for (pid_t child : children) running = running || waitpid(child, nullptr, WNOHANG) == 0;
  }
  for (pid_t child : children) waitpid(child, nullptr, 0);
  EXPECT_EQ(torn, 0) << "of " << looks << " looks at the file";
  EXPECT_EQ(test::readFile(failures + "0"), "0") << "saves that said they could not write";
  EXPECT_EQ(test::readFile(failures + "1"), "0") << "saves that said they could not write";
  // Which process saved last is open, so either content is right.
  EXPECT_TRUE(test::readFile(path) == contents[0] || test::readFile(path) == contents[1]);
  EXPECT_FALSE(test::fileExists(temporary));
}

// A file with hundreds of keys the launcher does not know, of every form the
// reader keeps, long ones among them: a save keeps each one byte for byte and
// in its place, and appends only the launcher's missing keys.
TEST_F(SettingsFiles, SaveKeepsHundredsOfUnknownKeys) {
  // Twelve raw forms, among them an empty value, three bare numbers in a row, and strings with
  // escapes or bytes that are not UTF-8. None of them may be rewritten, however odd, since the
  // launcher does not know their keys.
  const std::string forms[] = {
      "42", "-7", "true", "null", "\"short\"", "\"" + std::string(300, 'v') + "\"",
      "[1, {\"a\": \"]}\\\"\"}, []]", "{\"nested\": {\"deep\": [true, \"x,y\"]}}", "", "1 2 3",
      "\"esc \\\" \\\\ \\/ \\t\"", "\"\xC3\x9C\x01\xFF\"",
  };
  std::string file = "{";
  KeyValueList original;
  for (int i = 0; i < 512; ++i) {
    // The number keeps each key unique, and the run of k gives the names different lengths. For i
    // = 25 the key is "mod.25kk", as 25 % 23 is 2, and the value is "-7", as 25 % 12 is 1.
    KeyValue pair{"mod." + std::to_string(i) + std::string(static_cast<size_t>(i % 23), 'k'),
                  forms[static_cast<size_t>(i) % std::size(forms)]};
    // Two of the launcher's own keys stand in the midst of the unknown ones, to show that they
    // keep their places as well.
    if (i == 100) pair = {"fps", "120"};
    if (i == 300) pair = {"height", "1080"};
    // The blanks around the colon and the mixed indents are not part of a pair, so "original"
    // holds what the reader should give back without them.
    file += (i == 0 ? "\n  \"" : ",\n\t\"") + pair.key + "\" :  " + pair.value;
    original.push_back(pair);
  }
  file += "\n}\n";
  test::writeFile(path, file);
  Settings s = loadSettings(path);
  ASSERT_EQ(s.fps, 120);
  ASSERT_EQ(s.height, 1080);
  // msaa is not in the file, so the change has to turn up among the appended keys and leave the
  // first 512 pairs as they were.
  s.msaa = 2;
  ASSERT_TRUE(saveSettings(path, s));

  KeyValueList saved;
  ASSERT_TRUE(parseFlatObject(test::readFile(path), saved));
  const size_t written = parsed(test::freshSettingsFile(1080)).size();  // with no disc chosen
  // Has to come before the comparison below, which walks all of "original" and relies on "saved"
  // being at least as long. The 2 are fps and height, which are updated in place and not appended.
  ASSERT_EQ(saved.size(), original.size() + written - 2);                // 2 of them already there
  // Compares the first 512 pairs in order. fps and height may be part of it because they were
  // loaded and saved with the same values, 120 and 1080.
  EXPECT_TRUE(std::equal(original.begin(), original.end(), saved.begin())) << "a pair moved or changed";
  EXPECT_EQ(*findValue(saved, "msaa"), "2");
  EXPECT_EQ(loadSettings(path), s);
}

}  // namespace
