// Files that are not what they claim, met by the real launcher: FIFOs and
// devices where pictures or the settings belong, a picture whose header asks
// for more memory than any screen needs, a link planted where the save
// writes its temporary file, and two launchers on one root closed together.
// Whatever it meets, the window draws and every report at exit is true.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "settings/settings_file.h"
#include "tests/support.h"
#include "ui/png.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostileFiles, PicturesThatCannotBeShownAreSkippedAtOnce) {
  test::TempDir root;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    int width;  // 0: skipped
  };
  const Case cases[] = {
      {"8192 x 1", [](const std::string& p) { test::writeBlackPng(p, 8192, 1); }, 8192},
      {"1 x 8192", [](const std::string& p) { test::writeBlackPng(p, 1, 8192); }, 1},
      {"8193 x 1", [](const std::string& p) { test::writeBlackPng(p, 8193, 1); }, 0},
      {"1 x 8193", [](const std::string& p) { test::writeBlackPng(p, 1, 8193); }, 0},
      {"16384 x 16384", [](const std::string& p) { test::writeBlackPng(p, 16384, 16384); }, 0},
      {"FIFO", [](const std::string&) {}, 0},
      {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, 0},
      {"folder", [](const std::string& p) { test::makeDirs(p); }, 0},
      {"header only", [](const std::string& p) { test::writeFile(p, "\x89PNG\r\n\x1a\n"); }, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root / ("picture" + std::to_string(++n) + ".png");
    std::optional<test::FifoGuard> guard;
    if (std::string(c.name) == "FIFO") guard.emplace(path);
    c.make(path);
    SDL_Surface* picture = loadPng(path.c_str());
    EXPECT_EQ(picture ? picture->w : 0, c.width);
    if (picture) SDL_DestroySurface(picture);
    EXPECT_FALSE(guard && guard->released) << "the loader waited on the FIFO";
  }
}

struct FileCase {
  const char* name;
  const char* relative;                                       // what is planted, under the root
  std::function<void(const std::string& path)> plant;         // null: a FIFO
  bool settingsRefused;                                       // "cannot write" at exit
};

TEST(HostileFiles, LauncherDrawsAtOnceAndReportsTruly) {
  test::TempDir outside;
  const std::string target = outside / "elsewhere.txt";
  const std::string theirs = "not the launcher's\n";
  const FileCase cases[] = {
      {"FIFO as the background", "private/launcher-background.png", nullptr, false},
      {"FIFO as the icon", "private/launcher-icon.png", nullptr, false},
      {"FIFO as a glyph", "assets/glyphs/playstation/playstation_trigger_l1.png", nullptr, false},
      {"16384 x 16384 background", "tools/launcher-background.png",
       [](const std::string& p) { test::writeBlackPng(p, 16384, 16384); }, false},
      {"link planted as the temporary settings file", "private/launcher.json.tmp",
       [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }, false},
      {"FIFO as the settings file", "private/launcher.json", nullptr, true},
      {"settings file linked to /dev/zero", "private/launcher.json",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(target, theirs);
    test::TempDir root;
    test::makeDirs(root / "private");
    const std::string planted = root / c.relative;
    test::makeDirs(planted.substr(0, planted.rfind('/')));
    std::optional<test::FifoGuard> guard;
    if (c.plant) c.plant(planted);
    else guard.emplace(planted, 20);
    struct stat before;
    ASSERT_EQ(lstat(planted.c_str(), &before), 0);

    test::LauncherOnDisplay launcher;
    ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();
    // The window is mapped before the pictures load, so a launcher that
    // blocks on one shows a window that never draws. A first frame takes
    // a few milliseconds; the margin is for a loaded machine.
    const auto mapped = Clock::now();
    const bool drawn = test::waitUntil(
        // The colour of the page shown and the focused row: a frame was drawn.
        [&] { return test::windowHasColour(launcher.x.display, launcher.window, test::kAccent); },
        2);
    const double seconds = std::chrono::duration<double>(Clock::now() - mapped).count();
    EXPECT_TRUE(drawn) << "no frame " << seconds << " s after the window appeared";
    RecordProperty(std::string("secondsToFirstFrame ") + c.name, std::to_string(seconds));

    ASSERT_TRUE(launcher.close());
    int status = -1;
    ASSERT_TRUE(launcher.ended(30, &status)) << "the launcher did not quit";
    EXPECT_EQ(status, 1);
    const std::string settings = root / "private/launcher.json";
    EXPECT_EQ(launcher.child.err(),
              c.settingsRefused ? "launcher: cannot write " + settings + "\n" : "");
    EXPECT_FALSE(guard && guard->released) << "the launcher waited on the FIFO";
    EXPECT_EQ(test::readFile(target), theirs);

    struct stat after;
    if (c.settingsRefused) {
      // What could not be read is not replaced.
      ASSERT_EQ(lstat(planted.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
      ASSERT_EQ(lstat(settings.c_str(), &after), 0);
      EXPECT_TRUE(S_ISREG(after.st_mode));
      KeyValueList list;
      EXPECT_TRUE(parseFlatObject(test::readFile(settings), list));
    }
    EXPECT_FALSE(test::fileExists(root / "private/launcher.json.tmp"));
  }
}

// Two launchers on one root, each with a change of its own, closed together:
// the file then holds one launcher's whole set of changes, and a launcher
// says it could not write only when its set is not the one in the file.
TEST(HostileFiles, TwoLaunchersOnOneRootClosedTogether) {
  // A large key of the player's makes each save long enough for two to overlap.
  const std::string mods = "\"" + std::string(size_t{24} << 20, 'm') + "\"";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    test::TempDir root;
    const std::string path = root / "private/launcher.json";
    test::writeFile(path, "{\"mods\": " + mods + "}\n");
    test::LauncherOnDisplay a, b;
    ASSERT_TRUE(a.start(root.path)) << a.child.err();
    ASSERT_TRUE(b.start(root.path)) << b.child.err();
    // A steps the resolution (the Video page's first row), B the audio output
    // (the Audio page's), from 720 lines and stereo.
    ASSERT_TRUE(a.keys({"e", "Right"}));
    ASSERT_TRUE(b.keys({"e", "e", "Right"}));
    ASSERT_TRUE(a.close());
    ASSERT_TRUE(b.close());
    int statusA = -1, statusB = -1;
    ASSERT_TRUE(a.ended(60, &statusA));
    ASSERT_TRUE(b.ended(60, &statusB));
    EXPECT_EQ(statusA, 1);
    EXPECT_EQ(statusB, 1);

    KeyValueList list;
    ASSERT_TRUE(parseFlatObject(test::readFile(path), list)) << "the settings file is torn";
    ASSERT_NE(findValue(list, "mods"), nullptr);
    EXPECT_TRUE(*findValue(list, "mods") == mods);
    const int32_t height = readInt(list, "height", -1);
    const bool surround = readBool(list, "surround", false);
    const bool aWon = height == 1080 && !surround, bWon = height == 720 && surround;
    EXPECT_TRUE(aWon || bWon) << "height " << height << ", surround " << surround << ": a mix of both";
    const std::string refused = "launcher: cannot write " + path + "\n";
    const std::string errA = a.child.err(), errB = b.child.err();
    EXPECT_TRUE(errA.empty() || (errA == refused && bWon)) << "A: " << errA;
    EXPECT_TRUE(errB.empty() || (errB == refused && aWon)) << "B: " << errB;
    EXPECT_FALSE(test::fileExists(path + ".tmp"));
  }
}

}  // namespace
