// The game build with real /bin/sh build scripts in temporary roots: the
// progress line against a clock the test moves, the log's last line, how a
// build ended and the texts that tells, where the shell puts the selection
// then, SteamOS, refusals, and the disc summary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/play.h"
#include "settings/settings_file.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "tests/support.h"

namespace {

using namespace std::string_literals;

class BuildTest : public test::TaskTest {
 protected:
  // startBuild refuses an empty disc path, so every test of this fixture begins with one chosen.
  // The scripts the tests write do not open it, so the file need not exist.
  void SetUp() override { state.discPath = "/home/deck/Disc2.xiso"; }
  std::string logPath() { return root / "private/build.log"; }
};

TEST_F(BuildTest, ProgressShowsElapsedTimeAndLastLogLine) {
  // The script prints its two lines, marks that it has, and then waits at the gate, so the build
  // stays alive while the test moves the clock.
  root.buildScript("printf 'Extracting\\n[3/9] Linking\\n'; touch \"$root/started\"\n" + test::kWaitForGate);
  // The build's clock is whatever the caller passes in. Each later time is start plus the elapsed
  // milliseconds, so an hour of building passes without any waiting.
  const uint64_t start = 1000000;
  startBuild(state, start);
  ASSERT_NE(state.buildProcess, nullptr) << state.status;
  EXPECT_EQ(state.buildProgress, "BUILDING 00:00 Starting...");
  EXPECT_EQ(state.status, "");
  ASSERT_TRUE(root.waitForFile("started"));  // the wrapper has truncated the log and the script written it
  ASSERT_TRUE(catchUpLog());

  // 65000 ms are 1 minute and 5 seconds, shown as 01:05.
  const uint64_t refreshed = 65000;
  pollBuild(state, start + refreshed);
  EXPECT_EQ(state.buildProgress, "BUILDING 01:05 [3/9] Linking");

  // The script is quiet now; the test writes the log itself.
  test::writeFile(logPath(), "[4/9] Packing\n");
  ASSERT_TRUE(catchUpLog());
  // The follower has already seen the new log, so the old line still showing comes from the
  // refresh interval and not from a late read. One millisecond later, the first case below expects
  // the new line.
  pollBuild(state, start + refreshed + kLogPollMs - 1);
  EXPECT_EQ(state.buildProgress, "BUILDING 01:05 [3/9] Linking") << "refreshed at most every kLogPollMs";

  struct Case {
    uint64_t elapsed;
    std::string log, progress;
  };
  // The whole progress text is held to 60 bytes. "BUILDING 01:06 " takes 15 and leaves 45 for the
  // log line; from 100 minutes on the prefix takes 16 and leaves 44.
  const std::string hundred(100, 'a');
  // The cases run in order on one build, and each must come at least kLogPollMs after the refresh
  // before it, so the second one needs kLogPollMs to be 500 or less. Minutes run on past 59
  // without an hours field, and part seconds are dropped: 3599999 ms is 59:59. In the last case 16
  // + 43 bytes leave one free, and the two-byte character is left out whole.
  const Case cases[] = {
      {refreshed + kLogPollMs, "[4/9] Packing\n", "BUILDING 01:05 [4/9] Packing"},
      {66000, hundred + "\n", "BUILDING 01:06 " + hundred.substr(0, 45)},
      {67000, "", "BUILDING 01:07 "},
      {68000, " \n\n", "BUILDING 01:08 "},
      {3599999, "x\n", "BUILDING 59:59 x"},
      {6000000, "done\n", "BUILDING 100:00 done"},
      {6001000, hundred, "BUILDING 100:01 " + hundred.substr(0, 44)},
      {6002000, std::string(43, 'b') + "\xC3\x9C", "BUILDING 100:02 " + std::string(43, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    test::writeFile(logPath(), c.log);
    // The poll shows what the follower has handed over, so the rewritten log has to be caught up
    // with before the clock moves.
    ASSERT_TRUE(catchUpLog());
    pollBuild(state, start + c.elapsed);
    EXPECT_EQ(state.buildProgress, c.progress);
  }

  root.openGate();
  ASSERT_TRUE(runBuildToEnd());
  EXPECT_EQ(state.buildProgress, "");
}

TEST_F(BuildTest, QuitConfirmationLapsesWhileBuilding) {
  // The script does nothing but wait, so both polls below meet a running build, which is when
  // pollBuild has to let the confirmation lapse.
  root.buildScript(test::kWaitForGate);
  startBuild(state, 5000);
  ASSERT_NE(state.buildProcess, nullptr);
  state.quitArmed = true;
  state.quitDeadline = 9000;
  // The deadline itself is already too late: at 8999 the confirmation still holds, at 9000 it is
  // gone.
  pollBuild(state, 8999);
  EXPECT_TRUE(state.quitArmed);
  pollBuild(state, 9000);
  EXPECT_FALSE(state.quitArmed);
  root.openGate();
  ASSERT_TRUE(runBuildToEnd());
}

TEST_F(BuildTest, LastLogLine) {
  struct Case {
    const char* name;
    std::string log, line;
  };
  // These read the file directly, with no build and no follower. In the 4096-byte case the bytes
  // read are 4095 x and the line feed, so the early line is out of reach and the long line loses
  // its start. The s suffix on the NUL case keeps the text after the NUL, which a plain literal
  // would lose on becoming a std::string.
  const Case cases[] = {
      {"CR LF and blank lines", "step 1\r\nstep 2\n\n  \n", "step 2"},
      {"carriage returns among the trailing blanks", "step 3 \r\n \r", "step 3"},
      {"progress rewritten in place", "10%\r20%\r30%", "10%20%30%"},
      {"tabs stay", "done\t\n", "done\t"},
      {"only blanks", "  \n\r\n \n", ""},
      {"empty", "", ""},
      {"leading blanks kept", "a\n   indented  \n", "   indented"},
      {"no line feed at all", "one line", "one line"},
      {"only the last 4096 bytes", "early line\n" + std::string(5000, 'x') + "\n", std::string(4095, 'x')},
      {"invalid UTF-8 kept", "\xFF\xFE\n\xC3(\n", "\xC3("},
      {"a NUL shows as a blank", "[4/9] Patching\0the XBE\n"s, "[4/9] Patching the XBE"},
      {"a zero-filled end is blank", "[5/9] Linking\n" + std::string(300, '\0'), "[5/9] Linking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(logPath(), c.log);
    EXPECT_EQ(lastBuildLogLine(root.path), c.line);
  }
  // The file has to go first, since a directory cannot be made where it stands. Either way the
  // answer is an empty line, not an error.
  unlink(logPath().c_str());
  EXPECT_EQ(lastBuildLogLine(root.path), "") << "missing log";
  test::makeDirs(logPath());
  EXPECT_EQ(lastBuildLogLine(root.path), "") << "log is a directory";
}

TEST_F(BuildTest, LastLogLineOfAHugeSparseLog) {
  // open makes the file but not the directory it lies in.
  test::makeDirs(root / "private");
  const int fd = open(logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string before = "early\n";
  // The leading line feed parts the line from the zero bytes of the hole before it. Those read as
  // blanks, and leading blanks are kept, so without it the line would start with a long run of
  // them.
  const std::string tail = "\n[9/9] Writing the runner\n";
  ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  const off_t gigabyte = off_t{1} << 30;
  // Writing at 1 GiB leaves a hole that takes next to no disk space but reads as zeros, so the log
  // is far too long to be read whole for its last line.
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), gigabyte), static_cast<ssize_t>(tail.size()));
  close(fd);
  EXPECT_EQ(lastBuildLogLine(root.path), "[9/9] Writing the runner");
}

// What the status line says of each outcome, with no build run.
TEST(BuildOutcome, StatusTexts) {
  struct Case {
    const char* name;
    BuildOutcome outcome;
    std::string text;
  };
  // Added after the message has been cut, so it comes through whole however long the failure line
  // is.
  const std::string hint = " (see private/build.log)";
  // A failure line that begins with the bytes "Build failed" stands as it is; another gets "Build
  // failed: " in front. The result is then cut to 48 bytes: the 60-byte message keeps its 13-byte
  // start and 35 of its 47 m. The reason for a build that could not start is not cut.
  const Case cases[] = {
      {"succeeded", {BuildEnd::Succeeded, {}}, "Build complete. Choose Play (or press F5) to start"},
      {"failure line with the prefix", {BuildEnd::Failed, "Build failed: no XBE found"}, "Build failed: no XBE found" + hint},
      {"other failure line", {BuildEnd::Failed, "error: disc unreadable"}, "Build failed: error: disc unreadable" + hint},
      {"prefix compared by bytes", {BuildEnd::Failed, "Build failedX"}, "Build failedX" + hint},
      {"prefix is case-sensitive", {BuildEnd::Failed, "build failed: x"}, "Build failed: build failed: x" + hint},
      {"60-byte message", {BuildEnd::Failed, "Build failed " + std::string(47, 'm')},
       "Build failed " + std::string(35, 'm') + hint},
      // "Build failed: " and 33 bytes, then U+00DC at bytes 48 and 49 of 60: cut before it.
      {"character across the cut", {BuildEnd::Failed, std::string(33, 'd') + "\xC3\x9C" + std::string(11, 't')},
       "Build failed: " + std::string(33, 'd') + hint},
      {"no log line", {BuildEnd::Failed, ""}, "Build failed: " + hint},
      {"cancelled", {BuildEnd::Cancelled, {}}, "Build cancelled"},
      {"could not start", {BuildEnd::CouldNotStart, "posix_spawn() failed: No such file or directory"},
       "Cannot start the build: posix_spawn() failed: No such file or directory"},
      {"a long reason is not cut", {BuildEnd::CouldNotStart, std::string(80, 'r')},
       "Cannot start the build: " + std::string(80, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildOutcomeText(c.outcome), c.text);
  }
}

// What a real script's end gives: the outcome, with the log's last line on
// a failure, and its text on the status line.
TEST_F(BuildTest, EndOfBuildOutcomes) {
  struct Case {
    const char* name;
    std::string script;
    BuildOutcome outcome;
  };
  // A script killed by a signal counts as failed, like one that exits with an error, and its last
  // log line becomes the detail. Success leaves the detail empty although the log has a line. The
  // NUL turns into a blank next to the blank already there, hence two of them.
  const Case cases[] = {
      {"failure line with the prefix", "echo 'Build failed: no XBE found'; exit 1", {BuildEnd::Failed, "Build failed: no XBE found"}},
      {"other failure line", "echo 'error: disc unreadable'; exit 2", {BuildEnd::Failed, "error: disc unreadable"}},
      {"no log line", "exit 1", {BuildEnd::Failed, ""}},
      {"killed", "echo '[3/9] Linking'; kill -9 $$", {BuildEnd::Failed, "[3/9] Linking"}},
      {"NUL in the failure line", "printf 'Build failed: sector\\000 12 unreadable\\n'; exit 1",
       {BuildEnd::Failed, "Build failed: sector  12 unreadable"}},
      {"exit 0", "echo 'Build complete'; exit 0", {BuildEnd::Succeeded, ""}},
  };
  // The cases share one root and one state. "No log line" comes after cases that printed
  // something, so it holds only if each start empties the log.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.buildScript(c.script + "\n");
    startBuild(state, SDL_GetTicks());
    ASSERT_NE(state.buildProcess, nullptr);
    const std::optional<BuildOutcome> ended = runBuildToEnd();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->end, c.outcome.end);
    EXPECT_EQ(ended->detail, c.outcome.detail);
    // Compared through buildOutcomeText, since this test is about the outcome reaching the status
    // line; the wording itself is checked in StatusTexts.
    EXPECT_EQ(state.status, buildOutcomeText(c.outcome));
    EXPECT_EQ(state.buildProgress, "");
  }
}

// The build leaves the view alone; the shell then selects what comes next,
// on the Game page only.
TEST_F(BuildTest, EndOfBuildSelectsOnTheGamePageOnly) {
  struct Case {
    const char* name;
    const char* script;  // null: cancelled while it waits
    bool makeRunner;
    int32_t page, selected;
    bool built;  // gameBuilt once it has ended
  };
  // Row 0 is what a success selects, row 2 what a failure does, and 5 is the row set before the
  // build, so a 5 means nothing moved. Success selects row 0 even when the script left no runner.
  const Case cases[] = {
      {"success with runner", "mkdir -p \"$root/build/recomp-program\"; touch \"$root/build/recomp-program/recomp_program_runner\"; exit 0", false, 0, 0, true},
      {"success without runner", "exit 0", false, 0, 0, false},
      {"failure, runner from before", "exit 1", true, 0, 2, true},
      {"cancelled on the Game page", nullptr, true, 0, 5, false},
      {"success on the Video page", "exit 0", false, 1, 5, false},
      {"failure on the Video page", "exit 1", false, 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A runner left by the case before would otherwise count as this one's.
    std::filesystem::remove_all(root / "build");
    if (c.makeRunner) test::writeFile(root / "build/recomp-program/recomp_program_runner", "");
    // A script at the gate cannot end by itself before cancelBuild gets to it.
    root.buildScript(c.script ? std::string(c.script) + "\n" : test::kWaitForGate);
    state.page = c.page;
    state.selectedRow = 5;
    state.scroll = 40;
    state.rowsFocused = false;
    // Set to the opposite of what a finished build should give, so the check below holds only if
    // the end of the build has looked for the runner. The cancelled case has a runner on disk and
    // must still stay false.
    state.gameBuilt = c.script ? !c.built : false;  // a cancel never looks for the runner
    startBuild(state, SDL_GetTicks());
    ASSERT_NE(state.buildProcess, nullptr);
    BuildEnd end = BuildEnd::Cancelled;
    if (c.script) {
      const std::optional<BuildOutcome> ended = runBuildToEnd();
      ASSERT_TRUE(ended);
      end = ended->end;
    } else {
      cancelBuild(state, SDL_GetTicks());
      EXPECT_EQ(state.status, "Build cancelled");
    }
    EXPECT_EQ(state.gameBuilt, c.built);
    EXPECT_EQ(state.page, c.page);
    EXPECT_EQ(state.selectedRow, 5) << "the build moved the selection";
    EXPECT_EQ(state.scroll, 40.f);
    EXPECT_FALSE(state.rowsFocused);

    // The build's own end has left page, row, scroll and focus as they were, checked just above.
    // Moving the selection is this separate step, to be called after the build has ended.
    selectAfterBuild(state, end);
    // Moving resets the scroll and puts the focus on the rows too; otherwise all three keep the
    // values set before the build.
    const bool moved = c.page == 0 && end != BuildEnd::Cancelled;
    EXPECT_EQ(state.page, c.page);
    EXPECT_EQ(state.selectedRow, c.selected);
    EXPECT_EQ(state.scroll, moved ? 0.f : 40.f);
    EXPECT_EQ(state.rowsFocused, moved);
  }
}

// A root without the platform's build script is the launcher's own archive,
// a part for ports: Build says so, naming the script the platform would run,
// before it asks for a disc, and starts nothing; the Updates page says the
// same where a source checkout, which has its scripts, says what it is.
TEST_F(BuildTest, ARootWithoutItsScriptIsOnlyTheLaunchersPart) {
  struct Case {
    const char* osRelease;  // null: no file
    const char* present;    // the script the root has, if any
    const char* disc;
    const char* says;       // on Build, and on the Updates page
  };
  const std::string onlyPart = ": it is only the launcher's part of an installation";
  const std::string checkout = "Updates are for the release ZIP; this is a source checkout";
  const std::string noGame = "This folder has no build_game.sh" + onlyPart;
  const std::string noDeck = "This folder has no build_steamdeck.sh" + onlyPart;
  const Case cases[] = {
      {nullptr,         nullptr,              "/home/deck/Disc2.xiso", noGame.c_str()},
      {nullptr,         nullptr,              "",                      noGame.c_str()},
      {"ID=steamos\n",  "build_game.sh",      "/home/deck/Disc2.xiso", noDeck.c_str()},  // the desktop's is not the Deck's
      {nullptr,         "build_steamdeck.sh", "/home/deck/Disc2.xiso", noGame.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.osRelease ? "SteamOS" : "desktop") + ", script " + (c.present ? c.present : "none") +
                 (*c.disc ? "" : ", no disc"));
    // Each case begins with an empty root, so neither a script nor a private directory from the
    // case before can be found. The state carries over, which is why the disc and the status are
    // set again below.
    std::filesystem::remove_all(root.path);
    test::makeDirs(root.path);
    if (c.osRelease) test::writeFile(root / "os-release", c.osRelease);
    if (c.present) root.buildScript("exit 0\n", c.present);
    state.discPath = c.disc;
    state.status.clear();
    startBuild(state, SDL_GetTicks());
    EXPECT_EQ(state.buildProcess, nullptr);
    EXPECT_EQ(state.status, c.says);
    EXPECT_FALSE(test::fileExists(root / "private")) << "nothing is made for a build that cannot run";
    // updatesSummary gives this text while versionPresent is false and buildScriptMissing is true,
    // so the state must know of the missing script by now.
    EXPECT_EQ(updatesSummary(state), c.says);
  }
  // A source checkout: its scripts, no VERSION.
  test::writeFile(root / "os-release", "ID=steamos\n");
  root.buildScript("exit 0\n", "build_steamdeck.sh");
  // Writing the script does not change the state; it has to look again before the summary can turn
  // to the source checkout's text.
  findBuildScript(state);
  EXPECT_FALSE(state.buildScriptMissing);
  EXPECT_EQ(updatesSummary(state), checkout);
}

TEST_F(BuildTest, ScriptsThatCannotRunEndAsFailedBuilds) {
  // Each leaves the launcher with a failed build and a line that says so.
  {
    SCOPED_TRACE("script not executable");
    // The false leaves the file without its executable bit. The build still starts as a process,
    // and the refusal arrives as its failed end, with the shell's message in the log.
    test::writeFile(root / "build_game.sh", "#!/bin/sh\nexit 0\n", false);
    startBuild(state, SDL_GetTicks());
    ASSERT_TRUE(runBuildToEnd());
    EXPECT_TRUE(state.status.starts_with("Build failed: ")) << state.status;
    EXPECT_NE(test::readFile(logPath()).find("Permission denied"), std::string::npos);
  }
  {
    SCOPED_TRACE("log cannot be created");
    // An executable script this time, so that the log alone can be the cause of the failure.
    root.buildScript("exit 0\n");
    unlink(logPath().c_str());
    test::makeDirs(logPath());  // a directory where the log goes
    startBuild(state, SDL_GetTicks());
    ASSERT_TRUE(runBuildToEnd());
    // With a directory in the log's place there is no last line to quote. The prefix ends in a
    // blank and the hint begins with one, hence the two together.
    EXPECT_EQ(state.status, "Build failed:  (see private/build.log)");
  }
  EXPECT_FALSE(state.gameBuilt);
}

TEST_F(BuildTest, SteamOsChoosesItsOwnScript) {
  // Both scripts are present throughout, so the word in "ran" tells which was chosen and not
  // merely which could be found.
  root.buildScript("echo game > \"$root/ran\"\n", "build_game.sh");
  root.buildScript("echo steamdeck > \"$root/ran\"\n", "build_steamdeck.sh");
  struct Case {
    const char* osRelease;  // null: no file
    const char* ran;
  };
  // What counts is a line that is exactly ID=steamos, wherever it stands in the file. Quotes, a
  // trailing blank, a carriage return, lower-case id or a mere ID_LIKE all lead to the desktop's
  // script.
  const Case cases[] = {
      {"ID=steamos\n", "steamdeck\n"},
      {"NAME=\"SteamOS\"\nID=steamos\nID_LIKE=arch\n", "steamdeck\n"},
      {"ID=\"steamos\"\n", "game\n"},
      {"ID=steamos \n", "game\n"},
      {"ID=steamos\r\n", "game\n"},
      {"id=steamos\n", "game\n"},
      {"ID=debian\nID_LIKE=steamos\n", "game\n"},
      {"", "game\n"},
      {nullptr, "game\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osRelease ? c.osRelease : "(missing)");
    unlink(state.osReleasePath.c_str());
    if (c.osRelease) test::writeFile(state.osReleasePath, c.osRelease);
    startBuild(state, SDL_GetTicks());
    ASSERT_TRUE(runBuildToEnd());
    EXPECT_EQ(test::readFile(root / "ran"), c.ran);
  }
  // A FIFO or a device in its place is not SteamOS, and is never waited on.
  for (const char* kind : {"FIFO", "link to /dev/zero"}) {
    SCOPED_TRACE(kind);
    unlink(state.osReleasePath.c_str());
    // Declared inside the loop, so the FIFO's guard is gone before the next kind takes the same
    // path.
    std::optional<test::FifoGuard> guard;
    // Compared as a string_view because == on two char pointers would compare addresses. Opening a
    // FIFO for reading normally blocks until a writer comes, and /dev/zero gives bytes without end
    // and without a line feed.
    if (std::string_view(kind) == "FIFO") guard.emplace(state.osReleasePath);
    else ASSERT_EQ(symlink("/dev/zero", state.osReleasePath.c_str()), 0);
    const uint64_t before = SDL_GetTicks();
    startBuild(state, before);
    // Measured around startBuild alone, since it runs on the frame's own thread of control; the
    // build itself may take longer.
    EXPECT_LT(SDL_GetTicks() - before, 2000u) << "starting the build held the frame";
    EXPECT_FALSE(guard && guard->released) << "the build waited on the FIFO";
    ASSERT_TRUE(runBuildToEnd());
    EXPECT_EQ(test::readFile(root / "ran"), "game\n");
  }
}

TEST_F(BuildTest, StartRefusals) {
  // An update task stands in with a shell script that waits.
  test::writeFile(root / "wait.sh", "#!/bin/sh\nexec sleep 300\n", true);
  // Sets up by hand what installRunning looks at: a live process and the installing flag. The
  // script ignores its argument, so "check" serves for both, and the flag alone makes the
  // difference.
  auto startUpdateTask = [&](bool installing) {
    state.updateProcess = startUpdateChild("/bin/sh", root / "wait.sh", "check");
    state.updateInstalling = installing;
  };
  root.buildScript("touch \"$root/started\"\n" + test::kWaitForGate);

  // The refusal has to come before the private directory is made, so that a refused build leaves
  // nothing behind.
  state.discPath = "";
  startBuild(state, 1);
  EXPECT_EQ(state.status, "Choose your Disc 2 ISO first");
  EXPECT_EQ(state.buildProcess, nullptr);
  EXPECT_FALSE(test::fileExists(root / "private")) << "nothing is prepared";

  state.discPath = "/discs/disc.iso";
  startUpdateTask(true);
  startBuild(state, 1);
  EXPECT_EQ(state.status, "Wait for the update to finish");
  EXPECT_EQ(state.buildProcess, nullptr);
  // Ends the waiting update, so that the next part starts with no process of its own in the way.
  stopTasks(state);

  startUpdateTask(false);  // a check does not hold a build back
  startBuild(state, 1);
  EXPECT_NE(state.buildProcess, nullptr);
  EXPECT_EQ(state.status, "");
  EXPECT_TRUE(test::fileExists(root / "private")) << "created for the log";
  ASSERT_TRUE(root.waitForFile("started"));

  // The second start is given another time and finds another status text. The same process, the
  // untouched text and a buildStarted still at 1 together show that it returned before changing
  // anything.
  SDL_Process* running = state.buildProcess;
  state.status = "unchanged";
  startBuild(state, 2);
  EXPECT_EQ(state.buildProcess, running) << "a running build ignores a second start";
  EXPECT_EQ(state.status, "unchanged");
  EXPECT_EQ(state.buildStarted, 1u);
  stopTasks(state);
}

TEST_F(BuildTest, DiscSummary) {
  struct Case {
    const char* disc;
    bool built;
    const char* summary;
  };
  // The name is what follows the last slash, taken from the path's text: "Disc 2.iso" has none and
  // is shown whole, "/discs/" ends in one and gives an empty name.
  const Case cases[] = {
      {"/home/deck/Disc2.xiso", false, "Disc: Disc2.xiso. Not built yet: choose your Disc 2 ISO, then Build"},
      {"", true, "No disc chosen. Built. Updates build again when the game starts"},
      {"", false, "No disc chosen. Not built yet: choose your Disc 2 ISO, then Build"},
      {"Disc 2.iso", true, "Disc: Disc 2.iso. Built. Updates build again when the game starts"},
      {"/discs/", false, "Disc: . Not built yet: choose your Disc 2 ISO, then Build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc);
    state.discPath = c.disc;
    state.gameBuilt = c.built;
    EXPECT_EQ(discSummary(state), c.summary);
    // The appending form must keep what the string already holds; the text put in beforehand would
    // show it being overwritten.
    std::string appended = "> ";
    appendDiscSummary(state, appended);
    EXPECT_EQ(appended, std::string("> ") + c.summary);
  }
}


// The real launcher under Xvfb, driven with xdotool as a player would, on a
// root whose disc is already chosen.
class BuildEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Blanks and parentheses in the name make a slip in quoting show when the script writes down
    // the argument it was given.
    disc = root / "discs/Disc 2 (EU).iso";
    test::chooseDisc(root.path, disc);
  }

  // Members are destroyed in reverse order, so the launcher goes before the root it runs in.
  test::ScriptRoot root;
  std::string disc;
  test::LauncherOnDisplay launcher;
};

TEST_F(BuildEndToEnd, BuildGameThenF5HandsOverToTheGame) {
  // The path is printed without a line feed so that the file can be compared with it directly. It
  // is written before the runner appears, so the test may read it once the runner is there.
  root.buildScript(
      "printf '%s' \"$1\" > \"$root/disc-given\"\n"
      "echo '[1/2] Extracting'\n"
      "mkdir -p \"$root/build/recomp-program\" && touch \"$root/build/recomp-program/recomp_program_runner\"\n"
      "echo 'Build complete'\n");
  ASSERT_TRUE(launcher.start(root.path));
  ASSERT_TRUE(launcher.keys({"Down", "Return"}));  // from the Disc 2 ISO row to Build Game
  ASSERT_TRUE(root.waitForFile("build/recomp-program/recomp_program_runner"))
      << "the build never ran";
  EXPECT_EQ(test::readFile(root / "disc-given"), disc);

  // F5 is refused until the launcher has seen the build end; ask until it goes.
  int status = -1;
  // The runner's file shows how far the script came, not that the launcher has noticed its end. So
  // F5 is pressed again and again, with up to 2 seconds after each press for the launcher to exit,
  // for 60 in all.
  const bool gone = test::waitUntil([&] {
    launcher.keys({"F5"});
    return launcher.ended(2, &status);
  }, 60);
  ASSERT_TRUE(gone) << "F5 never started the game";
  // Handing over to the game ends the launcher with 0, where quitting during a build ends it with
  // 1.
  EXPECT_EQ(status, 0);
  KeyValueList saved;
  ASSERT_TRUE(parseFlatObject(test::readFile(root / "private/launcher.json"), saved));
  EXPECT_EQ(readString(saved, "game_source", ""), disc);
}

TEST_F(BuildEndToEnd, QuittingTwiceDuringABuildStopsIt) {
  // The script starts a child of its own and records both process numbers. "started" is touched
  // last, so both are in the file when the test reads it, and wait keeps the shell alive beside
  // its child.
  root.buildScript(
      "sleep 300 & echo $! >> \"$root/pids\"\n"
      "echo $$ >> \"$root/pids\"; touch \"$root/started\"\n"
      "wait\n");
  ASSERT_TRUE(launcher.start(root.path));
  ASSERT_TRUE(launcher.keys({"Down", "Return"}));
  ASSERT_TRUE(root.waitForFile("started")) << "the build never ran";
  const std::vector<pid_t> pids = test::readPids(root / "pids");
  ASSERT_EQ(pids.size(), 2u);

  int status = -1;
  ASSERT_TRUE(launcher.close());
  // Nothing is to happen here, so the test gives the launcher a second in which it must not exit.
  EXPECT_FALSE(launcher.ended(1, &status)) << "the first close only warns";
  ASSERT_TRUE(launcher.close());
  ASSERT_TRUE(launcher.ended(60, &status));
  EXPECT_EQ(status, 1);
  // Stopping the shell alone would leave its sleep running for minutes, so both processes have to
  // be gone. They may take a moment to disappear after the launcher has exited, hence the wait.
  for (pid_t pid : pids) {
    SCOPED_TRACE(pid);
    EXPECT_TRUE(test::waitUntil([&] { return !test::running(pid); }, 30));
  }
}

}  // namespace
