// The disc check beside the frame loop, through the real loop started
// in-process and the real launcher-disc-check: a disc taken is checked
// while the player changes pages, with no frame held; a new disc or a build
// begun ends it; an image on a file system that stops answering gives up
// within its bound, one that refuses or fails its reads says so; Build Game
// asks again for a disc found wanting or a drive short of space, and builds
// anyway on the second press; and a second start reads nothing of an image
// already checked (by the bytes it would have seen, and by strace on the
// real executable).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app/input.h"
#include "tasks/disc_check.h"
#include "tasks/process.h"
#include "tests/support.h"
#include "ui/disc_status.h"
#include "ui/draw.h"
#include "ui/pages.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLongestFrameMs = 20;

std::string listLine(const std::string& sha1, uint64_t size, const char* use, const char* label) {
  return sha1 + " " + std::to_string(size) + " " + use + " " + label + "\n";
}

// An installation whose build runs until it is stopped, and the launcher on it.
struct Player {
  Player() {
    root.buildScript("exec sleep 60\n");
    test::makeDirs(root / "private");
  }
  // The launcher started, past its first frames (which make the kept
  // frame's texture), and with their times forgotten.
  void start() {
    app = std::make_unique<test::InProcessLauncher>(root.path);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    for (int i = 0; i < 3; ++i) frame();
    longestMs = 0;
  }
  LauncherState& state() { return app->state(); }
  // One frame of the real loop, timed as the loop's own pass: from its start
  // to its end, less what the scheduler gave other processes meanwhile (a
  // suite of other tests on every core), so that what is left is the
  // frame's own work and its own waits.
  void frame() {
    const double preemptedBefore = preemptedMs();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(app->frame());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    longestMs = std::max(longestMs, ms - (preemptedMs() - preemptedBefore));
  }
  // This thread's time runnable but not running so far, by the scheduler's
  // own account.
  static double preemptedMs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    double running = 0, waiting = 0;
    stat >> running >> waiting;
    return waiting / 1e6;
  }
  // The frame that takes it is not the check's: the acceptance itself looks
  // at the file there, on whatever file system holds it.
  void drop(const std::string& path) {
    SDL_Event event{};
    event.type = SDL_EVENT_DROP_FILE;
    event.drop.data = path.c_str();
    app->push(event);
    const double before = longestMs;
    frame();
    longestMs = before;
  }
  bool checking() const { return app->state().discCheck && app->state().discCheck->running; }
  // Frames until `done` holds; false when the time ran out first.
  bool framesUntil(const std::function<bool()>& done, double seconds = 30) {
    return test::waitUntil([&] {
      frame();
      return done();
    }, seconds);
  }
  std::string verdict() const {
    const DiscVerdict* verdict = discVerdict(app->state());
    return verdict ? verdictText(*verdict) : "";
  }
  void end() {
    stopBuild(state());
    app.reset();
  }
  test::ScriptRoot root;
  std::unique_ptr<test::InProcessLauncher> app;
  double longestMs = 0;
};

// A large image, mostly holes: its check reads for about a second.
uint64_t makeLargeImage(const std::string& path) {
  test::makeXboxImage(path);
  const uint64_t size = 2ull << 30;
  EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
  return size;
}

TEST(DiscCheckTask, ChecksBesideThePlayerAndEndsForANewDiscOrABuild) {
  Player p;
  const std::string first = p.root / "First Disc2.iso", second = p.root / "Second Disc2.iso";
  makeLargeImage(first);
  makeLargeImage(second);
  ASSERT_NO_FATAL_FAILURE(p.start());

  // Taken, it is checked: the status line says so after the summary, the
  // Disc 2 ISO row in a word, as it goes.
  p.drop(first);
  EXPECT_TRUE(p.checking());
  EXPECT_EQ(p.state().status, discSummary(p.state())) << "at first the summary as it always was";
  std::vector<std::string> statuses;
  ASSERT_TRUE(p.framesUntil([&] {
    if (statuses.empty() || statuses.back() != p.state().status) statuses.push_back(p.state().status);
    return p.state().status.find("Checking the disc... ") != std::string::npos && p.state().discCheck->done > 0;
  }));
  EXPECT_EQ(p.state().status.rfind("Disc: First Disc2.iso. Checking the disc... ", 0), 0u) << p.state().status;
  EXPECT_EQ(p.state().discCheck->word.rfind("Checking ", 0), 0u);

  // The player goes on meanwhile; the check reaches its verdict.
  for (int i = 0; i < 5; ++i) {
    p.app->key(SDLK_TAB);
    p.frame();
  }
  ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }));
  EXPECT_EQ(p.verdict(), "Xbox disc image, not verified");
  EXPECT_EQ(p.state().discCheck->word, "Not verified");
  EXPECT_EQ(p.state().page, (PageGame + 5) % kPageCount) << "the pages were the player's";

  // A new disc ends the check of the one before, which is let go.
  p.drop(second);
  ASSERT_TRUE(p.checking());
  const pid_t secondCheck = p.state().discCheck->helper.pid;
  p.drop(first);
  EXPECT_EQ(p.state().discCheck->disc, first);
  EXPECT_NE(p.state().discCheck->helper.pid, secondCheck) << "the first is checked afresh";
  // Checked before, its verdict comes from the record at once.
  ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }, 5));
  EXPECT_EQ(p.verdict(), "Xbox disc image, not verified");

  // A build begun waits for nothing: the check that runs stops.
  p.drop(second);
  ASSERT_TRUE(p.checking());
  ASSERT_EQ(selectedRowId(p.state()), RowBuildGame);
  p.app->key(SDLK_RETURN);
  p.frame();
  EXPECT_NE(p.state().buildProcess, nullptr) << p.state().status;
  EXPECT_EQ(p.state().discCheck, nullptr);
  ASSERT_TRUE(p.framesUntil([&] { return p.state().discChecksLeftBehind.empty(); }, 10)) << "the check was not reaped";
  for (int i = 0; i < 20; ++i) p.frame();
  EXPECT_LE(p.longestMs, kLongestFrameMs) << "a frame waited for the check";
  p.end();
}

TEST(DiscCheckTask, AnImageThatDoesNotAnswerOrAnswersBadlySaysSo) {
  struct Case {
    const char* what;
    test::StuckPlace::Blocks blocks;
    std::string verdict;
  };
  const Case cases[] = {
      {"a card that stopped answering", test::StuckPlace::Blocks::Reading, "The disc image did not answer"},
      {"a file the player may not read", test::StuckPlace::Blocks::Denied, "Cannot read the disc image: Permission denied"},
      {"a card whose reads fail", test::StuckPlace::Blocks::Failing, "Damaged or incomplete at byte 67584"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p;
    test::StuckPlace card(p.root / "card", c.blocks);
    ASSERT_TRUE(card.mounted);
    ASSERT_NO_FATAL_FAILURE(p.start());
    const Clock::time_point dropped = Clock::now();
    p.drop(p.root / "card/Disc2.iso");
    ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }, 10));
    const double seconds = std::chrono::duration<double>(Clock::now() - dropped).count();
    EXPECT_EQ(p.verdict(), c.verdict);
    EXPECT_EQ(p.state().status, discStatus(p.state()));
    EXPECT_TRUE(p.state().status.ends_with(c.verdict)) << p.state().status;
    EXPECT_LE(p.longestMs, kLongestFrameMs) << "a frame waited for the card";
    if (c.blocks != test::StuckPlace::Blocks::Reading) continue;
    EXPECT_GE(seconds, kDiscAnswerMs / 1000.0);
    EXPECT_LT(seconds, kDiscAnswerMs / 1000.0 + 1) << "given up within its bound";
    // Checked again (at the next start, say): the same within the same
    // bound, and never a second check held beside the first. (A check held
    // waiting for a page of the image ends when it is let go; one held in
    // the file system's own read is left behind, and a new check of the
    // image then says at once that it did not answer.)
    const Clock::time_point again = Clock::now();
    startDiscCheck(p.state(), SDL_GetTicks());
    ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }, 10));
    EXPECT_EQ(p.verdict(), c.verdict);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - again).count(), kDiscAnswerMs / 1000.0 + 1);
    EXPECT_LE(p.state().discChecksLeftBehind.size(), 1u);
    // The card answers at last: the check left behind ends and is reaped.
    card.release();
    ASSERT_TRUE(p.framesUntil([&] { return p.state().discChecksLeftBehind.empty(); }, 10));
    p.end();
  }
}

TEST(DiscCheckTask, BuildGameAsksAgainForADiscFoundWantingAndThenBuildsAnyway) {
  test::TempDir discs;
  const std::string good = discs / "Disc2.iso", other = discs / "Disc1.iso", changed = discs / "Disc2 changed.iso";
  const std::string cut = discs / "Disc2 cut.iso", installer = discs / "installer.iso";
  const uint64_t size = test::makeXboxImage(good);
  test::makeXboxImage(other, {.seed = 1});
  test::makeXboxImage(changed, {.seed = 2});
  test::makeXboxImage(cut, {.cutTo = size - 4096});
  test::writeFile(installer, "an installer of another system, renamed");
  const std::string list = listLine(test::sha1sum(good), size, "yes", "Disc 2 (Test)") +
                           listLine(test::sha1sum(other), size, "no", "Disc 1 (Test)");
  const std::string needsTooMuch = "build-space 999999999999999999\n";
  struct Case {
    const char* what;
    std::string disc, list, asks;  // `asks` empty: builds at once
  };
  const std::string kAgain = ". Press again to build anyway";
  const Case cases[] = {
      {"verified", good, list, ""},
      {"an unknown dump", changed, list, ""},
      {"not verified, without a list", changed, "", ""},
      {"the wrong disc", other, list, "Wrong disc: Disc 1 (Test)" + kAgain},
      {"damaged", cut, list, "Damaged or incomplete" + kAgain},
      {"not an Xbox disc", installer, "", "Not an Xbox disc image" + kAgain},
      {"verified, on a drive short of space", good, list + needsTooMuch, "Needs 1000000000.0 GB free; "},
      {"the wrong disc on a drive short of space", other, list + needsTooMuch, "Wrong disc: Disc 1 (Test). Needs "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p;
    test::writeFile(p.root / "known_discs.txt", c.list);
    ASSERT_NO_FATAL_FAILURE(p.start());
    p.drop(c.disc);
    ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }));
    ASSERT_EQ(selectedRowId(p.state()), RowBuildGame);
    p.app->key(SDLK_RETURN);
    p.frame();
    if (c.asks.empty()) {
      EXPECT_NE(p.state().buildProcess, nullptr) << p.state().status;
      EXPECT_NE(discVerdict(p.state()), nullptr) << "the verdict stays with the disc";
      p.end();
      continue;
    }
    EXPECT_EQ(p.state().buildProcess, nullptr);
    EXPECT_EQ(p.state().status.rfind(c.asks, 0), 0u) << p.state().status;
    EXPECT_TRUE(p.state().status.ends_with(kAgain)) << p.state().status;
    // The second press builds anyway, by key or with the main button.
    if (c.disc == other) {
      p.app->click(68 * 2, 347 * 2);
    } else {
      p.app->key(SDLK_RETURN);
    }
    p.frame();
    EXPECT_NE(p.state().buildProcess, nullptr) << p.state().status;
    p.end();
  }
}

// Every text the check puts in the footer stands whole beside any key hint,
// the summary giving way sentence by sentence; the confirmation cuts a long
// label only as far as that makes it fit.
TEST(DiscStatus, TheCheckSaysItsPieceAfterAsMuchOfTheSummaryAsFits) {
  const std::string unbuilt = "Disc: Disc2.iso. Not built yet: choose your Disc 2 ISO, then Build";
  const std::string built = "Disc: Disc2.iso. Built. Updates build again when the game starts";
  const std::string longName = "Disc: Varkona Zelthar (Europe) (En,Fr,De,Es,It) (Disc 2).iso. Not built yet: choose";
  struct Case {
    std::string summary, shown, line;
  };
  const Case cases[] = {
      {unbuilt, "", unbuilt},
      {unbuilt, "Checking the disc... 45%", "Disc: Disc2.iso. Checking the disc... 45%"},
      {unbuilt, "Verified: Disc 2 (Europe)", "Disc: Disc2.iso. Verified: Disc 2 (Europe)"},
      {built, "Wrong disc: Disc 1", "Disc: Disc2.iso. Built. Wrong disc: Disc 1"},
      {"Disc: a.iso. x", "Not an Xbox disc image", "Disc: a.iso. x Not an Xbox disc image"},
      {longName, "Unknown dump (SHA-1 1a2b3c4d...)", "Unknown dump (SHA-1 1a2b3c4d...)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discLine(c.summary, c.shown), c.line);
    EXPECT_TRUE(statusFits(c.line) || c.shown.empty()) << c.line;
  }

  DiscVerdict wrong;
  wrong.kind = DiscVerdictKind::WrongDisc;
  wrong.label = "Disc 1 (Europe, Australia)";
  EXPECT_EQ(buildAnywayText(&wrong, ""), "Wrong disc: Disc 1. Press again to build anyway");
  wrong.label = "The demo's other disc";
  EXPECT_EQ(buildAnywayText(&wrong, ""), "Wrong disc: The demo's. Press again to build anyway");
  wrong.label = "Disc 1";
  EXPECT_EQ(buildAnywayText(&wrong, ""), "Wrong disc: Disc 1. Press again to build anyway");
  EXPECT_EQ(buildAnywayText(&wrong, "Needs 9.5 GB free; 3.1 GB free"),
            "Wrong disc: Disc 1. Needs 9.5 GB free; 3.1 GB free. Press again to build anyway")
      << "too long for the footer whatever is cut: it cuts the end";
  EXPECT_EQ(buildAnywayText(nullptr, "Needs 9.5 GB free; 3.1 GB free"),
            "Needs 9.5 GB free; 3.1 GB free. Press again to build anyway");
}

// The 4 s of the confirmation, on the clock the caller gives.
TEST(DiscCheckTask, TheConfirmationLapsesAndBelongsToItsDisc) {
  Player p;
  test::writeFile(p.root / "a.iso", "not a disc");
  test::writeFile(p.root / "b.iso", "not a disc either");
  ASSERT_NO_FATAL_FAILURE(p.start());
  LauncherState& state = p.state();
  for (const char* disc : {"a.iso", "b.iso"}) {
    p.drop(p.root / disc);
    ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }));
  }
  const uint64_t now = 100000;
  requestBuild(state, now);
  EXPECT_EQ(state.buildProcess, nullptr);
  requestBuild(state, now + kBuildAnywayMs);  // too late: asked again
  EXPECT_EQ(state.buildProcess, nullptr);
  EXPECT_EQ(state.status, "Not an Xbox disc image. Press again to build anyway");
  // Another disc taken in between needs its own confirmation.
  p.drop(p.root / "a.iso");
  ASSERT_TRUE(p.framesUntil([&] { return !p.checking(); }));
  requestBuild(state, now + kBuildAnywayMs + 1);
  EXPECT_EQ(state.buildProcess, nullptr);
  requestBuild(state, now + 2 * kBuildAnywayMs);
  EXPECT_NE(state.buildProcess, nullptr) << state.status;
  p.end();
}

// What a start costs for an image checked before: the record, not a read.
TEST(DiscCheckTask, ASecondStartReadsNothingAndATouchedImageIsReadAgain) {
  Player p;
  const std::string disc = p.root / "Disc2.iso";
  test::chooseDisc(p.root.path, disc);
  struct stat st;
  ASSERT_EQ(stat(disc.c_str(), &st), 0);
  test::writeFile(p.root / "known_discs.txt", listLine(test::sha1sum(disc), static_cast<uint64_t>(st.st_size), "yes", "Disc 2"));
  auto startAndJudge = [&] {
    p.start();  // the saved disc's check begins after the first frame
    EXPECT_TRUE(p.framesUntil([&] { return discVerdict(p.state()) != nullptr; }));
    const std::string verdict = p.verdict();
    p.end();
    return verdict;
  };
  EXPECT_EQ(startAndJudge(), "Verified: Disc 2");
  // Other bytes under the same device, inode, size and time: a start that
  // read the image would see them.
  ASSERT_NO_FATAL_FAILURE(test::changeByteUnseen(disc, 3));
  EXPECT_EQ(startAndJudge(), "Verified: Disc 2");
  const timespec touched[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, disc.c_str(), touched, 0), 0);
  EXPECT_EQ(startAndJudge().rfind("Unknown dump (SHA-1 ", 0), 0u);
}

// The real executable under strace: the checking program of a second start
// opens the list and the record, never the image; after a touch it does.
TEST(DiscCheckOnTheExecutable, ASecondStartOpensNoImage) {
  test::TempDir dir;
  const std::string root = dir / "root", disc = dir / "Disc2.iso";
  test::chooseDisc(root, disc);
  // The pids of the checking programs of a run, and what each opened.
  std::vector<std::string> env;
  if (LAUNCHER_SANITIZED) {  // LeakSanitizer cannot stop the world under a tracer
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  }
  auto run = [&](const std::string& log) {
    test::Spawned launcher = test::spawnProgram(
        {"strace", "-f", "-qq", "-e", "trace=execve,openat,open", "-o", log, LAUNCHER_EXE, root}, env);
    EXPECT_TRUE(test::waitUntil([&] { return test::readFile(log).find(kDiscCheckProgram) != std::string::npos; }, 60))
        << launcher.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // it has ended long before
    // strace's first line is the launcher's own start; a quit as a session's end.
    const std::string head = test::readFile(log);
    kill(static_cast<pid_t>(std::stol(head.substr(0, head.find(' ')))), SIGTERM);
    EXPECT_EQ(test::waitProgram(launcher, 60), 1) << launcher.err();
    std::vector<std::string> checkerPids;
    std::istringstream lines(test::readFile(log));
    std::string opened;
    for (std::string line; std::getline(lines, line);) {
      const std::string pid = line.substr(0, line.find(' '));
      if (line.find("execve(\"" + std::string(LAUNCHER_EXE).substr(0, std::string(LAUNCHER_EXE).rfind('/') + 1) +
                    kDiscCheckProgram) != std::string::npos && line.find("= 0") != std::string::npos)
        checkerPids.push_back(pid);
      if (std::find(checkerPids.begin(), checkerPids.end(), pid) != checkerPids.end() && line.find("open") != std::string::npos)
        opened += line + "\n";
    }
    EXPECT_EQ(checkerPids.size(), 1u) << test::readFile(log);
    return opened;
  };
  const std::string first = run(dir / "first.log");
  EXPECT_NE(first.find("\"" + disc + "\""), std::string::npos) << first;
  EXPECT_TRUE(test::fileExists(root + kCheckedDiscsFile));
  const std::string second = run(dir / "second.log");
  EXPECT_NE(second.find(root + kCheckedDiscsFile), std::string::npos) << second;
  EXPECT_EQ(second.find("\"" + disc + "\""), std::string::npos) << second;
  const timespec touched[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, disc.c_str(), touched, 0), 0);
  const std::string third = run(dir / "third.log");
  EXPECT_NE(third.find("\"" + disc + "\""), std::string::npos) << third;
}

}  // namespace
