// Choosing the disc on the real launcher, on an X server of its own, as a
// player meets it on a machine with a dead share or a hung card: Downloads
// on a folder that does not answer (test::StuckPlace), a stand-in zenity for
// the file dialog, and what the footer shows read off the window. Quit and
// Play end at once whatever the search is stuck in, a request during it is
// answered, the deadline takes an image from elsewhere, and a chosen name the
// settings file could not hold is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A small image file, modified `age` seconds ago.
void makeImage(const std::string& path, int age) {
  test::writeFile(path, "an image");
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
}

// A player's home and installation, the real launcher on its own X server,
// in Steam mode (a Steam Deck) or on a desktop, and where asked Downloads on a
// folder that does not answer.
struct Player {
  explicit Player(bool steamMode) : steam(steamMode) {
    test::makeDirs(root + "/private");
    test::writeFile(home + "/.config/user-dirs.dirs",
                    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    for (const char* folder : {"/Downloads", "/Desktop", "/Documents"}) test::makeDirs(home + folder);
  }
  bool start() {
    // No removable media of the machine's own: no such user has any.
    std::vector<std::string> env = {"SDL_VIDEO_DRIVER=x11", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                    "USER=varkona-test-player", "-SteamTenfoot"};
    env.push_back(steam ? "SteamDeck=1" : "-SteamDeck");
    for (const std::string& entry : zenity.env()) env.push_back(entry);
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    return launcher.start({LAUNCHER_EXE, root}, env);
  }
  void stickDownloads(test::StuckPlace::Blocks blocks = test::StuckPlace::Blocks::Listing) {
    stuck.emplace(home + "/Downloads", blocks);
    ASSERT_TRUE(stuck->mounted);
  }
  // Escape on the row list, then on the page list: the quit. Its status, or
  // -1 when it has not ended within `seconds` of the second press.
  int quit(double seconds, double* took = nullptr) {
    if (!launcher.keys({"Escape"})) return -1;
    const Clock::time_point pressed = Clock::now();
    if (!launcher.keys({"Escape"})) return -1;
    int status = -1;
    const bool ended = launcher.ended(seconds, &status);
    if (took) *took = secondsSince(pressed);
    return ended ? status : -1;
  }
  // What python3's json module reads as "game_source", strictly as UTF-8;
  // "invalid: ..." when it cannot read the file.
  std::string gameSource() const {
    const test::RunResult read = test::runProgram(
        {"python3", "-c",
         "import json, sys\n"
         "try:\n"
         "    print(json.load(open(sys.argv[1], encoding='utf-8')).get('game_source', ''))\n"
         "except ValueError as e:\n"
         "    print('invalid:', e)\n",
         root + "/private/launcher.json"});
    return read.status == 0 && !read.out.empty() ? read.out.substr(0, read.out.size() - 1) : "python3 failed: " + read.err;
  }

  bool steam;
  std::vector<std::string> moreEnv;  // for start(), as runProgram takes them
  test::TempDir dir;
  std::string home = dir / "home/deck";
  std::string root = dir / "Games/Varkona";
  test::StandInZenity zenity;
  test::LauncherOnDisplay launcher;
  std::optional<test::StuckPlace> stuck;  // last: released and unmounted before the launcher goes
};

constexpr const char* kLooking = "Looking for disc images...";
// From the decision to the end of the process. A sanitized launcher spends
// a second or more in the leak check at its exit alone; the fault this
// catches is an end that waits for the folder, which never comes here.
constexpr double kEndsWithin = LAUNCHER_SANITIZED ? 10 : 1;

// The decision ends the launcher within a second, whatever the search is
// stuck in, with the settings written; Play hands over with status 0.
TEST(DiscChoiceOnDisplay, QuitAndPlayEndWithinASecondDuringAStuckSearch) {
  for (bool play : {false, true}) {
    SCOPED_TRACE(play ? "Play" : "quit");
    Player player(true);
    if (play) {
      test::writeFile(player.root + "/build/recomp-program/recomp_program_runner", "built");
    }
    ASSERT_NO_FATAL_FAILURE(player.stickDownloads());
    ASSERT_TRUE(player.start()) << player.launcher.child.err();
    if (play) {
      ASSERT_TRUE(player.launcher.keys({"Down"}));  // from Start Game to Disc 2 ISO
    }
    ASSERT_TRUE(player.launcher.keys({"Return"}));
    EXPECT_TRUE(player.launcher.footerShows(kLooking, 5));  // the search runs, held in Downloads

    double took = 0;
    int status = -1;
    if (play) {
      const Clock::time_point pressed = Clock::now();
      ASSERT_TRUE(player.launcher.keys({"F5"}));
      EXPECT_TRUE(player.launcher.ended(kEndsWithin + 5, &status)) << player.launcher.child.err();
      took = secondsSince(pressed);
    } else {
      status = player.quit(kEndsWithin + 5, &took);
    }
    EXPECT_EQ(status, play ? 0 : 1) << player.launcher.child.err();
    EXPECT_LT(took, kEndsWithin);
    EXPECT_EQ(player.gameSource(), "");  // written, and valid
  }
}

// A request 1.5 s into a stuck search opens the file dialog; the path chosen
// there is the disc, and the search that ends later changes nothing.
TEST(DiscChoiceOnDisplay, ARequestDuringAStuckSearchOpensTheDialog) {
  Player player(true);
  const std::string chosen = player.dir / "elsewhere/Chosen.iso";
  makeImage(chosen, 50);
  player.zenity.answer(chosen);
  ASSERT_NO_FATAL_FAILURE(player.stickDownloads());
  ASSERT_TRUE(player.start()) << player.launcher.child.err();

  const Clock::time_point asked = Clock::now();
  ASSERT_TRUE(player.launcher.keys({"Return"}));
  pause(1500);
  ASSERT_TRUE(player.launcher.keys({"Return"}));
  EXPECT_TRUE(test::waitUntil([&] { return player.zenity.starts() == 1; }, 10));
  EXPECT_TRUE(player.launcher.footerShows("Disc: Chosen.iso. Not an Xbox disc image", 10));
  pause(static_cast<int>(std::max(0.0, 3 - secondsSince(asked)) * 1000));  // past the deadline
  player.stuck->release();
  pause(1000);
  EXPECT_EQ(player.quit(10), 1);
  EXPECT_EQ(player.gameSource(), chosen);
  EXPECT_EQ(player.zenity.starts(), 1);
}

// Two seconds after the request an image elsewhere is taken and the folder
// that did not answer named; the next request leaves it out and answers at
// once.
TEST(DiscChoiceOnDisplay, AtTheDeadlineAnImageElsewhereIsTakenThenTheNextAtOnce) {
  Player player(true);
  const std::string newer = player.home + "/Desktop/Newer.iso", older = player.home + "/Documents/Older.iso";
  makeImage(newer, 100);
  makeImage(older, 200);
  ASSERT_NO_FATAL_FAILURE(player.stickDownloads());
  ASSERT_TRUE(player.start()) << player.launcher.child.err();

  const Clock::time_point asked = Clock::now();
  ASSERT_TRUE(player.launcher.keys({"Return"}));
  EXPECT_TRUE(player.launcher.footerShows("Downloads did not answer. Newer.iso (1 of 2)", 10));
  EXPECT_GE(secondsSince(asked), 1.9);

  ASSERT_TRUE(player.launcher.keys({"Up"}));  // from Build Game back to Disc 2 ISO
  const Clock::time_point again = Clock::now();
  ASSERT_TRUE(player.launcher.keys({"Return"}));
  EXPECT_TRUE(player.launcher.footerShows("Older.iso from Documents (2 of 2). Choose again: next", 5));
  EXPECT_LT(secondsSince(again), 1.0);
  EXPECT_EQ(player.quit(10), 1);
  EXPECT_EQ(player.gameSource(), older);
  EXPECT_EQ(player.zenity.starts(), 0);
}

// The private memory of a process (its pages no other process maps), in KiB,
// as /proc/PID/smaps_rollup sums it; -1 when it cannot be read.
long privateKiB(pid_t pid) {
  const std::string rollup = test::readFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (rollup.empty()) return -1;
  long total = 0;
  for (const char* field : {"\nPrivate_Clean:", "\nPrivate_Dirty:", "\nPrivate_Hugetlb:"}) {
    const size_t at = rollup.find(field);
    if (at != std::string::npos) total += std::stol(rollup.substr(at + std::strlen(field)));
  }
  return total;
}

// The children of a process that have not ended.
std::vector<pid_t> runningChildren(pid_t parent) {
  std::vector<pid_t> found;
  const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::istringstream ids(test::readFile(task.path().string() + "/children"));
    for (pid_t pid; ids >> pid;)
      if (test::running(pid)) found.push_back(pid);
  }
  return found;
}

// The search held in Downloads while the launcher draws on: its children are
// a small program of their own, not copies of the launcher, so the one held
// there keeps little memory of its own (below 2 MiB), before the deadline and
// after it, left behind. A sanitized program carries its runtime's shadow
// memory and allocator besides. The launcher runs as Steam starts a game,
// with a library preloaded as its overlay is (a stand-in that needs SDL),
// which no child loads.
constexpr long kHeldChildMostKiB = LAUNCHER_SANITIZED ? 8192 : 2048;
TEST(DiscChoiceOnDisplay, AChildHeldInAFolderHoldsLittleMemory) {
  Player player(true);
  player.moreEnv = test::preloading(LAUNCHER_TEST_PAD_LIBRARY);
  ASSERT_NO_FATAL_FAILURE(player.stickDownloads());
  ASSERT_TRUE(player.start()) << player.launcher.child.err();
  ASSERT_TRUE(player.launcher.keys({"Return"}));
  EXPECT_TRUE(player.launcher.footerShows(kLooking, 5));
  for (const double after : {1.0, 2.0}) {
    SCOPED_TRACE(after < 2 ? "searching" : "left behind");
    pause(static_cast<int>(after * 1000));  // frame after frame; a copy of the launcher would part from it
    const std::vector<pid_t> children = runningChildren(player.launcher.child.pid);
    ASSERT_EQ(children.size(), 1u) << "the one held in Downloads";
    const std::string proc = "/proc/" + std::to_string(children.front());
    const long kib = privateKiB(children.front());
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, kHeldChildMostKiB) << test::readFile(proc + "/smaps_rollup");
    const std::string maps = test::readFile(proc + "/maps");
    EXPECT_EQ(maps.find(std::filesystem::path(LAUNCHER_TEST_PAD_LIBRARY).filename().string()), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libSDL3"), std::string::npos) << maps;
  }
  EXPECT_EQ(player.quit(kEndsWithin + 5), 1);
}

// A name with a control character, or bytes that are not UTF-8, would make
// launcher.json invalid for the game and every strict reader: the dialog's
// answer is refused, the footer says why, and the file keeps the old disc.
TEST(DiscChoiceOnDisplay, ANameTheSettingsCannotKeepIsRefused) {
  for (const char* name : {"Disc\t2.iso", "Disc\xFF" "2.iso"}) {
    SCOPED_TRACE(name);
    Player player(false);
    test::writeFile(player.root + "/private/launcher.json", "{\n  \"game_source\": \"/old/Disc2.iso\"\n}\n");
    const std::string path = player.dir / (std::string("discs/") + name);
    makeImage(path, 0);
    player.zenity.answer(path);
    ASSERT_TRUE(player.start()) << player.launcher.child.err();
    ASSERT_TRUE(player.launcher.keys({"Return"}));  // Disc 2 ISO: the dialog first, on a desktop
    EXPECT_TRUE(player.launcher.footerShows("The settings cannot keep this name: rename the file", 10));
    EXPECT_FALSE(player.launcher.footerShows("Choose your Disc 2 .iso or .xiso image", 0));
    EXPECT_EQ(player.quit(10), 1);
    EXPECT_EQ(player.gameSource(), "/old/Disc2.iso");
    EXPECT_EQ(player.zenity.starts(), 1);
  }
}

}  // namespace
