// Disc images found nearby: a player's machine in a temporary folder (a home
// whose XDG user folders SDL reads, an installation among other games, a
// mounted SD card), searched by the real code with the real file system. The
// order, what is never taken, the signature at both partition starts, the
// footer text, and a request to choose the disc in and outside Steam mode
// through the real frame loop on a display where no file dialog can open,
// with the built search program, stand-ins planted in its place, or none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_loop.h"
#include "app/input.h"
#include "app/play.h"
#include "tasks/disc_check.h"
#include "tasks/disc_image.h"
#include "tasks/nearby_search.h"
#include "tasks/process.h"
#include "tests/support.h"
#include "ui/draw.h"
#include "ui/nearby_status.h"
#include "ui/pages.h"

namespace {

constexpr char kMagic[] = "MICROSOFT*XBOX*MEDIA";
constexpr int64_t kGameOnly = 0x10000;              // the descriptor in a game-partition image
constexpr int64_t kFullImage = 0x18300000 + 0x10000;  // and in a full XGD1 image
// SDL's reason follows; which one depends on the backend SDL settled on.
constexpr const char* kNoDialog = "Cannot open a file dialog: ";

// A file of `size` bytes, sparse beyond what is written, with the Xbox
// descriptor at `magicAt` (none when negative), modified `age` seconds ago.
void makeImage(const std::string& path, int64_t size, int64_t magicAt, int age) {
  test::writeFile(path, "");
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  if (magicAt >= 0) {
    ASSERT_EQ(pwrite(fd, kMagic, 20, static_cast<off_t>(magicAt)), 20);
  }
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  const timespec when[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0);
}

// A player's machine: a home with Downloads, Desktop and Documents named in
// user-dirs.dirs, the installation at Games/Varkona beside other games, and
// removable media under run/media/player. SDL reads the home from HOME and
// the user folders from XDG_CONFIG_HOME when it starts.
struct Machine {
  Machine()
      : homeEnv("HOME", home.c_str()), configEnv("XDG_CONFIG_HOME", (home + "/.config").c_str()) {
    test::writeFile(home + "/.config/user-dirs.dirs",
                    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    for (const char* folder : {"/Downloads", "/Desktop", "/Documents"}) test::makeDirs(home + folder);
    test::makeDirs(root + "/private");
    test::makeDirs(media);
  }
  test::TempDir dir;
  std::string home = dir / "home/player";
  std::string root = dir / "Games/Varkona";
  std::string media = dir / "run/media/player";
  test::ScopedEnv homeEnv, configEnv;
};

// The launcher started on the machine's root, as the executable starts, with
// the media parent pointed into the temporary folder.
struct Player {
  explicit Player(Machine& m, bool steam, const char* dialog = "none")
      : steamEnv("SteamDeck", steam ? "1" : nullptr), dialogEnv("SDL_FILE_DIALOG_DRIVER", dialog) {
    app = std::make_unique<test::InProcessLauncher>(m.root);
    state().mediaParents = {m.media};
    // Over any hint an earlier test in this process left.
    SDL_SetHintWithPriority(SDL_HINT_FILE_DIALOG_DRIVER, dialog, SDL_HINT_OVERRIDE);
  }
  ~Player() {
    app.reset();
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  }
  LauncherState& state() { return app->state(); }
  // Runs frames until nothing is pending: no search, no dialog answer.
  bool settle() {
    const bool settled = test::waitUntil([&] {
      app->frame();
      return !state().nearbySearch && !state().dialogOpen;
    }, 30);
    if (settled) app->frame();
    return settled;
  }
  // Return on the Disc 2 ISO row, as the player presses it.
  void chooseFromDiscRow() {
    askFromDiscRow();
    ASSERT_TRUE(settle());
  }
  // The same press, seen by one frame; what it started may still run.
  void askFromDiscRow() {
    state().page = 0;
    state().selectedRow = 1;
    state().rowsFocused = true;
    app->key(SDLK_RETURN);
    app->frame();
  }
  // The same press, then frames until it changes the disc (5 s at most): how
  // many milliseconds that took.
  uint64_t takeFromDiscRow() {
    const std::string before = state().discPath;
    const uint64_t asked = SDL_GetTicks();
    askFromDiscRow();
    while (state().discPath == before && SDL_GetTicks() < asked + 5000) app->frame();
    return SDL_GetTicks() - asked;
  }
  // Runs frames for `ms` milliseconds.
  void framesFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) app->frame();
  }
  test::ScopedEnv steamEnv, dialogEnv;
  std::unique_ptr<test::InProcessLauncher> app;
};

// This process's children that still run, the stuck places' servers left
// out: the search's, held in a folder or not yet ended.
std::vector<pid_t> searchChildren(const std::vector<const test::StuckPlace*>& places) {
  std::vector<pid_t> found;
  for (pid_t pid : test::children()) {
    const bool server = std::any_of(places.begin(), places.end(),
                                    [&](const test::StuckPlace* place) { return place->server.pid == pid; });
    if (!server && test::running(pid)) found.push_back(pid);
  }
  return found;
}

// This process's resident memory.
long residentKiB() {
  const std::string status = test::readFile("/proc/self/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

std::string relativeTo(const std::string& base, const std::string& path) {
  return path.rfind(base, 0) == 0 ? path.substr(base.size() + 1) : path;
}

TEST(NearbyDiscs, FoundInOrderAndEachOnceWhatIsNotAnImageNever) {
  Machine m;
  const std::string& h = m.home;
  // Found: the two Xbox discs first (newest first), then the rest, newest first.
  makeImage(h + "/Downloads/Disc2.iso", kGameOnly + 20, kGameOnly, 150);
  makeImage(m.media + "/SDCARD/Xbox/Varkona Disc 2.XISO", kFullImage + 4096, kFullImage, 200);
  makeImage(h + "/Downloads/ubuntu-24.04-desktop-amd64.iso", 1 << 20, -1, 10);  // newest of all
  makeImage(h + "/Documents/backup.iso", 4096, -1, 400);
  makeImage(m.dir / "Games/Disc2 copy.iso", 4096, -1, 500);   // beside the installation
  makeImage(m.root + "/Disc2.xiso", 4096, -1, 600);           // in it
  makeImage(h + "/old.iso", 4096, -1, 700);                   // the home folder itself
  // The same file twice: a link beside its target, and a link in Desktop.
  ASSERT_EQ(symlink((h + "/Documents/backup.iso").c_str(), (h + "/Desktop/backup link.iso").c_str()), 0);
  // Never found: too deep, hidden, empty, not a file, a link to a folder,
  // a dangling link, a FIFO, names the footer or the settings file cannot
  // hold, and names that are not images.
  makeImage(h + "/Downloads/a/b/deep.iso", 4096, -1, 1);
  makeImage(h + "/Downloads/.hidden.iso", 4096, -1, 1);
  makeImage(h + "/.cache/cached.iso", 4096, -1, 1);
  makeImage(h + "/Downloads/empty.iso", 0, -1, 1);
  test::makeDirs(h + "/Downloads/folder.iso");
  makeImage(m.dir / "elsewhere/linked.iso", 4096, kGameOnly, 1);
  ASSERT_EQ(symlink((m.dir / "elsewhere").c_str(), (h + "/Downloads/linked folder").c_str()), 0);
  ASSERT_EQ(symlink((h + "/missing.iso").c_str(), (h + "/Downloads/dangling.iso").c_str()), 0);
  ASSERT_EQ(mkfifo((h + "/Downloads/fifo.iso").c_str(), 0644), 0);
  makeImage(h + "/Downloads/line\nbreak.iso", 4096, -1, 1);
  makeImage(h + "/Downloads/bad \xFF utf8.iso", 4096, -1, 1);
  makeImage(h + "/Downloads/.iso", 4096, -1, 1);
  makeImage(h + "/Downloads/Disc2.iso.part", 4096, -1, 1);

  Player player(m, true);
  const std::vector<NearbyImage> found = findNearbyImages(lookUpPlaces(placeNames(player.state())));

  struct Want {
    std::string path, from;
    bool xbox;
  };
  const std::vector<Want> want = {
      {"home/player/Downloads/Disc2.iso", "Downloads", true},
      {"run/media/player/SDCARD/Xbox/Varkona Disc 2.XISO", "Xbox", true},
      {"home/player/Downloads/ubuntu-24.04-desktop-amd64.iso", "Downloads", false},
      {"home/player/Desktop/backup link.iso", "Desktop", false},
      {"Games/Disc2 copy.iso", "Games", false},
      {"Games/Varkona/Disc2.xiso", "Varkona", false},
      {"home/player/old.iso", "home", false},
  };
  ASSERT_EQ(found.size(), want.size()) << [&] {
    std::string all;
    for (const NearbyImage& image : found) all += image.path + "\n";
    return all;
  }();
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(relativeTo(m.dir.path, found[i].path), want[i].path);
    EXPECT_EQ(found[i].from, want[i].from);
    EXPECT_EQ(found[i].xboxDisc, want[i].xbox);
  }
}

// A folder the player cannot read (lost+found at the top of an SD card, a
// volume mounted for another user) is passed over; the search goes on. The
// test runs the search as an unprivileged user in a child, for root reads
// every folder.
TEST(NearbyDiscs, AnUnreadableFolderIsPassedOver) {
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.outer.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  makeImage(dir / "card/lost+found/hidden away.iso", 4096, -1, 0);
  makeImage(dir / "card/Varkona.iso", 4096, -1, 10);
  makeImage(dir / "locked/mine.iso", 4096, -1, 20);
  makeImage(dir / "Downloads/Disc2.iso", 4096, -1, 30);
  for (const char* folder : {"card", "card/lost+found", "locked", "Downloads"})
    ASSERT_EQ(chmod((dir / folder).c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "card/lost+found").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  SearchPlaces places;
  places.folders = {dir / "locked", dir / "card", dir / "Downloads"};

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    std::string found;
    for (const NearbyImage& image : findNearbyImages(places)) found += image.path + "\n";
    _exit(write(out[1], found.data(), found.size()) == static_cast<ssize_t>(found.size()) ? 0 : 3);
  }
  close(out[1]);
  std::string found;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) found.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(found, (dir / "card/Varkona.iso") + "\n" + (dir / "Downloads/Disc2.iso") + "\n");
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0755), 0);  // so the folder can be removed
}

TEST(NearbyDiscs, SignatureAtEitherPartitionStartWhateverTheName) {
  test::TempDir dir;
  struct Case {
    const char* name;
    int64_t size, magicAt;
    bool xbox;
  };
  const Case cases[] = {
      {"game partition only.xiso", kGameOnly + 20, kGameOnly, true},
      {"full image.iso", kFullImage + 20, kFullImage, true},
      {"40 GB sparse, full layout.iso", int64_t{40} << 30, kFullImage, true},
      {"40 GB sparse, nothing.iso", int64_t{40} << 30, -1, false},
      {"one byte off.iso", kGameOnly + 64, kGameOnly + 1, false},
      {"cut one byte short.iso", kGameOnly + 19, kGameOnly, false},
      {"at the very start.iso", 4096, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    makeImage(path, c.size, c.magicAt, 0);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(hasXboxSignature(fd, st.st_size), c.xbox);
    close(fd);
  }
}

TEST(NearbyDiscs, ASearchStopsAtItsLimits) {
  test::TempDir dir;
  for (int i = 0; i < 12; ++i) makeImage(dir / ("disc " + std::to_string(i) + ".iso"), 4096, -1, i);
  SearchPlaces places;
  places.folders = {dir.path};
  EXPECT_EQ(findNearbyImages(places).size(), 12u);

  SearchLimits fewImages;
  fewImages.images = 5;
  EXPECT_EQ(findNearbyImages(places, fewImages).size(), 5u);
  SearchLimits fewEntries;
  fewEntries.entriesPerFolder = 4;  // "." and ".." among them
  EXPECT_LE(findNearbyImages(places, fewEntries).size(), 4u);
}

TEST(NearbyStatus, NamesTheImageAndStandsWholeInTheFooter) {
  struct Case {
    const char* name;
    std::string file, from;
    int32_t position, count;
    std::string want;  // empty: shortened, checked below
  };
  const Case cases[] = {
      {"usual", "Disc2.iso", "Downloads", 1, 3, "Disc2.iso from Downloads (1 of 3). Choose again: next"},
      {"home", "old.iso", "home", 12, 200, "old.iso from home (12 of 200). Choose again: next"},
      {"long name", "Varkona Zelthar (USA) (Disc 2 of 2) (Rev 1).iso", "Downloads", 2, 3, ""},
      {"long name without blanks", "Varkona_Zelthar_USA_Disc_2_of_2_Rev_1_redump.iso", "Xbox", 1, 1, ""},
      {"long UTF-8 name", "\xC3\x89" "dition sp\xC3\xA9" "ciale \xC3\xA0 collectionner Disque 2.iso", "SDCARD", 1, 2, ""},
      {"long place", "Disc2.iso", "SteamDeck-1TB-Games-Card-Number-Two", 1, 2, "Disc2.iso (1 of 2). Choose again: next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = nearbyStatus(c.file, c.from, c.position, c.count);
    EXPECT_TRUE(statusFits(text)) << text;
    const std::string tail = " (" + std::to_string(c.position) + " of " + std::to_string(c.count) +
                             "). Choose again: next";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    if (!c.want.empty()) {
      EXPECT_EQ(text, c.want);
      EXPECT_LE(text.size(), 62u);
      continue;
    }
    // Shortened in the middle: its start and its extension stay, and no
    // UTF-8 character is split.
    EXPECT_EQ(text.substr(0, 4), c.file.substr(0, 4)) << text;
    EXPECT_NE(text.find("...") , std::string::npos) << text;
    EXPECT_TRUE(text.find(".iso from ") != std::string::npos || text.find(".iso (") != std::string::npos) << text;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      const unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
      EXPECT_FALSE(a < 0x80 && (b & 0xC0) == 0x80) << "a split character at " << i << ": " << text;
    }
  }
}

// With the folder that did not answer named first, two lines hold the rest
// only without the image's folder, or without the advice too; a long name of
// either is shortened in its middle, and where even that leaves no room the
// note stands alone.
TEST(NearbyStatus, NamesTheFolderThatDidNotAnswerFirst) {
  struct Case {
    const char* name;
    std::string file, from, stuck;
    std::string want;  // empty: checked below
    bool withImage = true;
  };
  const Case cases[] = {
      {"usual", "Disc2.iso", "SDCARD", "Downloads", "Downloads did not answer. Disc2.iso (1 of 2)"},
      {"short", "a.iso", "x", "y", "y did not answer. a.iso (1 of 2). Choose again: next"},
      {"long name", "Varkona Zelthar (USA) (Disc 2 of 2) (Rev 1).iso", "Downloads", "SDCARD", ""},
      {"long folder", "Disc2.iso", "Desktop", "SteamDeck-1TB-Games-Card-Number-Two-With-A-Long-Label", ""},
      {"both long", std::string(200, 'n') + ".iso", "Desktop", std::string(240, 's'), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = nearbyStatus(c.file, c.from, 1, 2, c.stuck);
    EXPECT_TRUE(statusFits(text)) << text;
    EXPECT_NE(text.find(" did not answer"), std::string::npos) << text;
    EXPECT_EQ(text.find(" (1 of 2)") != std::string::npos, c.withImage) << text;
    if (!c.want.empty()) {
      EXPECT_EQ(text, c.want);
    }
    const std::string alone = stuckStatus(c.stuck);
    EXPECT_TRUE(statusFits(alone)) << alone;
    ASSERT_GE(alone.size(), 15u);
    EXPECT_EQ(alone.substr(alone.size() - 15), " did not answer") << alone;
  }
}

class ChoosingTheDisc : public ::testing::Test {
 protected:
  Machine m;
  void SetUp() override {
    makeImage(m.home + "/Downloads/Disc2.iso", kGameOnly + 20, kGameOnly, 100);
    makeImage(m.media + "/SDCARD/Varkona.xiso", 8192, -1, 200);
    makeImage(m.dir / "Games/Disc 2 backup.iso", 8192, -1, 300);
  }
};

TEST_F(ChoosingTheDisc, InSteamModeEachRequestTakesTheNextThenTheDialogThenTheFirstAgain) {
  Player p(m, true);
  ASSERT_EQ(p.app->startStatus, kKeepRunning);
  struct Step {
    const char* status;
    std::string disc;   // empty: the disc stays as it was
  };
  const std::string downloads = m.home + "/Downloads/Disc2.iso";
  const std::string card = m.media + "/SDCARD/Varkona.xiso";
  const std::string beside = m.dir / "Games/Disc 2 backup.iso";
  const std::string copied = m.home + "/Desktop/Copied Disc 2.iso";
  const Step steps[] = {
      {"Disc2.iso from Downloads (1 of 3). Choose again: next", downloads},
      {"Varkona.xiso from SDCARD (2 of 3). Choose again: next", card},
      // Copied now: newest of the images without the signature, and untaken.
      // Names too long to stand with their folder keep the name whole.
      {"Copied Disc 2.iso (2 of 4). Choose again: next", copied},
      {"Disc...p.iso from Games (4 of 4). Choose again: next", beside},
      {kNoDialog, ""},  // after the last: the dialog, which cannot open here
      {"Disc2.iso from Downloads (1 of 4). Choose again: next", downloads},
  };
  std::string disc;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    if (step.disc == copied) makeImage(copied, 8192, -1, 0);
    p.chooseFromDiscRow();
    EXPECT_EQ(p.state().status.substr(0, std::strlen(step.status)), step.status);
    if (!step.disc.empty()) disc = step.disc;
    EXPECT_EQ(p.state().discPath, disc);
    EXPECT_EQ(p.state().selectedRow, step.disc.empty() ? 1 : 2);  // Build Game once a disc is taken
  }
}

TEST_F(ChoosingTheDisc, OutsideSteamModeOnlyAFailedDialogFallsBackOnTheImagesNearby) {
  Player p(m, false);
  const char* const statuses[] = {
      "Disc2.iso from Downloads (1 of 3). Choose again: next",
      "Varkona.xiso from SDCARD (2 of 3). Choose again: next",
      "Disc...p.iso from Games (3 of 3). Choose again: next",
      kNoDialog,  // the round is over: the reason the dialog gave stays
      "Disc2.iso from Downloads (1 of 3). Choose again: next",
  };
  std::string disc;
  for (const char* status : statuses) {
    SCOPED_TRACE(status);
    p.chooseFromDiscRow();
    EXPECT_EQ(p.state().status.substr(0, std::strlen(status)), status);
  }
  EXPECT_EQ(p.state().discPath, m.home + "/Downloads/Disc2.iso");
}

TEST(ChoosingTheDiscWithNothingNearby, KeepsTheDialogsErrorInAndOutOfSteamMode) {
  for (bool steam : {true, false}) {
    SCOPED_TRACE(steam ? "Steam mode" : "desktop");
    Machine m;
    makeImage(m.home + "/Downloads/notes.txt", 100, -1, 0);
    Player p(m, steam);
    p.state().discPath = "/old/Disc2.iso";
    p.chooseFromDiscRow();
    EXPECT_EQ(p.state().status.rfind(kNoDialog, 0), 0u) << p.state().status;
    EXPECT_EQ(p.state().discPath, "/old/Disc2.iso");
    // The main action without a disc is a request too.
    p.state().discPath.clear();
    p.state().status.clear();
    EXPECT_EQ(performAction(p.state(), mainAction(p.state(), SDL_GetTicks()), SDL_GetTicks()), kKeepRunning);
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.state().status.rfind(kNoDialog, 0), 0u) << p.state().status;
  }
}

// The player asked, then started a build before the search ended.
TEST(ChoosingTheDiscWithNothingNearby, ABuildStartedMeanwhileGetsNoDialogOverIt) {
  Machine m;
  Player p(m, true);
  chooseDisc(p.state(), SDL_GetTicks());
  p.state().buildProcess = test::startSleeper();
  ASSERT_TRUE(p.settle());
  EXPECT_FALSE(p.state().dialogOpen);
  EXPECT_EQ(p.state().status, "");
  test::reapChild(p.state().buildProcess);
}

TEST_F(ChoosingTheDisc, AnImageGoneBeforeItIsTakenIsRefusedAsAnyOther) {
  Player p(m, true);
  p.state().discPath = "/old/Disc2.iso";
  chooseDisc(p.state(), SDL_GetTicks());
  ASSERT_TRUE(test::waitUntil([&] { return nearbySearchDone(p.state()); }, 30));
  ASSERT_EQ(unlink((m.home + "/Downloads/Disc2.iso").c_str()), 0);
  ASSERT_TRUE(p.settle());
  EXPECT_EQ(p.state().status, "Choose your Disc 2 .iso or .xiso image");
  EXPECT_EQ(p.state().discPath, "/old/Disc2.iso");
  EXPECT_EQ(p.state().selectedRow, 1);
  // The next request takes the next one still there.
  p.chooseFromDiscRow();
  EXPECT_EQ(p.state().discPath, m.media + "/SDCARD/Varkona.xiso");
}

// The search is its children's: the frame that asks does not list the
// folders, and frames go on while it runs. A home of 20,000 files and a
// 40 GB sparse image keep it busy for longer than a frame without it.
TEST(NearbyDiscs, FramesGoOnWhileTheSearchRuns) {
  Machine m;
  makeImage(m.home + "/Downloads/big.iso", int64_t{40} << 30, kFullImage, 0);
  for (int i = 0; i < 20000; ++i) test::writeFile(m.home + "/file " + std::to_string(i), "");
  Player p(m, true);
  p.state().page = 0;
  p.state().selectedRow = 1;
  p.app->key(SDLK_RETURN);
  int framesWhileSearching = 0;
  // Passes of the real loop with their sleeps: one that draws nothing
  // costs next to nothing, so the search is given time rather than passes.
  for (const uint64_t limit = SDL_GetTicks() + 30000; SDL_GetTicks() < limit && p.state().discPath.empty();) {
    ASSERT_TRUE(p.app->frame());
    if (p.state().nearbySearch) ++framesWhileSearching;
    waitForChange(p.state(), p.app->loop(), limit);
  }
  EXPECT_EQ(p.state().discPath, m.home + "/Downloads/big.iso");
  EXPECT_GE(framesWhileSearching, 1);
}

// A folder that does not answer: Downloads on a dead share or a hung card.
// The search is held there until the test releases it; whatever the player
// does meanwhile stands, and the result, whenever it comes, changes nothing.
TEST(StuckSearch, WhatThePlayerDoesMeanwhileWinsOverItsResult) {
  enum class Does { Drop, ChooseInTheDialog, SwitchPage, StartABuild };
  struct Case {
    const char* name;
    Does does;
  };
  const Case cases[] = {
      {"a drop", Does::Drop},
      {"a dialog's answer", Does::ChooseInTheDialog},
      {"a page switch", Does::SwitchPage},
      {"a build started", Does::StartABuild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    makeImage(m.home + "/Desktop/Elsewhere.iso", 8192, -1, 100);
    const std::string chosen = m.dir / "elsewhere/Chosen.iso";
    makeImage(chosen, 8192, -1, 50);
    const std::string old = m.dir / "old/Disc2.iso";
    makeImage(old, 8192, -1, 500);
    test::writeFile(m.root + "/build_game.sh", "#!/bin/sh\nexec sleep 60\n", true);
    Player p(m, true);
    p.state().discPath = old;
    test::StuckPlace stuck(m.home + "/Downloads");
    ASSERT_TRUE(stuck.mounted);

    p.askFromDiscRow();
    p.framesFor(100);
    switch (c.does) {
      case Does::Drop: {
        SDL_Event drop{};
        drop.type = SDL_EVENT_DROP_FILE;
        drop.drop.data = chosen.c_str();
        p.app->push(drop);
        break;
      }
      case Does::ChooseInTheDialog: {
        SDL_Event answer{};
        answer.type = SDL_EVENT_USER;
        answer.user.code = kDialogPath;
        answer.user.data1 = SDL_strdup(chosen.c_str());
        p.app->push(answer);
        break;
      }
      case Does::SwitchPage:
        p.app->key(SDLK_TAB);
        break;
      case Does::StartABuild:
        p.app->key(SDLK_DOWN);
        p.app->key(SDLK_RETURN);
        break;
    }
    p.app->frame();
    if (c.does == Does::StartABuild) {
      ASSERT_NE(p.state().buildProcess, nullptr) << p.state().status;
    }
    // The check of a disc taken says its verdict first; that is the player's too.
    ASSERT_TRUE(test::waitUntil([&] {
      p.app->frame();
      return !p.state().discCheck || !p.state().discCheck->running;
    }, 10));
    const std::string disc = p.state().discPath, status = p.state().status;
    const int32_t page = p.state().page, row = p.state().selectedRow;
    EXPECT_EQ(disc, c.does == Does::Drop || c.does == Does::ChooseInTheDialog ? chosen : old);

    // Past its deadline and past the folder's answer: nothing it found is taken.
    p.framesFor(2200);
    stuck.release();
    ASSERT_TRUE(test::waitUntil([&] {
      p.app->frame();
      return !p.state().nearbySearch && p.state().nearbyLeftBehind.empty();
    }, 30));
    p.framesFor(100);
    EXPECT_EQ(p.state().discPath, disc);
    EXPECT_EQ(p.state().status, status);
    EXPECT_EQ(p.state().page, page);
    EXPECT_EQ(p.state().selectedRow, row);
    EXPECT_TRUE(p.state().nearbyTaken.empty());
    stopBuild(p.state());
  }
}

// Two seconds after the request the search answers with what the folders
// that did answer hold, and says which one did not; later searches leave it
// out and answer at once. The same whether its listing or reading an image
// in it is what hangs.
TEST(StuckSearch, AtItsDeadlineTakesWhatAnsweredAndNamesTheFolderThatDidNot) {
  for (test::StuckPlace::Blocks blocks : {test::StuckPlace::Blocks::Listing, test::StuckPlace::Blocks::Reading}) {
    SCOPED_TRACE(blocks == test::StuckPlace::Blocks::Listing ? "listing" : "reading");
    Machine m;
    const std::string newer = m.home + "/Desktop/Newer.iso", older = m.home + "/Documents/Older.iso";
    makeImage(newer, 8192, -1, 100);
    makeImage(older, 8192, -1, 200);
    Player p(m, true);
    test::StuckPlace stuck(m.home + "/Downloads", blocks);
    ASSERT_TRUE(stuck.mounted);

    const uint64_t asked = SDL_GetTicks();
    p.askFromDiscRow();
    uint64_t lookingFrom = 0, takenAt = 0;
    while (p.state().discPath.empty() && SDL_GetTicks() < asked + 5000) {
      p.app->frame();
      if (!lookingFrom && p.state().status == "Looking for disc images...") lookingFrom = SDL_GetTicks();
    }
    takenAt = SDL_GetTicks();
    EXPECT_EQ(p.state().discPath, newer);
    EXPECT_EQ(p.state().status, "Downloads did not answer. Newer.iso (1 of 2)");
    EXPECT_TRUE(statusFits(p.state().status));
    EXPECT_GE(takenAt - asked, 2000u);
    EXPECT_LT(takenAt - asked, 3000u);
    EXPECT_GE(lookingFrom - asked, 250u);
    EXPECT_LT(lookingFrom - asked, 1000u);

    const uint64_t askedAgain = SDL_GetTicks();
    p.askFromDiscRow();
    while (p.state().discPath == newer && SDL_GetTicks() < askedAgain + 5000) p.app->frame();
    EXPECT_LT(SDL_GetTicks() - askedAgain, 500u);
    EXPECT_EQ(p.state().discPath, older);
    EXPECT_EQ(p.state().status, "Older.iso from Documents (2 of 2). Choose again: next");
    stuck.release();
    ASSERT_TRUE(test::waitUntil([&] {
      p.app->frame();
      return p.state().nearbyLeftBehind.empty();
    }, 30));
  }
}

// Two folders that do not answer, one in its listing and one in reading an
// image: one deadline for the request, however many hang. Within 2.5 s the
// image elsewhere is taken and the first of them named; the next request
// leaves both out and answers at once.
TEST(StuckSearch, TwoFoldersThatDoNotAnswerShareTheRequestsDeadline) {
  Machine m;
  const std::string newer = m.home + "/Desktop/Newer.iso", older = m.home + "/Documents/Older.iso";
  makeImage(newer, 8192, -1, 100);
  makeImage(older, 8192, -1, 200);
  Player p(m, true);
  test::StuckPlace downloads(m.home + "/Downloads");
  test::StuckPlace card(m.media + "/SDCARD", test::StuckPlace::Blocks::Reading);
  ASSERT_TRUE(downloads.mounted && card.mounted);

  EXPECT_LT(p.takeFromDiscRow(), 2500u);
  EXPECT_EQ(p.state().discPath, newer);
  EXPECT_EQ(p.state().status, "Downloads did not answer. Newer.iso (1 of 2)");

  EXPECT_LT(p.takeFromDiscRow(), 500u);
  EXPECT_EQ(p.state().discPath, older);
  EXPECT_EQ(p.state().status, "Older.iso from Documents (2 of 2). Choose again: next");
  EXPECT_LE(searchChildren({&downloads, &card}).size(), 2u);
}

// Five searches the player moves on from while two folders hang, nothing
// to find elsewhere: each keeps out of the folders a child of an earlier one
// is held in, so no folder ever holds more than one, and a later request
// answers at once without them. At exit none is waited for.
TEST(StuckSearch, DroppedSearchesLeaveAtMostOneChildInEachFolder) {
  Machine m;
  Player p(m, true);
  test::StuckPlace downloads(m.home + "/Downloads");
  test::StuckPlace card(m.media + "/SDCARD", test::StuckPlace::Blocks::Reading);
  ASSERT_TRUE(downloads.mounted && card.mounted);

  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    p.askFromDiscRow();
    p.framesFor(300);
    p.app->key(SDLK_TAB);  // another page
    p.app->frame();
    ASSERT_FALSE(p.state().nearbySearch);
    p.framesFor(50);  // the children that were not held are reaped
    EXPECT_LE(searchChildren({&downloads, &card}).size(), 2u);
  }
  EXPECT_EQ(searchChildren({&downloads, &card}).size(), 2u) << "one held in each folder";

  const std::string elsewhere = m.home + "/Desktop/Disc2.iso";
  makeImage(elsewhere, 8192, -1, 100);
  EXPECT_LT(p.takeFromDiscRow(), 1000u);
  EXPECT_EQ(p.state().discPath, elsewhere);
  EXPECT_EQ(p.state().status, "Disc2.iso from Desktop (1 of 1). Choose again: next");

  const auto stopping = std::chrono::steady_clock::now();
  stopNearbySearch(p.state());
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(50));
}

// A look-up held where the user folders' file is (a home on a share that
// hangs), stood in for by a program that holds there until a look-up keeps
// out of that folder and is the real one otherwise: it is let go after its
// share of the deadline, another looks the places up without the file, and
// the image on the Desktop is taken long before the deadline, the folder
// named.
TEST(StuckSearch, ALookUpHeldPastItsShareIsLetGoAndTheRestSearched) {
  Machine m;
  const std::string disc = m.home + "/Desktop/Disc2.iso";
  makeImage(disc, 8192, -1, 100);
  Player p(m, true);
  const std::string real = p.state().discSearchProgram;
  p.state().discSearchProgram = m.dir / "stand-in/launcher-disc-search";
  test::writeFile(p.state().discSearchProgram,
                  "#!/bin/sh\n"
                  "if [ \"$2\" = look-up ]; then\n"
                  "  n=0\n"
                  "  for folder in \"$@\"; do\n"
                  "    n=$((n + 1))\n"
                  "    if [ $n -gt 5 ] && [ \"$folder\" = \"$4\" ]; then exec '" + real + "' \"$@\"; fi\n"
                  "  done\n"
                  "  body=\"R${#4}:$4\"\n"
                  "  printf '%s:%s' \"${#body}\" \"$body\" >&3\n"
                  "  exec sleep 60\n"
                  "fi\n"
                  "exec '" + real + "' \"$@\"\n",
                  true);

  const uint64_t took = p.takeFromDiscRow();
  EXPECT_GE(took, kLookUpShareMs);
  EXPECT_LT(took, kSearchDeadlineMs - 500);
  EXPECT_EQ(p.state().discPath, disc);
  EXPECT_EQ(p.state().status.rfind(".config did not answer. Disc2.iso", 0), 0u) << p.state().status;
}

// A search program that breaks the rules of its records, planted where the
// launcher looks for it: a claim of 10 GB and a text that is no record are
// refused at once, and one that never stops reporting is read a little each
// frame. The launcher's memory stays where it was, no frame is long, and the
// request is answered by its deadline.
TEST(StuckSearch, AChildOverTheLimitsOfItsRecordsIsRefused) {
  struct Case {
    const char* name;
    const char* script;
    bool atOnce;
  };
  const Case cases[] = {
      {"a 10 GB record", "printf '10737418240:' >&3; exec cat /dev/zero >&3\n", true},
      {"no record", "printf 'hello' >&3; exec sleep 60\n", true},
      {"records without end",
       "exec python3 -c 'import os\nrecord = b\"8:R5:Stuck\" * 4096\nwhile True: os.write(3, record)'\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    makeImage(m.home + "/Downloads/Disc2.iso", 8192, -1, 100);
    Player p(m, true);
    p.state().discSearchProgram = m.dir / "stand-in/launcher-disc-search";
    test::writeFile(p.state().discSearchProgram, std::string("#!/bin/sh\n") + c.script, true);
    p.framesFor(100);
    const long before = residentKiB();

    const uint64_t asked = SDL_GetTicks();
    p.askFromDiscRow();
    double longestMs = 0;
    while (p.state().nearbySearch && SDL_GetTicks() < asked + 5000) {
      const auto start = std::chrono::steady_clock::now();
      p.app->frame();
      longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_FALSE(p.state().nearbySearch);
    EXPECT_LT(SDL_GetTicks() - asked, c.atOnce ? 500u : 2500u);
    EXPECT_LT(residentKiB() - before, 32 * 1024);
    EXPECT_LT(longestMs, LAUNCHER_SANITIZED ? 150 : 50);
    EXPECT_TRUE(p.state().discPath.empty());
    ASSERT_TRUE(p.settle());
  }
}

// Where the search program is missing the footer says so, and in Steam mode
// the dialog stands in; outside it, where the dialog could not open either,
// the footer says what is missing.
TEST(ChoosingTheDiscWithoutTheSearch, TheFooterSaysTheProgramIsMissing) {
  const std::string missing = "Cannot look for disc images: launcher-disc-search: No such file or directory";
  // The desktop's case first: SDL keeps the dialog backend it has once found
  // for the process's life, and would run the zenity on PATH ever after.
  for (bool steam : {false, true}) {
    SCOPED_TRACE(steam ? "Steam mode, a dialog" : "desktop, no dialog");
    Machine m;
    makeImage(m.home + "/Downloads/Disc2.iso", 8192, -1, 100);
    std::optional<test::StandInZenity> zenity;
    if (steam) {
      zenity.emplace();
      zenity->hold();
      zenity->cancel();
    }
    Player p(m, steam, steam ? "zenity" : "none");
    p.state().discSearchProgram = m.dir / "bin/launcher-disc-search";
    p.askFromDiscRow();
    ASSERT_TRUE(test::waitUntil([&] {
      p.app->frame();
      return steam ? zenity->starts() == 1 : !p.state().dialogOpen;
    }, 30));
    EXPECT_EQ(p.state().status, missing);
    EXPECT_FALSE(p.state().nearbySearch);
    if (zenity) zenity->release();
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.state().status, missing);
    EXPECT_TRUE(p.state().discPath.empty());
  }
}

// In Game Mode the dialog may never show. With one open and unanswered, the
// next request goes on with the round as a cancel would have: the first
// image again, then the next; no second dialog starts.
TEST(StuckSearch, AnUnansweredDialogLetsTheRoundGoOnInSteamMode) {
  Machine m;
  const std::string newer = m.home + "/Desktop/Newer.iso", older = m.home + "/Documents/Older.iso";
  makeImage(newer, 8192, -1, 100);
  makeImage(older, 8192, -1, 200);
  test::StandInZenity zenity;
  zenity.hold();
  zenity.cancel();
  Player p(m, true, "zenity");
  auto ask = [&] {
    p.askFromDiscRow();
    ASSERT_TRUE(test::waitUntil([&] {
      p.app->frame();
      return !p.state().nearbySearch;
    }, 30));
  };
  ask();
  EXPECT_EQ(p.state().discPath, newer);
  ask();
  EXPECT_EQ(p.state().discPath, older);
  ask();  // after the last: the dialog, which nobody answers
  ASSERT_TRUE(test::waitUntil([&] {
    p.app->frame();
    return zenity.starts() == 1;
  }, 30));
  EXPECT_TRUE(p.state().dialogOpen);
  ask();
  EXPECT_EQ(p.state().discPath, newer);
  EXPECT_EQ(p.state().status, "Newer.iso from Desktop (1 of 2). Choose again: next");
  ask();
  EXPECT_EQ(p.state().discPath, older);
  EXPECT_EQ(zenity.starts(), 1);

  zenity.release();  // a cancel, at last: it changes nothing
  ASSERT_TRUE(test::waitUntil([&] {
    p.app->frame();
    return !p.state().dialogOpen && test::children().empty();
  }, 30));
  EXPECT_EQ(p.state().discPath, older);
  EXPECT_EQ(p.state().status, "Older.iso from Documents (2 of 2). Choose again: next");
}

// A home on a hung mount, stood in for by a FIFO where user-dirs.dirs should
// be: the frame that asks, and every frame after it, goes on.
TEST(StuckSearch, AFifoForTheUserFoldersHoldsNoFrame) {
  Machine m;
  const std::string userDirs = m.home + "/.config/user-dirs.dirs";
  ASSERT_EQ(unlink(userDirs.c_str()), 0);
  test::FifoGuard fifo(userDirs, 5);
  makeImage(m.home + "/Desktop/Disc2.iso", 8192, -1, 100);
  Player p(m, true);
  p.framesFor(100);
  const auto asked = std::chrono::steady_clock::now();
  double longestMs = 0;
  p.state().page = 0;
  p.state().selectedRow = 1;
  p.app->key(SDLK_RETURN);
  while (p.state().discPath.empty() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(10)) {
    const auto start = std::chrono::steady_clock::now();
    p.app->frame();
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  EXPECT_EQ(p.state().discPath, m.home + "/Desktop/Disc2.iso");
  EXPECT_LT(longestMs, LAUNCHER_SANITIZED ? 150 : 50);
  EXPECT_FALSE(fifo.released);
}

// The stand-in for a stuck folder ended with SIGTERM, as when the test that
// started it dies, while a listing or a read waits in it: the waiter gets an
// answer and the stand-in unmounts and ends, leaving nothing allocated (the
// sanitized run reads every process's report).
TEST(StuckSearch, TheStandInEndedWhileARequestWaitsAnswersItAndGoes) {
  for (test::StuckPlace::Blocks blocks : {test::StuckPlace::Blocks::Listing, test::StuckPlace::Blocks::Reading}) {
    const bool listing = blocks == test::StuckPlace::Blocks::Listing;
    SCOPED_TRACE(listing ? "listing" : "reading");
    test::TempDir dir;
    test::StuckPlace stuck(dir / "stuck", blocks);
    ASSERT_TRUE(stuck.mounted);
    test::Spawned waiter =
        test::spawnProgram({"sh", "-c", listing ? "ls \"$0\"" : "cat \"$0/Disc2.iso\"", dir / "stuck"});
    EXPECT_FALSE(test::waitUntil([&] { return !test::running(waiter.pid); }, 0.3)) << "it did not wait";
    kill(stuck.server.pid, SIGTERM);
    EXPECT_GE(test::waitProgram(stuck.server, 10), 0) << "the stand-in did not end";
    EXPECT_GE(test::waitProgram(waiter, 10), 0) << "the waiter got no answer";
    EXPECT_FALSE(test::isMountPoint(dir / "stuck"));
  }
}

}  // namespace
