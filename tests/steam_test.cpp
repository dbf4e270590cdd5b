// Add to Steam on a made-up Steam folder under a temporary home: three
// account folders (0 among them, which is no account), a loginusers.vdf
// naming the most recent, and a shortcuts.vdf written by python3-vdf. What
// the launcher writes is read back by two readers that are not ours,
// Debian's python3-vdf and npm's steam-shortcut-editor. The real executable
// runs the commands; a stand-in steam on PATH plays a running Steam for the
// window's two presses; hostile files are a table of cases.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/add_to_steam.h"
#include "app/frame_loop.h"
#include "tasks/steam.h"
#include "tasks/steam_vdf.h"
#include "tests/support.h"
#include "ui/draw.h"
#include "ui/pages.h"
#include "ui/png.h"

namespace {

// A literal's bytes, NULs included.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has python3-vdf
constexpr const char* kAlice = "11111";              // in loginusers.vdf, not the most recent
constexpr const char* kBob = "22222";                // the most recent
// SteamID64s whose low 32 bits are the folders' names.
constexpr const char* kAliceId64 = "76561197960276839";
constexpr const char* kBobId64 = "76561197960287950";

// Two entries of other programs, with keys we do not know, in the three
// types Steam writes in this file (the other number types are the format
// test's, and steam-shortcut-editor reads only these).
const char* const kEarlierEntries = R"PY(
earlier = {"shortcuts": {
  "0": {"appid": -1234567, "AppName": "Emulator", "Exe": '"/usr/bin/emu"', "StartDir": '"/usr/bin/"',
        "icon": "", "LaunchOptions": "-fullscreen %command%", "IsHidden": 0, "tags": {"0": "Retro", "1": "Favourite"},
        "X-Unknown": "kept", "X-Count": 7},
  "1": {"appid": -99, "appname": "Other Tool", "exe": "/opt/tool", "OpenVR": 1, "Devkit": 0},
}}
)PY";

const char* const kPythonPrelude = R"PY(
import json, sys, zlib, vdf
from vdf import binary_loads, binary_dumps
def ours_id(exe):
    v = zlib.crc32((exe + "Varkona Zelthar").encode()) | 0x80000000
    return v - (1 << 32)
)PY";

struct SteamHome : test::TempDir {
  std::string home = path + "/home";
  std::string steam = home + "/.local/share/Steam";
  std::string root = path + "/Zoë's $Games (1)";  // spaces, a quote, $ and a letter beyond ASCII
  std::string starter = root + "/varkona-zelthar.sh";

  std::string config(const std::string& account) const { return steam + "/userdata/" + account + "/config"; }
  std::string shortcuts(const std::string& account = kBob) const { return config(account) + "/shortcuts.vdf"; }

  SteamHome() {
    for (const char* account : {"0", kAlice, kBob}) test::makeDirs(steam + "/userdata/" + account);
    test::makeDirs(steam + "/userdata/ac");
    test::writeFile(steam + "/config/loginusers.vdf", std::string("\"users\"\n{\n") +
        "\t\"" + kAliceId64 + "\"\n\t{\n\t\t\"PersonaName\"\t\t\"Alice\"\n\t\t\"MostRecent\"\t\t\"0\"\n\t}\n" +
        "\t\"" + kBobId64 + "\"\n\t{\n\t\t\"AccountName\"\t\t\"bob\"\n\t\t\"PersonaName\"\t\t\"Bob\"\n" +
        "\t\t\"MostRecent\"\t\t\"1\"\n\t\t\"Timestamp\"\t\t\"1700000000\"\n\t}\n}\n");
    test::makeDirs(root + "/private");  // the starter makes it; the settings are saved there
    test::writeFile(starter, test::readFile(LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh"), true);
    test::writeFile(root + "/tools/launcher-background.png",
                    test::readFile(LAUNCHER_SOURCE_DIR "/demo/tools/launcher-background.png"));
  }
  // Bob's shortcuts.vdf as python3-vdf writes the earlier entries.
  void writeEarlier() const {
    test::makeDirs(config(kBob));
    const test::RunResult made = python(std::string(kEarlierEntries) +
                                        "sys.stdout.buffer.write(binary_dumps(earlier))");
    ASSERT_EQ(made.status, 0) << made.err;
    test::writeFile(shortcuts(), made.out);
  }
  test::RunResult python(const std::string& body) const {
    return test::runProgram({kPython, "-c", std::string(kPythonPrelude) + body});
  }
  test::RunResult launcher(const std::string& command, const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all = {"HOME=" + home, "-VARKONA_STARTER", "-VARKONA_ICON"};
    all.insert(all.end(), env.begin(), env.end());
    return test::runProgram({LAUNCHER_EXE, command, root}, all);
  }
  std::string appIdText() const { return std::to_string(shortcutAppId("\"" + starter + "\"", kSteamAppName)); }
};

// The width and height a PNG's header gives.
std::pair<int, int> pngSize(const std::string& png) {
  if (png.size() < 24) return {0, 0};
  const auto be = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return {be(16), be(20)};
}

}  // namespace

TEST(SteamFormat, AppIdIsZlibsCrcOfExeAndNameWithTheTopBit) {
  // zlib.crc32(b'"/a/b.sh"Varkona Zelthar') | 0x80000000, and the check value of CRC-32.
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  const test::RunResult python = test::runProgram(
      {kPython, "-c", "import zlib; print(zlib.crc32(b'\"/a/b.sh\"Varkona Zelthar') | 0x80000000)"});
  ASSERT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(std::to_string(shortcutAppId("\"/a/b.sh\"", kSteamAppName)) + "\n", python.out);
}

// Round trip of every file shape the reader takes, and the shapes it refuses.
TEST(SteamFormat, ReadsBackWhatItTookAndRefusesWhatItCannotKeep) {
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += bytes("\0m\0");
  deep += std::string(1000, '\x08') + "\x08";
  struct Case {
    const char* name;
    std::string bytes;
    bool parses;
  } cases[] = {
      {"empty map",            bytes("\x08"),                                             true},
      {"every number type",    bytes("\x00s\x00\x02i\x00\x01\x02\x03\x04\x03" "f\x00\x00\x00\x80?"
                                     "\x07u\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0a" "l\x00\x08\x07\x06\x05\x04\x03\x02\x01"
                                     "\x06" "c\x00\x01\x02\x03\x04\x01t\x00text\x00\x08\x08"), true},
      {"no bytes",             "",                                                                 false},
      {"map not ended",        bytes("\x00shortcuts\x00\x00" "0\x00\x01" "AppName\x00x\x00"), false},
      {"unknown type byte",    bytes("\x00s\x00\x42k\x00\x08\x08"),                       false},
      {"text without its NUL", bytes("\x00s\x00\x01k\x00value"),                         false},
      {"number cut short",     bytes("\x00s\x00\x02k\x00\x01\x02"),                       false},
      {"maps 1,000 deep",      deep,                                                               false},
      {"bytes after the end",  bytes("\x08\x08"),                                         false},
  };
  for (const Case& c : cases) {
    std::vector<KvItem> items;
    std::string why;
    EXPECT_EQ(parseBinaryKv(c.bytes, items, why), c.parses) << c.name;
    if (c.parses) {
      EXPECT_EQ(writeBinaryKv(items), c.bytes) << c.name;
    } else {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
}

TEST(SteamAccounts, TheMostRecentLoginElseEveryAccountFolderButZeroAndAc) {
  SteamHome fixture;
  const std::vector<SteamAccount> recent = steamAccounts(fixture.steam);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].id, kBob);
  EXPECT_EQ(recent[0].persona, "Bob");

  struct Case {
    const char* name;
    std::string loginUsers;
    std::string expected;  // personas
  } cases[] = {
      {"does not parse",      "\"users\" { \"7656\" { \"MostRecent\" ",                        "11111 and 22222"},
      {"none most recent",    std::string("\"users\" { \"") + kAliceId64 + "\" { \"PersonaName\" \"Alice\" } }", "Alice and 22222"},
      {"recent has no folder", "\"users\" { \"76561197960265728\" { \"MostRecent\" \"1\" } }", "11111 and 22222"},
  };
  for (const Case& c : cases) {
    test::writeFile(fixture.steam + "/config/loginusers.vdf", c.loginUsers);
    EXPECT_EQ(personaList(steamAccounts(fixture.steam)), c.expected) << c.name;
  }
}

TEST(SteamPlaces, EachRealFolderOnceInTheirOrder) {
  test::TempDir home;
  test::makeDirs(home / ".local/share/Steam");
  test::makeDirs(home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
  test::makeDirs(home / ".steam");
  ASSERT_EQ(symlink((home.path + "/.local/share/Steam").c_str(), (home.path + "/.steam/steam").c_str()), 0);
  test::writeFile(home / ".steam/debian-installation", "a file, not a folder");
  const std::vector<SteamPlace> places = steamPlaces(home.path);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].folder, home.path + "/.local/share/Steam");
  EXPECT_FALSE(places[0].flatpak);
  EXPECT_TRUE(places[1].flatpak);
}

// The whole round: add, add again, remove, each read back by both readers.
TEST(SteamShortcut, TwoIndependentReadersSeeOurEntryAndEveryEarlierOneUnchanged) {
  SteamHome fixture;
  fixture.writeEarlier();
  const std::string before = test::readFile(fixture.shortcuts());

  const test::RunResult added = fixture.launcher("--add-to-steam");
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  EXPECT_EQ(added.out, "Added to Steam for Bob\n");
  const std::string written = test::readFile(fixture.shortcuts());
  EXPECT_EQ(test::readFile(fixture.shortcuts() + ".bak"), before);

  const std::string exe = "\"" + fixture.starter + "\"";
  const std::string check = std::string(kEarlierEntries) + R"PY(
exe, start, got = sys.argv[1], sys.argv[2], binary_loads(open(sys.argv[3], "rb").read())
entries = got["shortcuts"]
assert entries["0"] == earlier["shortcuts"]["0"], entries["0"]
assert entries["1"] == earlier["shortcuts"]["1"], entries["1"]
ours = entries["2"]
assert sorted(entries) == ["0", "1", "2"], sorted(entries)
assert ours["AppName"] == "Varkona Zelthar" and ours["Exe"] == exe and ours["StartDir"] == start, ours
assert ours["LaunchOptions"] == "" and ours["AllowDesktopConfig"] == 1 and ours["AllowOverlay"] == 1, ours
assert ours["appid"] == ours_id(exe), (ours["appid"], ours_id(exe))
print("ok")
)PY";
  const std::string start = "\"" + fixture.root + "\"";
  const test::RunResult python = test::runProgram({kPython, "-c", std::string(kPythonPrelude) + check, exe, start, fixture.shortcuts()});
  EXPECT_EQ(python.out, "ok\n") << python.err;

  const std::string node = R"JS(
const [exe, start, file, before] = process.argv.slice(1);
const editor = require("steam-shortcut-editor");
const fs = require("fs");
const opts = {autoConvertBooleans: false, autoConvertArrays: false};
const got = editor.parseBuffer(fs.readFileSync(file), opts).shortcuts;
const old = editor.parseBuffer(fs.readFileSync(before), opts).shortcuts;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
if (!same(got["0"], old["0"]) || !same(got["1"], old["1"])) throw new Error("an earlier entry changed");
const ours = got["2"];
const crc = (s) => { let c = ~0; for (const b of Buffer.from(s)) { c ^= b; for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xEDB88320 : c >>> 1; } return ~c | 0; };
if (ours.AppName !== "Varkona Zelthar" || ours.Exe !== exe || ours.StartDir !== start || ours.LaunchOptions !== "")
  throw new Error(JSON.stringify(ours));
if (ours.appid !== (crc(exe + "Varkona Zelthar") | 0x80000000)) throw new Error("appid " + ours.appid);
console.log("ok");
)JS";
  test::writeFile(fixture / "before.vdf", before);
  const test::RunResult js = test::runProgram({"node", "-e", node, exe, start, fixture.shortcuts(), fixture / "before.vdf"},
                                              {"NODE_PATH=" LAUNCHER_TEST_ORACLES "/node_modules"});
  EXPECT_EQ(js.out, "ok\n") << js.err;

  // The pictures, at their sizes, for Bob alone.
  for (const SteamArtFile& art : kSteamArt) {
    const std::string png = test::readFile(fixture.config(kBob) + "/grid/" + fixture.appIdText() + art.suffix);
    EXPECT_EQ(pngSize(png), std::make_pair(art.w, art.h)) << art.suffix;
  }
  EXPECT_FALSE(test::fileExists(fixture.config(kAlice)));
  EXPECT_FALSE(test::fileExists(fixture.config("0")));

  // Again: the same bytes, the backup untouched, still one entry of ours.
  ASSERT_EQ(fixture.launcher("--add-to-steam").status, 0);
  EXPECT_EQ(test::readFile(fixture.shortcuts()), written);
  EXPECT_EQ(test::readFile(fixture.shortcuts() + ".bak"), before);
  EXPECT_EQ(fixture.launcher("--steam-status").out,
            "steam: " + fixture.steam + "\naccounts: Bob\nshortcut: in-steam\nrunning: no\n");

  // Removed: exactly the earlier entries, and none of our pictures.
  const test::RunResult removed = fixture.launcher("--remove-from-steam");
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(removed.out, "Removed from Steam for Bob\n");
  EXPECT_EQ(test::readFile(fixture.shortcuts()), before);
  for (const SteamArtFile& art : kSteamArt)
    EXPECT_FALSE(test::fileExists(fixture.config(kBob) + "/grid/" + fixture.appIdText() + art.suffix)) << art.suffix;
}

// The folder moved: the entry named ours whose starter is gone is updated
// in place, and the player's launch options stay.
TEST(SteamShortcut, AMovedInstallationIsUpdatedInPlaceNeverAddedTwice) {
  SteamHome fixture;
  test::makeDirs(fixture.config(kBob));
  std::vector<KvItem> items = {kvMap("shortcuts")};
  KvItem entry = kvMap("0");
  entry.items = {kvInt32("appid", -5), kvText("AppName", kSteamAppName), kvText("Exe", "\"/gone/varkona-zelthar.sh\""),
                 kvText("LaunchOptions", "-windowed")};
  items[0].items.push_back(entry);
  test::writeFile(fixture.shortcuts(), writeBinaryKv(items));
  EXPECT_EQ(fixture.launcher("--steam-status").out.find("shortcut: update\n") != std::string::npos, true);
  ASSERT_EQ(fixture.launcher("--add-to-steam").status, 0);

  std::string why;
  ASSERT_TRUE(parseBinaryKv(test::readFile(fixture.shortcuts()), items, why)) << why;
  ASSERT_EQ(items[0].items.size(), 1u);
  const KvItem& ours = items[0].items[0];
  EXPECT_EQ(kvFind(ours.items, "Exe")->value, "\"" + fixture.starter + "\"");
  EXPECT_EQ(kvFind(ours.items, "LaunchOptions")->value, "-windowed");
  EXPECT_EQ(static_cast<uint32_t>(kvInt32Value(*kvFind(ours.items, "appid"))), shortcutAppId("\"" + fixture.starter + "\"", kSteamAppName));
}

// A port's own picture is copied as it is, the installed icon stands in the
// entry and in grid/, and what the root does not ship (or ships as no PNG)
// is drawn; the logo is the title alone on transparency.
TEST(SteamArt, AShippedPictureIsCopiedTheInstalledIconUsedAndTheRestDrawn) {
  SteamHome fixture;
  const std::string capsule = test::readFile(LAUNCHER_SOURCE_DIR "/demo/tools/launcher-background.png");
  const std::string icon = test::readFile(LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.png");
  test::writeFile(fixture.root + "/assets/steam/capsule.png", capsule);
  test::writeFile(fixture.root + "/assets/steam/logo.png", "not a picture\n");
  test::writeFile(fixture.root + "/varkona-zelthar.png", icon);
  ASSERT_EQ(fixture.launcher("--add-to-steam").status, 0);

  const std::string grid = fixture.config(kBob) + "/grid/" + fixture.appIdText();
  EXPECT_EQ(test::readFile(grid + "p.png"), capsule);
  EXPECT_EQ(test::readFile(grid + "_icon.png"), icon);
  std::vector<KvItem> items;
  std::string why;
  ASSERT_TRUE(parseBinaryKv(test::readFile(fixture.shortcuts()), items, why)) << why;
  EXPECT_EQ(kvFind(items[0].items[0].items, "icon")->value, fixture.root + "/varkona-zelthar.png");

  SDL_Surface* logo = loadPng((grid + "_logo.png").c_str());
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(std::make_pair(logo->w, logo->h), std::make_pair(642, 252));
  size_t clear = 0, opaque = 0;
  for (int y = 0; y < logo->h; y += 3) {
    for (int x = 0; x < logo->w; x += 3) {
      Uint8 r, g, b, a;
      ASSERT_TRUE(SDL_ReadSurfacePixel(logo, x, y, &r, &g, &b, &a));
      clear += a == 0;
      opaque += a == 255;
    }
  }
  SDL_DestroySurface(logo);
  EXPECT_GT(clear, opaque) << "the title stands on transparency";
  EXPECT_GT(opaque, 1000u) << "the title is drawn";
}

// What bad input gets: a clear sentence, the file left as it was, nothing
// written outside the account's config/ folder.
TEST(SteamShortcut, HostileFilesAndFoldersGetAClearTextAndNoPartlyWrittenFile) {
  std::string deep("\x00shortcuts\x00", 11);
  for (int i = 0; i < 1000; ++i) deep += bytes("\x00m\x00");
  deep += std::string(1002, '\x08');
  std::string many("\x00shortcuts\x00", 11);
  for (int i = 0; i < 10000; ++i)
    many += bytes("\x00") + std::to_string(i) + bytes("\x00\x01" "AppName\x00" "Game\x00\x08");
  many += "\x08\x08";

  struct Case {
    const char* name;
    std::string file;           // Bob's shortcuts.vdf before; "-" for none
    std::string shell;          // run before, with $steam and $config set
    std::string expected;       // the start of what it says, $steam for the Steam folder
    int status;
    bool fileKept;              // the file is as it was
  } cases[] = {
      {"empty file",          "",                                   "", "Added to Steam for Bob", 0, false},
      {"no file, no config/", "-",                                  "", "Added to Steam for Bob", 0, false},
      {"truncated",           bytes("\x00shortcuts\x00\x00" "0\x00\x01" "AppName\x00Gam"), "",
       "Steam's shortcuts file for Bob does not parse (a text runs to the end of the file without its NUL)", 1, true},
      {"unknown type byte",   bytes("\x00shortcuts\x00\x42" "0\x00\x08\x08"), "",
       "Steam's shortcuts file for Bob does not parse (an item has a type byte of no known kind)", 1, true},
      {"maps 1,000 deep",     deep,                                 "", "Steam's shortcuts file for Bob does not parse (maps are nested too deep)", 1, true},
      {"10,000 entries",      many,                                 "", "Added to Steam for Bob", 0, false},
      {"userdata a link out", "-", "mkdir -p \"$outside/22222\" && rm -rf \"$steam/userdata\" && ln -s \"$outside\" \"$steam/userdata\"",
       "$steam/userdata leads out of the Steam folder", 1, true},
      {"loginusers.vdf broken", "-", "printf '\"users\" {' > \"$steam/config/loginusers.vdf\"", "Added to Steam for 11111 and 22222", 0, false},
      {"steam.pid dead",      "-", "mkdir -p \"$HOME/.steam\" && echo 999999999 > \"$HOME/.steam/steam.pid\"", "Added to Steam for Bob", 0, false},
      {"steam.pid foreign",   "-", "mkdir -p \"$HOME/.steam\" && echo $$ > \"$HOME/.steam/steam.pid\"", "Added to Steam for Bob", 0, false},
      // What a crash left at the temporary names, or what another user planted there.
      {"links at the temporary names", "",
       "c=\"$steam/userdata/22222/config\" && mkdir -p \"$c/grid\" \"$outside\" && echo untouched > \"$outside/victim\" && "
       "ln -s \"$outside/victim\" \"$c/shortcuts.vdf.tmp\" && ln -s \"$outside/victim\" \"$c/grid/${id}p.png.tmp\" && "
       "ln -s \"$outside/victim\" \"$c/shortcuts.vdf.bak.tmp\"",
       "Added to Steam for Bob", 0, false},
  };
  for (const Case& c : cases) {
    SteamHome fixture;
    if (c.file != "-") {
      test::makeDirs(fixture.config(kBob));
      test::writeFile(fixture.shortcuts(), c.file);
    }
    if (!c.shell.empty()) {
      const test::RunResult prepared = test::runProgram(
          {"/bin/sh", "-c", c.shell},
          {"steam=" + fixture.steam, "outside=" + fixture.path + "/outside", "HOME=" + fixture.home, "id=" + fixture.appIdText()});
      ASSERT_EQ(prepared.status, 0) << c.name << prepared.err;
    }
    const test::RunResult run = fixture.launcher("--add-to-steam");
    std::string expected = c.expected;
    if (expected.starts_with("$steam")) expected.replace(0, 6, fixture.steam);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.out << run.err;
    EXPECT_EQ(run.out.rfind(expected, 0), 0u) << c.name << ": " << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << c.name << ": one line, " << run.out;
    if (c.fileKept && c.file != "-") {
      EXPECT_EQ(test::readFile(fixture.shortcuts()), c.file) << c.name;
      EXPECT_FALSE(test::fileExists(fixture.shortcuts() + ".bak")) << c.name;
      // The row offers Add, whose press says why: nothing there is ours.
      EXPECT_NE(fixture.launcher("--steam-status").out.find("\nshortcut: add\n"), std::string::npos) << c.name;
    }
    if (c.fileKept) {
      EXPECT_FALSE(test::fileExists(fixture.config(kBob) + "/grid")) << c.name;
    }
    EXPECT_FALSE(test::fileExists(fixture.path + "/outside/22222/config")) << c.name;
    if (test::fileExists(fixture.path + "/outside/victim")) {
      EXPECT_EQ(test::readFile(fixture.path + "/outside/victim"), "untouched\n") << c.name;
      for (const std::string& left : std::vector<std::string>{"/shortcuts.vdf.tmp", "/shortcuts.vdf.bak.tmp",
                                                             "/grid/" + fixture.appIdText() + "p.png.tmp"})
        EXPECT_FALSE(std::filesystem::is_symlink(fixture.config(kBob) + left)) << c.name << ": " << left;
    }
    if (c.status == 0 && c.file.size() > 1000) {
      // Every one of the 10,000 stays as it was, ours after them.
      const std::string now = test::readFile(fixture.shortcuts());
      EXPECT_EQ(now.substr(0, c.file.size() - 2), c.file.substr(0, c.file.size() - 2)) << c.name;
    }
  }
}

// Folders the launcher cannot write: read-only, and full. Each in a mount
// namespace of its own, so nothing outside the test's folder is touched.
TEST(SteamShortcut, ReadOnlyAndFullFoldersLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* mount;  // onto Bob's config/, which holds the earlier file
    const char* expected;
  } cases[] = {
      {"read-only", "mount --bind \"$config\" \"$config\" && mount -o remount,bind,ro \"$config\"",
       "Cannot write"},
      {"full",      "cp \"$config/shortcuts.vdf\" \"$keep\" && mount -t tmpfs -o size=64k tmpfs \"$config\" && "
                    "cp \"$keep\" \"$config/shortcuts.vdf\" && (cat /dev/zero > \"$config/filler\" 2>/dev/null; true)",
       "Cannot write"},
  };
  for (const Case& c : cases) {
    SteamHome fixture;
    fixture.writeEarlier();
    const std::string before = test::readFile(fixture.shortcuts());
    const std::string script = std::string(c.mount) +
        " && \"$launcher\" --add-to-steam \"$root\"; status=$?; "
        "cmp -s \"$config/shortcuts.vdf\" \"$before\" || echo CHANGED; ls \"$config\" | grep -v filler; exit $status";
    test::writeFile(fixture / "before.vdf", before);
    const test::RunResult run = test::runProgram(
        {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
        {"HOME=" + fixture.home, "config=" + fixture.config(kBob), "keep=" + fixture.path + "/keep",
         "launcher=" LAUNCHER_EXE, "root=" + fixture.root, "before=" + fixture.path + "/before.vdf",
         "-VARKONA_STARTER", "-VARKONA_ICON"});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.name << ": " << run.out;
    EXPECT_EQ(run.out.find("CHANGED"), std::string::npos) << c.name << ": " << run.out;
    EXPECT_EQ(run.out.find(".tmp"), std::string::npos) << c.name << ": a temporary file stayed: " << run.out;
    EXPECT_EQ(test::readFile(fixture.shortcuts()), before) << c.name;
  }
}

TEST(SteamShortcut, APathWithADoubleQuoteIsRefusedWithAReason) {
  SteamHome fixture;
  const std::string quoted = fixture.path + "/say \"hi\"";
  test::makeDirs(quoted);
  test::writeFile(quoted + "/varkona-zelthar.sh", "#!/bin/sh\n", true);
  const test::RunResult run = test::runProgram({LAUNCHER_EXE, "--add-to-steam", quoted}, {"HOME=" + fixture.home, "-VARKONA_STARTER"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("double quote"), std::string::npos) << run.out;
  EXPECT_FALSE(test::fileExists(fixture.shortcuts()));
}

namespace {

// A stand-in for Steam on PATH. Started, it writes its process id into
// ~/.steam/steam.pid and notes "start" in ~/steam.log (with whether Bob's
// shortcuts.vdf was there by then), and runs until it is ended; its process
// is named steam, as Steam's is. `steam -shutdown` notes "shutdown" and ends
// the running one, unless ~/never-closes says it never does.
const char* const kStandInSteam = R"PY(#!/usr/bin/python3
import os, signal, sys, time
home = os.environ["HOME"]
with open(home + "/steam.log", "a") as log:
    if sys.argv[1:] == ["-shutdown"]:
        log.write("shutdown\n")
        if not os.path.exists(home + "/never-closes"):
            os.kill(int(open(home + "/.steam/steam.pid").read()), signal.SIGTERM)
        sys.exit(0)
    log.write("start with shortcuts\n" if os.path.exists(os.environ["STEAM_SHORTCUTS"]) else "start\n")
os.makedirs(home + "/.steam", exist_ok=True)
with open(home + "/.steam/steam.pid", "w") as pid:
    pid.write(str(os.getpid()))
while True:
    time.sleep(1)
)PY";

struct SteamPlayer : SteamHome {
  std::string bin = path + "/bin";
  test::ScopedEnv homeEnv{"HOME", home.c_str()};
  test::ScopedEnv pathEnv{"PATH", (bin + ":" + SDL_getenv_unsafe("PATH")).c_str()};
  test::ScopedEnv shortcutsEnv{"STEAM_SHORTCUTS", shortcuts().c_str()};
  test::ScopedEnv starterEnv{"VARKONA_STARTER", nullptr};
  test::Spawned steam;

  SteamPlayer() { test::writeFile(bin + "/steam", kStandInSteam, true); }
  ~SteamPlayer() {
    // Steam as the launcher started it again is no child of this test.
    for (pid_t pid : test::readPids(home + "/.steam/steam.pid")) {
      if (pid == steam.pid || !test::running(pid)) continue;
      kill(pid, SIGTERM);
      test::waitUntil([&] { return !test::running(pid); }, 10);
    }
  }
  void startSteam() {
    steam = test::spawnProgram({bin + "/steam"});
    ASSERT_TRUE(test::waitUntil([&] { return test::readPids(home + "/.steam/steam.pid") == std::vector<pid_t>{steam.pid}; }, 10));
  }
  std::string log() const { return test::readFile(home + "/steam.log"); }
};

// Runs the real loop until `done`, each pass followed by the loop's own
// sleep until its next event or deadline: nothing but the test's earlier
// input wakes it, so an answer that no deadline announces would wait for
// the end of `seconds`. The longest pass in ms.
double passesUntil(test::InProcessLauncher& app, const std::function<bool()>& done, double seconds) {
  double longest = 0;
  const uint64_t limit = SDL_GetTicks() + static_cast<uint64_t>(seconds * 1000);
  while (SDL_GetTicks() < limit) {
    const auto start = std::chrono::steady_clock::now();
    app.frame();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (done()) break;
    waitForChange(app.state(), app.loop(), limit);
  }
  return longest;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr const char* kCloseFirst = "Steam must close to add the game: press again to close and reopen it";

}  // namespace

// Steam runs: the first press writes nothing and says so; the second closes
// Steam, writes, and starts it again, while every frame comes on time.
TEST(SteamWindow, TwoPressesCloseSteamWriteAndStartItAgain) {
  SteamPlayer player;
  ASSERT_NO_FATAL_FAILURE(player.startSteam());
  test::InProcessLauncher app(player.root);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  app.state().steamHelper = LAUNCHER_EXE;
  passesUntil(app, [&] { return app.state().steamRow != SteamRow::Hidden && !app.state().steamProcess; }, 20);
  ASSERT_EQ(app.state().steamRow, SteamRow::Add);
  EXPECT_EQ(app.state().steamAccounts, "Bob");

  showRow(app.state(), RowAddToSteam);
  app.key(SDLK_RETURN);
  passesUntil(app, [&] { return !app.state().steamProcess; }, 20);
  EXPECT_EQ(app.state().status, kCloseFirst);
  EXPECT_FALSE(test::fileExists(player.shortcuts()));

  // A descriptor the launcher holds without close-on-exec (one a library
  // opened carelessly) goes to the Steam command; Steam is not to keep it.
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  app.key(SDLK_RETURN);
  app.frame();
  close(inherited);
  EXPECT_EQ(app.state().status, "Waiting for Steam to close...");
  const auto pressed = std::chrono::steady_clock::now();
  const double longest = passesUntil(app, [&] { return !app.state().steamProcess; }, 40);
  EXPECT_EQ(app.state().status, "Added to Steam for Bob");
  EXPECT_LT(secondsSince(pressed), 15) << "the answer waited for something else to wake the loop";
  EXPECT_LT(longest, 250) << "a pass waited for Steam";
  EXPECT_EQ(test::waitProgram(player.steam, 10), 128 + SIGTERM);
  EXPECT_TRUE(test::waitUntil([&] { return player.log() == "start\nshutdown\nstart with shortcuts\n"; }, 10)) << player.log();
  passesUntil(app, [&] { return app.state().steamRow == SteamRow::InSteam; }, 20);
  EXPECT_EQ(app.state().steamRow, SteamRow::InSteam);
  EXPECT_EQ(app.shutDown(), 1);
  // Started again in a session of its own, which the launcher's end, or a
  // signal to its group or a build's, does not reach.
  const std::vector<pid_t> again = test::readPids(player.home + "/.steam/steam.pid");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(test::running(again[0]));
  EXPECT_EQ(getsid(again[0]), again[0]);
  std::vector<std::string> held;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(again[0]) + "/fd"))
    held.push_back(fd.path().filename().string());
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"0", "1", "2"})) << "Steam started again holds a descriptor of ours";
}

TEST(SteamWindow, SteamThatNeverClosesGetsTheThirtySecondTextAndNothingWritten) {
  SteamPlayer player;
  test::writeFile(player.home + "/never-closes", "");
  ASSERT_NO_FATAL_FAILURE(player.startSteam());
  test::InProcessLauncher app(player.root);
  ASSERT_EQ(app.startStatus, kKeepRunning);
  app.state().steamHelper = LAUNCHER_EXE;
  passesUntil(app, [&] { return app.state().steamRow != SteamRow::Hidden && !app.state().steamProcess; }, 20);
  showRow(app.state(), RowAddToSteam);
  app.key(SDLK_RETURN);
  passesUntil(app, [&] { return !app.state().steamProcess; }, 20);
  ASSERT_EQ(app.state().status, kCloseFirst);
  app.key(SDLK_RETURN);
  const auto start = std::chrono::steady_clock::now();
  const double longest = passesUntil(app, [&] { return !app.state().steamProcess; }, 60);
  const double took = secondsSince(start);
  EXPECT_EQ(app.state().status, "Steam did not close within 30 seconds: nothing was changed");
  EXPECT_GE(took, 29.5);
  EXPECT_LT(took, 40) << "the answer waited for something else to wake the loop";
  EXPECT_LT(longest, 250) << "a pass waited for Steam";
  EXPECT_FALSE(test::fileExists(player.shortcuts()));
  EXPECT_FALSE(test::fileExists(player.config(kBob) + "/grid"));
  EXPECT_EQ(player.log(), "start\nshutdown\n");
  EXPECT_TRUE(test::running(player.steam.pid));
  EXPECT_EQ(app.shutDown(), 1);
}

// Without a Steam folder the window is today's, pixel for pixel; with one
// the Game page has the row, and started by Steam it has not.
TEST(SteamWindow, TheRowStandsOnlyWhereSteamIsAndSteamDidNotStartUs) {
  SteamPlayer player;
  const auto picture = [&](bool helper, const char* steamVariable) {
    test::ScopedEnv started("SteamAppId", steamVariable);
    test::InProcessLauncher app(player.root);
    EXPECT_EQ(app.startStatus, kKeepRunning);
    if (helper) app.state().steamHelper = LAUNCHER_EXE;
    passesUntil(app, [&] { return app.state().steamAsked && !app.state().steamProcess; }, 20);
    paintFrame(app.state(), 1000);
    std::pair<SteamRow, test::Pixels> seen{app.state().steamRow, test::readLogicalPixels(app.state().renderer)};
    app.shutDown();
    return seen;
  };
  const auto [noHelperRow, before] = picture(false, nullptr);
  ASSERT_GT(before.w, 0);

  const auto [withSteamRow, withSteam] = picture(true, nullptr);
  EXPECT_EQ(withSteamRow, SteamRow::Add);
  EXPECT_NE(withSteam.rgba, before.rgba);
  EXPECT_EQ(picture(true, "0").first, SteamRow::Hidden) << "started by Steam";

  std::filesystem::remove_all(player.home + "/.local");
  const auto [noSteamRow, noSteam] = picture(true, nullptr);
  EXPECT_EQ(noSteamRow, SteamRow::Hidden);
  EXPECT_EQ(noSteam.rgba, before.rgba);
}

// The real launcher on an X display, played with a pad alone: the d-pad
// down to the row and A, and the answer on its footer.
TEST(SteamWindow, TheRealLauncherAddsTheGameWithThePadAlone) {
  SteamHome fixture;
  test::PreloadedPad pad(fixture.path);
  ASSERT_FALSE(pad.fifo.empty());
  std::vector<std::string> env = pad.env();
  env.insert(env.end(), {"SDL_VIDEO_DRIVER=x11", "HOME=" + fixture.home, "-VARKONA_STARTER"});
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start({LAUNCHER_EXE, fixture.root}, env)) << launcher.child.err();
  ASSERT_TRUE(pad.connect());
  // The row comes once the launcher's look for Steam, a child of its own,
  // has answered: the Game page's fourth row (y 276 to 306) is drawn then.
  // Drawn before the first look, it is there already.
  const test::Pixels first = test::windowLogicalPixels(launcher.x.display, launcher.window);
  test::waitUntil([&] {
    const test::Pixels now = test::windowLogicalPixels(launcher.x.display, launcher.window);
    for (int y = 276; y < 306 && now.w > 0 && first.w > 0; ++y)
      for (int x = 152; x < 624; ++x)
        if (now.at(x, y) != first.at(x, y)) return true;
    return false;
  }, 10);
  // From Disc 2 ISO past Build Game; each press is held for several frames.
  for (const char* button : {"down", "down", "south"}) ASSERT_TRUE(pad.press(button));
  EXPECT_TRUE(launcher.footerShows("Added to Steam for Bob", 20)) << launcher.child.err();
  EXPECT_TRUE(test::fileExists(fixture.shortcuts()));
  ASSERT_TRUE(launcher.close());
  int status = -1;
  EXPECT_TRUE(launcher.ended(10, &status));
  EXPECT_EQ(status, 1);
}

// The starter script's two options, and --remove-desktop-entry, run the
// same command; while Steam runs they say how to close it.
TEST(SteamStarter, AddsRefusesWhileSteamRunsAndRemovesWithTheDesktopEntry) {
  SteamPlayer player;
  const std::vector<std::string> env = {"HOME=" + player.home, "VARKONA_LAUNCHER=" LAUNCHER_EXE, "-VARKONA_ROOT",
                                        "XDG_DATA_HOME=" + player.home + "/.local/share"};
  ASSERT_NO_FATAL_FAILURE(player.startSteam());
  test::RunResult refused = test::runProgram({player.starter, "--add-to-steam"}, env);
  EXPECT_EQ(refused.status, kSteamRunningStatus);
  EXPECT_NE(refused.err.find("steam -shutdown"), std::string::npos) << refused.err;
  EXPECT_FALSE(test::fileExists(player.shortcuts()));
  kill(player.steam.pid, SIGTERM);
  test::waitProgram(player.steam, 10);

  test::RunResult added = test::runProgram({player.starter, "--add-to-steam"}, env);
  EXPECT_EQ(added.out, "varkona-zelthar: Added to Steam for Bob\n") << added.err;
  std::vector<KvItem> items;
  std::string why;
  ASSERT_TRUE(parseBinaryKv(test::readFile(player.shortcuts()), items, why)) << why;
  EXPECT_EQ(kvFind(items[0].items[0].items, "Exe")->value, "\"" + player.starter + "\"");

  test::RunResult removed = test::runProgram({player.starter, "--remove-desktop-entry"}, env);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("varkona-zelthar: Removed from Steam for Bob"), std::string::npos) << removed.out;
  ASSERT_TRUE(parseBinaryKv(test::readFile(player.shortcuts()), items, why)) << why;
  EXPECT_TRUE(items[0].items.empty());
}
