// The real launcher at the edges of a player's session: another program
// holding the settings folder's lock at quit, the X server going away under
// it, descriptors it inherited where the open-file limit is low, signals
// during a build (the session ending, Ctrl+C, a kill outright), a second
// launcher on the same root, signal dispositions a parent left ignored and
// blocked, and a file dialog left open at the end. Each time the settings
// survive, nothing hangs and nothing of the launcher's outlives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "settings/settings_file.h"

#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether another process holds the lock of a folder or a file.
bool lockedByOther(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Keys a player presses to change one setting: Q goes back from the Game
// page to Updates, Down selects Check at Startup, Return switches it off.
const std::vector<std::string> kSwitchOffCheckAtStartup = {"q", "Down", "Return"};
// The file that change leaves, on the 800-line screen of LauncherOnDisplay.
std::string changedSettingsFile() { return test::freshSettingsFile(720, {{"checkUpdates", "false"}}); }

// Enough for a key press sent to be read and handled by the frame loop,
// whatever pace it runs at: nothing the test can see tells when it was.
void letTheLoopCatchUp() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

TEST(SettingsLock, QuitWhileAnotherProgramHoldsTheLockEndsWithinThreeSecondsAndSaves) {
  test::TempDir root;
  test::makeDirs(root / "private");
  test::Spawned holder = test::spawnProgram({"flock", root / "private", "sleep", "25"});
  ASSERT_TRUE(test::waitUntil([&] { return lockedByOther(root / "private"); }, 30)) << holder.err();

  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();
  ASSERT_TRUE(launcher.keys(kSwitchOffCheckAtStartup));
  const Clock::time_point quit = Clock::now();
  ASSERT_TRUE(launcher.keys({"Escape", "Escape"}));
  // Sanitizers add their own work at exit (LSan's leak check) on top.
  const double limit = LAUNCHER_SANITIZED ? 6 : 3;
  int status = -1;
  EXPECT_TRUE(launcher.ended(limit, &status)) << "still running " << secondsSince(quit) << " s after the quit";
  EXPECT_LT(secondsSince(quit), limit);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test::readFile(root / "private/launcher.json"), changedSettingsFile());
  EXPECT_FALSE(test::fileExists(root / "private/launcher.json.tmp"));
  EXPECT_TRUE(lockedByOther(root / "private")) << "the other program's lock is its own to give up";
}

// Xlib ends the process itself when the connection breaks (Xvfb killed here;
// gamescope ending, or Steam leaving Game Mode, on a Steam Deck): the
// settings are written all the same, and a build under way is stopped, as
// at a quit.
TEST(LostDisplay, XServerKilledStillSavesTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool building;
  };
  const Case cases[] = {
      {"a setting changed", kSwitchOffCheckAtStartup, false},
      {"a build running", {"Down", "Return"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptRoot root;
    test::makeDirs(root / "private");
    const std::string expected = c.building ? test::prepareEndlessBuild(root) : changedSettingsFile();
    test::LauncherOnDisplay launcher;
    ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();
    ASSERT_TRUE(launcher.keys(c.keys));
    if (c.building) {
      ASSERT_TRUE(root.waitForFile("build.pid")) << "the build did not start";
    }
    letTheLoopCatchUp();
    ASSERT_TRUE(launcher.x.stop(SIGKILL));
    int status = -1;
    ASSERT_TRUE(launcher.ended(30, &status)) << launcher.child.err();
    EXPECT_EQ(status, 1) << launcher.child.err();
    EXPECT_EQ(test::readFile(root / "private/launcher.json"), expected) << launcher.child.err();
    EXPECT_EQ(launcher.child.err().find("launcher: "), std::string::npos) << launcher.child.err();
    for (pid_t build : test::readPids(root / "build.pid"))
      EXPECT_TRUE(test::waitUntil([&] { return !test::running(build); }, 30)) << "the build still runs";
  }
}

// The open-file limit a player's shell or a game store set low, and a
// descriptor above it that the launcher was given: the demo's build and its
// update check start all the same, and neither inherits that descriptor.
TEST(InheritedDescriptors, AboveTheSoftLimitTheBuildAndTheUpdateCheckStart) {
  test::TempDir dir;
  const std::string root = dir / "root";
  test::copyDemoRoot(root);
  const std::string disc = dir / "Disc2.iso";
  test::chooseDisc(root, disc);
  // The update check runs through the installation's own interpreter, which
  // notes the descriptors it was started with.
  test::writeFile(root + "/private/venv/bin/python3",
                  "#!/bin/sh\nls /proc/$$/fd > '" + root + "/private/update-fds'\nexec python3 \"$@\"\n", true);

  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start({"bash", "-c", "exec 251</dev/null && ulimit -Sn 64 && exec \"$0\" \"$1\"",
                              LAUNCHER_EXE, root},
                             {"SDL_VIDEO_DRIVER=x11", "DEMO_BUILD_SECONDS=4"}))
      << launcher.child.err();
  EXPECT_TRUE(test::waitUntil([&] { return !test::readFile(root + "/private/update-fds").empty(); }, 60))
      << "the update check did not start";
  EXPECT_EQ(("\n" + test::readFile(root + "/private/update-fds")).find("\n251\n"), std::string::npos);

  // The image is chosen already: Down to Build Game, Return to build.
  ASSERT_TRUE(launcher.keys({"Down", "Return"}));
  const std::string log = root + "/private/build.log";
  ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(log).empty(); }, 60)) << "the build did not start";
  for (pid_t build : test::processesMentioning(root + "/build_game.sh"))
    EXPECT_FALSE(test::fileExists("/proc/" + std::to_string(build) + "/fd/251")) << "the build inherited it";
  EXPECT_TRUE(test::waitUntil([&] { return test::processesMentioning(root + "/build_game.sh").empty(); }, 90));
  EXPECT_EQ(test::lastLine(test::readFile(log)), "Build complete");
  letTheLoopCatchUp();  // a quit while the build runs would only be asked about
  ASSERT_TRUE(launcher.keys({"Escape", "Escape"}));
  int status = -1;
  ASSERT_TRUE(launcher.ended(60, &status)) << launcher.child.err();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.child.err(), "");
}

// What a build's script and the one thing it started note: their ids, the
// group being the script's.
const char* const kBuildWithAChild =
    "sleep 300 & echo $! >> \"$root/pids\"\n"
    "echo $$ >> \"$root/pids\"; touch \"$root/started\"; wait\n";

// The launcher's exit, quit by a signal, within this long. Sanitizers add
// their own work at exit (LSan's leak check, the save's helper's too) on top.
constexpr double kExitSeconds = LAUNCHER_SANITIZED ? 6 : 1;

// A signal is not a player: the session's SIGTERM, a closed terminal's
// SIGHUP and Ctrl+C's SIGINT each stop the build with everything it started,
// save and exit, at once. Killed outright (SIGKILL), the launcher runs no
// code of its own, and its build's group is gone a second later all the same.
TEST(SignalDuringABuild, StopsTheWholeBuildAndEndsTheLauncher) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    test::ScriptRoot root;
    const std::string saved = test::prepareEndlessBuild(root);
    const std::string before = test::readFile(root / "private/launcher.json");
    root.buildScript(kBuildWithAChild);
    test::LauncherOnDisplay launcher;
    ASSERT_TRUE(launcher.start(root.path)) << launcher.child.err();
    ASSERT_TRUE(launcher.keys({"Down", "Return"}));
    ASSERT_TRUE(root.waitForFile("started")) << "the build did not start";
    const std::vector<pid_t> pids = test::readPids(root / "pids");
    ASSERT_EQ(pids.size(), 2u);
    const pid_t group = pids[1];

    const Clock::time_point sent = Clock::now();
    ASSERT_EQ(kill(launcher.child.pid, signal), 0);
    int status = -1;
    EXPECT_TRUE(launcher.ended(signal == SIGKILL ? 30 : kExitSeconds, &status))
        << "still running " << secondsSince(sent) << " s after the signal";
    EXPECT_TRUE(test::waitUntil([&] { return test::groupMembers(group).empty(); }, 1.0 - secondsSince(sent)))
        << test::groupMembers(group).size() << " processes of the build still run " << secondsSince(sent) << " s on";
    if (signal == SIGKILL) {
      EXPECT_EQ(status, 128 + SIGKILL);
      EXPECT_EQ(test::readFile(root / "private/launcher.json"), before);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(launcher.child.err(), "");
      EXPECT_EQ(test::readFile(root / "private/launcher.json"), saved);
    }
    for (pid_t pid : test::groupMembers(group)) kill(pid, SIGKILL);
  }
}

// One build at a time on a root: a second launcher's is refused while the
// first one's runs, and may start once the first launcher is gone, however
// it went.
TEST(SecondLauncher, IsRefusedABuildWhileTheFirstOnesRuns) {
  test::ScriptRoot root;
  test::prepareEndlessBuild(root);
  root.buildScript(kBuildWithAChild);
  test::LauncherOnDisplay first, second;
  ASSERT_TRUE(first.start(root.path)) << first.child.err();
  ASSERT_TRUE(first.keys({"Down", "Return"}));
  ASSERT_TRUE(root.waitForFile("started")) << "the first build did not start";
  ASSERT_TRUE(second.start(root.path)) << second.child.err();
  ASSERT_TRUE(second.keys({"Down", "Return"}));
  EXPECT_TRUE(second.footerShows("Another launcher is building the game here. Wait for it to finish", 30));
  letTheLoopCatchUp();
  EXPECT_EQ(test::readPids(root / "pids").size(), 2u) << "a second build ran";

  ASSERT_EQ(kill(first.child.pid, SIGKILL), 0);
  int status = -1;
  ASSERT_TRUE(first.ended(30, &status));
  const pid_t group = test::readPids(root / "pids")[1];
  ASSERT_TRUE(test::waitUntil([&] { return test::groupMembers(group).empty(); }, 30));
  unlink((root / "started").c_str());
  // The first build's lock goes with its group's last process: wait for it.
  ASSERT_TRUE(test::waitUntil([&] { return !lockedByOther(root / "private/build.log"); }, 30));
  ASSERT_TRUE(second.keys({"Return"}));
  EXPECT_TRUE(root.waitForFile("started")) << "the second launcher could not build after the first had gone";
  ASSERT_TRUE(second.keys({"Return"}));  // Cancel
  letTheLoopCatchUp();
  ASSERT_TRUE(second.keys({"Escape", "Escape"}));
  ASSERT_TRUE(second.ended(30, &status));
  EXPECT_EQ(status, 1);
}

// A parent that ignores and blocks signals (a game store's, a shell's trap)
// hands that on through exec. The launcher puts back what it relies on and
// starts every child with the defaults: it sees the build end and the
// update check report, and SIGTERM still quits it.
std::vector<std::string> startedIgnoring(const std::string& signals, const std::vector<std::string>& argv) {
  std::vector<std::string> command = {
      "python3", "-c",
      "import os, signal, sys\n"
      "chosen = [getattr(signal, name) for name in sys.argv[1].split(',')]\n"
      "for s in chosen: signal.signal(s, signal.SIG_IGN)\n"
      "signal.pthread_sigmask(signal.SIG_BLOCK, chosen)\n"
      "os.execv(sys.argv[2], sys.argv[2:])\n",
      signals};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}
// A hangup ignored (nohup) is the one kept: the launcher is to outlive its
// terminal, though its children still start with the default.
const char* const kInherited = "SIGCHLD,SIGPIPE,SIGRTMIN,SIGTERM,SIGINT,SIGHUP";

// The ignored and the blocked signals of a /proc/PID/status, 1 to 64, but
// glibc's own 32 and 33.
std::string ignoredAndBlocked(const std::string& status) {
  std::string found;
  for (const char* field : {"SigIgn:\t", "SigBlk:\t"}) {
    const size_t at = status.find(field);
    const uint64_t mask = at == std::string::npos ? ~uint64_t{0} : std::stoull(status.substr(at + 8), nullptr, 16);
    found += std::to_string(mask & ~(uint64_t{3} << 31)) + " ";
  }
  return found;
}

TEST(InheritedSignals, IgnoredAndBlockedTheBuildStillEndsAndTheUpdateCheckReports) {
  test::ScriptRoot root;
  const std::string disc = root / "disc.iso";
  test::makeXboxImage(disc);  // an Xbox disc: Build Game builds at once
  test::writeFile(root / "private/launcher.json",
                  "{\n  \"game_source\": \"" + disc + "\",\n  \"checkUpdates\": false\n}\n");
  // Read by the shell itself: a command it started would see the shell in
  // the middle of starting it, when dash blocks every signal for a moment.
  root.buildScript(
      "while IFS= read -r line; do echo \"$line\"; done < /proc/$$/status > \"$root/script-status\"\n"
      "mkdir -p \"$root/build/recomp-program\" && touch \"$root/build/recomp-program/recomp_program_runner\"\n");
  test::writeFile(root / "VERSION", "1.3.0\n");
  root.updateScript("print('1.4.0')\n");
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start(startedIgnoring(kInherited, {LAUNCHER_EXE, root.path}), {"SDL_VIDEO_DRIVER=x11"}))
      << launcher.child.err();
  // The check first: a child started with pipes must leave the build's
  // signals at their defaults too.
  ASSERT_TRUE(launcher.keys({"q", "Return"}));  // Release Check on the Updates page
  EXPECT_TRUE(launcher.footerShows("Version 1.4.0 is available. Choose Install", 60));
  ASSERT_TRUE(launcher.keys({"e", "Down", "Down", "Return"}));  // Build Game, the Game page's third row
  EXPECT_TRUE(launcher.footerShows("Build complete. Choose Play (or press F5) to start", 60));
  EXPECT_EQ(ignoredAndBlocked(test::readFile(root / "script-status")), "0 0 ");
  ASSERT_EQ(kill(launcher.child.pid, SIGHUP), 0);
  int status = -1;
  EXPECT_FALSE(launcher.ended(1, &status)) << "a hangup ignored by nohup ended it";
  ASSERT_EQ(kill(launcher.child.pid, SIGTERM), 0);
  ASSERT_TRUE(launcher.ended(30, &status)) << "SIGTERM did not end it";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(launcher.child.err(), "");
}

// With SIGRTMIN ignored and blocked the settings lock's wait had no signal
// to end it; two launchers quitting at the same moment still take turns,
// and both saves land, round after round.
TEST(InheritedSignals, TwoLaunchersQuittingAtOnceBothSave) {
  test::TempDir root;
  test::makeDirs(root / "private");
  int refused = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    test::Spawned launchers[2];
    for (test::Spawned& launcher : launchers)
      launcher = test::spawnProgram(startedIgnoring("SIGCHLD,SIGPIPE,SIGRTMIN", {LAUNCHER_EXE, root.path}));
    for (test::Spawned& launcher : launchers) ASSERT_TRUE(test::waitForSignalHandler(launcher.pid, SIGTERM, 60));
    for (test::Spawned& launcher : launchers) kill(launcher.pid, SIGTERM);
    for (test::Spawned& launcher : launchers) {
      EXPECT_EQ(test::waitProgram(launcher, 60), 1);
      refused += launcher.err().empty() ? 0 : 1;
      EXPECT_EQ(launcher.err(), "");
    }
    KeyValueList saved;
    EXPECT_TRUE(parseFlatObject(test::readFile(root / "private/launcher.json"), saved));
    if (refused > 0) break;
  }
  EXPECT_EQ(refused, 0) << "saves that could not write";
  EXPECT_FALSE(test::fileExists(root / "private/launcher.json.tmp"));
}

// The file dialog (zenity, as SDL runs it where no desktop portal answers)
// is a process of the launcher's own: a quit or Play while it is open ends
// it, even one that ignores SIGTERM, instead of leaving it on the screen
// beside the game.
TEST(OpenDialog, EndsWithTheLauncher) {
  struct Case {
    const char* name;
    bool play;
    bool ignoresSigterm;
  };
  const Case cases[] = {
      {"quit", false, false},
      {"Play", true, false},
      {"quit, a dialog that ignores SIGTERM", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    test::makeDirs(root / "private");
    if (c.play) test::writeFile(root / "build/recomp-program/recomp_program_runner", "", true);
    test::StandInZenity zenity;
    zenity.hold();
    if (c.ignoresSigterm) zenity.ignoreSigterm();
    std::vector<std::string> env = zenity.env();
    env.push_back("SDL_VIDEO_DRIVER=x11");
    test::LauncherOnDisplay launcher;
    ASSERT_TRUE(launcher.start({LAUNCHER_EXE, root.path}, env)) << launcher.child.err();
    // Built, the game's Start Game row is selected; Down goes to Disc 2 ISO.
    ASSERT_TRUE(launcher.keys(c.play ? std::vector<std::string>{"Down", "Return"} : std::vector<std::string>{"Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return !zenity.pids().empty(); }, 30)) << "no dialog opened";
    const pid_t dialog = zenity.pids()[0];
    ASSERT_TRUE(launcher.keys(c.play ? std::vector<std::string>{"F5"} : std::vector<std::string>{"Escape", "Escape"}));
    int status = -1;
    ASSERT_TRUE(launcher.ended(30, &status)) << launcher.child.err();
    EXPECT_EQ(status, c.play ? 0 : 1);
    EXPECT_FALSE(test::running(dialog)) << "the dialog outlived the launcher";
    kill(dialog, SIGKILL);
  }
}

}  // namespace
