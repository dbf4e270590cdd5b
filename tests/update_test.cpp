// Release updates with real Python scripts as tools/update.py in temporary
// roots: the result line and the messages it gives, megabytes of output,
// which interpreter runs, the silent start-up check, refusals, what is kept
// of the output while it is drained, the releases the root and the built
// game are at, and the demo's update asking for a rebuild until it is done.
// No test leaves a child behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>

#include "app/play.h"
#include "settings/settings_file.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "tasks/versions.h"
#include "tests/support.h"
#include "ui/page_table.h"
#include "ui/pages.h"

namespace {

// The interpreter itself, not a launcher script in front of it (pyenv's
// shims are shell scripts), so that a kill reaches Python directly.
const std::string& realPython() {
  // The function-local static runs python3 once per test process and keeps the path. SetUp calls
  // this before any test body, so tests that later change PATH or replace the root's interpreter
  // still get the real one.
  static const std::string path = [] {
    test::RunResult r = test::runProgram({"python3", "-c", "import sys; print(sys.executable)"});
    // With no line feed in the output, find gives npos and substr keeps the whole text. A failed
    // run that prints nothing yields an empty path, which SetUp checks for.
    return r.out.substr(0, r.out.find('\n'));
  }();
  return path;
}

// The text updatesSummary is expected to give when there is no update message to show: while a
// silent check runs and after one that failed.
const char* const kChecksGitHub = "Checks GitHub for a newer release and installs it";

// A release root whose own interpreter is the real Python.
void makeRelease(const test::ScriptRoot& root) {
  test::writeFile(root / "VERSION", "1.3.0\n");
  test::makeDirs(root / "private/venv/bin");
  // symlink fails when the name already exists, so this works once per root. A failed ASSERT in a
  // helper leaves only the helper; the calling test goes on.
  ASSERT_EQ(symlink(realPython().c_str(), (root / "private/venv/bin/python3").c_str()), 0);
}

// Every test gets its own release root and state. A test writes the Python script, calls
// startUpdate, and then polls until state.updateProcess is null, which is the sign that the task
// has ended.
class UpdateTest : public test::TaskTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(realPython().empty());
    state.versionPresent = true;
    makeRelease(root);
  }
  void TearDown() override {
    // Runs after every test, so a refused, failed or stopped update must also leave this flag
    // clear.
    EXPECT_FALSE(state.updateInstalling);
    TaskTest::TearDown();
  }
  // The script records its mode in ROOT/mode, then runs `body`.
  void writeScript(const std::string& body) {
    // The bodies use os, sys, time, subprocess and root without importing them, so updateScript
    // has to supply those names. CPython closes the mode file as soon as the write statement ends,
    // so the mode is on disk even when the body kills its own process next.
    root.updateScript("open(os.path.join(root, 'mode'), 'w').write(sys.argv[1])\n" + body);
  }
  // Polls to the end; returns the longest single poll in milliseconds, or -1
  // when the task did not end in time.
  int64_t runUpdateToEnd(double timeoutSeconds = 60) {
    uint64_t longest = 0;
    bool ended = test::waitUntil([&] {
      const uint64_t before = SDL_GetTicks();
      pollUpdate(state);
      // Only pollUpdate itself is timed, not the waiting between polls, so the figure is how long
      // one frame would have been held up.
      longest = std::max(longest, SDL_GetTicks() - before);
      // A task that never started also has a null process and would count as ended, so callers
      // check the process first or the version found afterwards.
      return state.updateProcess == nullptr;
    }, timeoutSeconds);
    return ended ? static_cast<int64_t>(longest) : -1;
  }
  std::string modeRun() { return test::readFile(root / "mode"); }
};

TEST_F(UpdateTest, ResultLinesAndMessages) {
  struct Case {
    const char* name;
    std::string knownBefore;  // availableVersion: empty runs a check, else an install
    std::string body;
    std::string message, knownAfter;
  };
  const std::string fail100(100, 'e');
  // The expected message comes from the last line that is not blank, with blanks at its end
  // removed: '1.4\r.0 \n' gives '1.4\r.0'. Failure lines are cut to 72 bytes without splitting a
  // character: after 71 f's, the two-byte character would fill bytes 72 and 73, so only the f's
  // remain. Without a line, the exit code is shown, and a signal counts as its negative number, so
  // SIGKILL gives -9. A failed install keeps the known version; one that exits with 0 clears it.
  const Case cases[] = {
      {"check, LF", "", "sys.stdout.write('Fetching releases\\n1.4.0\\n')",
       "Version 1.4.0 is available. Choose Install", "1.4.0"},
      {"check, CR LF", "", "sys.stdout.write('1.4.0\\r\\n')", "Version 1.4.0 is available. Choose Install", "1.4.0"},
      {"check, no output", "", "pass", "You have the latest version", ""},
      {"check, blank lines", "", "sys.stdout.write('\\n \\r\\n\\n')", "You have the latest version", ""},
      {"carriage return inside stays", "", "sys.stdout.write('1.4\\r.0 \\n')",
       "Version 1.4\r.0 is available. Choose Install", "1.4\r.0"},
      {"no final line feed", "", "sys.stdout.write('notes\\n2.0.0')", "Version 2.0.0 is available. Choose Install",
       "2.0.0"},
      {"bytes that are not UTF-8", "", "sys.stdout.buffer.write(b'\\xff\\xfe\\n1.4.0\\xc3\\n')",
       "Version 1.4.0\xC3 is available. Choose Install", "1.4.0\xC3"},
      {"long success line is not cut", "", "print('v' * 100)",
       "Version " + std::string(100, 'v') + " is available. Choose Install", std::string(100, 'v')},
      {"install with a version", "1.4.0", "print('Downloading'); print('1.4.0')",
       "Updated to 1.4.0; reopen to rebuild before starting", ""},
      {"install without a version", "1.4.0", "pass", "You have the latest version", ""},
      {"install fails with a message", "1.4.0", "print('network unreachable'); sys.exit(1)", "network unreachable",
       "1.4.0"},
      {"exit 2, no output", "", "sys.exit(2)", "Update failed (exit 2)", ""},
      {"standard error is not read", "", "sys.stderr.write('traceback\\n'); sys.exit(3)", "Update failed (exit 3)",
       ""},
      {"100-byte failure line", "", "print('" + fail100 + "'); sys.exit(1)", fail100.substr(0, 72), ""},
      {"failure cut before a character", "", "sys.stdout.buffer.write(b'f' * 71 + b'\\xc3\\x9c\\n'); sys.exit(1)",
       std::string(71, 'f'), ""},
      {"killed by SIGKILL", "1.4.0", "print('half way', flush=True); os.kill(os.getpid(), 9)", "half way", "1.4.0"},
      {"killed, no output", "", "os.kill(os.getpid(), 9)", "Update failed (exit -9)", ""},
      {"1 MiB of lines before the version", "", "sys.stdout.write(('x' * 1023 + '\\n') * 1024); print('1.5.0')",
       "Version 1.5.0 is available. Choose Install", "1.5.0"},
      {"a pipe's worth in one line, no waiting", "", "sys.stdout.write('y' * 200000 + '\\n2.0.0\\n')",
       "Version 2.0.0 is available. Choose Install", "2.0.0"},
      // The output is read as text up to its first NUL byte.
      {"NUL after the version", "", "sys.stdout.write('1.4.0\\0\\n9.9.9\\n')",
       "Version 1.4.0 is available. Choose Install", "1.4.0"},
      {"NUL after the last line", "", "sys.stdout.write('notes\\n1.4.0\\n\\0junk')",
       "Version 1.4.0 is available. Choose Install", "1.4.0"},
      {"NUL in a later read", "",
       "sys.stdout.write('y' * 200000 + '\\n2.0.0\\n\\0' + 'z' * 100000 + '\\n7.7.7\\n')",
       "Version 2.0.0 is available. Choose Install", "2.0.0"},
      {"NUL in a failure line", "", "print('network\\0 unreachable'); sys.exit(1)", "network", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // startUpdate has no argument for the mode: a version already known makes it install, an empty
    // one makes it check.
    const bool install = !c.knownBefore.empty();
    writeScript(c.body + "\n");
    // All cases share one root and one state. A mode file left from the case before could satisfy
    // the check below even if this script never ran.
    unlink((root / "mode").c_str());
    state.availableVersion = c.knownBefore;
    state.updateMessage.clear();
    state.status.clear();

    startUpdate(state, false);
    ASSERT_NE(state.updateProcess, nullptr) << state.status;
    EXPECT_EQ(state.updateInstalling, install);
    EXPECT_EQ(state.status, install ? "Downloading " + c.knownBefore : "Checking for updates");
    EXPECT_EQ(state.updateMessage, state.status);
    // Only an install writes to the progress line; a check leaves it empty.
    EXPECT_EQ(state.buildProgress, install ? "Downloading update " + c.knownBefore + "..." : "");

    const int64_t longestPoll = runUpdateToEnd();
    ASSERT_GE(longestPoll, 0) << "the script never ended";
    // The bound is on a single poll, not on the script, which may take up to the 60 second
    // timeout. The cases that print 200000 bytes or more would show a poll that waits for the
    // script.
    EXPECT_LT(longestPoll, 2000) << "a poll held the frame";
    EXPECT_EQ(modeRun(), install ? "install" : "check");
    EXPECT_EQ(state.status, c.message);
    EXPECT_EQ(state.updateMessage, c.message);
    EXPECT_EQ(updatesSummary(state), c.message);
    EXPECT_EQ(state.availableVersion, c.knownAfter);
    EXPECT_FALSE(state.updateInstalling);
    EXPECT_EQ(state.buildProgress, "");
  }
}

TEST_F(UpdateTest, InterpreterChoice) {
  writeScript("print('9.9.9')\n");
  // A stand-in interpreter that says it was the one started, then runs Python.
  auto standIn = [&](const char* name) {
    // exec replaces the shell with Python, so the process that was started stays the one that runs
    // the script, and "$@" hands its arguments on unchanged.
    return "#!/bin/sh\necho " + std::string(name) + " > '" + root.path + "/interpreter'\nexec '" + realPython() +
           "' \"$@\"\n";
  };
  unlink((root / "private/venv/bin/python3").c_str());
  test::writeFile(root / "private/venv/bin/python3", standIn("venv"), true);
  test::writeFile(root / "bin/python3", standIn("path"), true);
  const std::string path = root / "bin:" + SDL_getenv_unsafe("PATH");
  test::ScopedEnv onPath("PATH", path.c_str());

  startUpdate(state, false);
  ASSERT_GE(runUpdateToEnd(), 0);
  EXPECT_EQ(test::readFile(root / "interpreter"), "venv\n");
  EXPECT_EQ(state.availableVersion, "9.9.9");

  unlink((root / "private/venv/bin/python3").c_str());
  // With 9.9.9 still known, the next start would be an install instead of a check, and the version
  // test below would pass on the old value.
  state.availableVersion.clear();
  startUpdate(state, false);
  ASSERT_GE(runUpdateToEnd(), 0);
  EXPECT_EQ(test::readFile(root / "interpreter"), "path\n");
  EXPECT_EQ(state.availableVersion, "9.9.9");
}

TEST_F(UpdateTest, NoInterpreterAtAll) {
  writeScript("print('9.9.9')\n");
  unlink((root / "private/venv/bin/python3").c_str());
  test::makeDirs(root / "empty");
  test::ScopedEnv noPython("PATH", (root / "empty").c_str());

  // A known version makes the second start an install, so the test also shows that an install that
  // cannot start keeps the version and leaves no installing flag or progress text.
  state.availableVersion = "1.4.0";
  startUpdate(state, true);
  EXPECT_EQ(state.updateProcess, nullptr);
  EXPECT_EQ(state.status, "") << "the start-up check says nothing";
  EXPECT_EQ(state.updateMessage, "");

  startUpdate(state, false);
  EXPECT_EQ(state.updateProcess, nullptr);
  EXPECT_TRUE(state.status.starts_with("Cannot run python3: ")) << state.status;
  EXPECT_GT(state.status.size(), std::string("Cannot run python3: ").size()) << "with SDL's reason";
  EXPECT_EQ(state.updateMessage, state.status);
  EXPECT_EQ(state.availableVersion, "1.4.0");
  EXPECT_FALSE(state.updateInstalling);
  EXPECT_EQ(state.buildProgress, "");
}

TEST_F(UpdateTest, StartUpCheckIsSilent) {
  struct Case {
    const char* name;
    const char* body;
    std::string message, known, summary;
  };
  // A silent check that succeeds still stores its message for the summary, though the status stays
  // empty. One that fails or is killed stores nothing, so the summary falls back to its standing
  // text.
  const Case cases[] = {
      {"finds a version", "print('1.4.0')", "Version 1.4.0 is available. Choose Install", "1.4.0",
       "Version 1.4.0 is available. Choose Install"},
      {"up to date", "pass", "You have the latest version", "", "You have the latest version"},
      {"fails", "print('no network'); sys.exit(1)", "", "", kChecksGitHub},
      {"killed", "os.kill(os.getpid(), 9)", "", "", kChecksGitHub},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeScript(std::string(c.body) + "\n");
    state.availableVersion.clear();
    state.updateMessage.clear();
    state.status.clear();
    startUpdate(state, true);
    ASSERT_NE(state.updateProcess, nullptr);
    EXPECT_TRUE(state.updateAutomatic);
    EXPECT_EQ(state.status, "");
    EXPECT_EQ(updatesSummary(state), kChecksGitHub) << "nothing said while it runs";
    ASSERT_GE(runUpdateToEnd(), 0);
    EXPECT_EQ(modeRun(), "check");
    EXPECT_EQ(state.status, "");
    EXPECT_EQ(state.updateMessage, c.message);
    EXPECT_EQ(state.availableVersion, c.known);
    EXPECT_EQ(updatesSummary(state), c.summary);
  }
}

TEST_F(UpdateTest, SourceCheckoutGetsNoUpdates) {
  writeScript("print('1.4.0')\n");
  // The root still has its VERSION file from makeRelease; the refusal follows this flag in the
  // state.
  state.versionPresent = false;
  startUpdate(state, true);
  EXPECT_EQ(state.updateProcess, nullptr);
  EXPECT_EQ(state.status, "");
  startUpdate(state, false);
  EXPECT_EQ(state.updateProcess, nullptr);
  EXPECT_EQ(state.status, "Updates are for the release ZIP; this is a source checkout");
  EXPECT_EQ(updatesSummary(state), state.status);
  // The script's first act is to write this file, so its absence shows that neither call ran it.
  EXPECT_FALSE(test::fileExists(root / "mode"));
}

TEST_F(UpdateTest, RunningTaskIgnoresAnotherActivation) {
  writeScript("open(os.path.join(root, 'started'), 'w')\n"
              "while not os.path.exists(os.path.join(root, 'gate')): time.sleep(0.02)\n"
              "print('1.4.0')\n");
  startUpdate(state, false);
  ASSERT_NE(state.updateProcess, nullptr);
  SDL_Process* running = state.updateProcess;
  // A marker text: either ignored call would overwrite it if it reported anything.
  state.status = "unchanged";
  startUpdate(state, false);
  startUpdate(state, true);
  EXPECT_EQ(state.updateProcess, running);
  EXPECT_EQ(state.status, "unchanged");
  // The second ignored call asked for an automatic check. Taking over its flag would make the
  // running manual check end silently.
  EXPECT_FALSE(state.updateAutomatic);
  pollUpdate(state);
  EXPECT_EQ(state.updateProcess, running) << "still waiting for the gate";
  root.openGate();
  ASSERT_GE(runUpdateToEnd(), 0);
  EXPECT_EQ(state.availableVersion, "1.4.0");
}

TEST_F(UpdateTest, BuildAndUpdateShareTheProgressLine) {
  writeScript("print('1.4.0')\n");
  state.buildProcess = test::startSleeper();
  ASSERT_NE(state.buildProcess, nullptr);
  state.buildProgress = "BUILDING 01:00 [2/9] Extracting";

  // The same build is running in both halves: with a known version the start is an install and is
  // refused, with none it is a check and goes ahead.
  state.availableVersion = "1.4.0";
  startUpdate(state, false);
  EXPECT_EQ(state.updateProcess, nullptr) << "no install during a build";
  EXPECT_EQ(state.status, "Wait for the build to finish");

  state.availableVersion.clear();
  startUpdate(state, false);  // a check may run
  ASSERT_NE(state.updateProcess, nullptr);
  ASSERT_GE(runUpdateToEnd(), 0);
  EXPECT_EQ(state.availableVersion, "1.4.0");
  EXPECT_EQ(state.buildProgress, "BUILDING 01:00 [2/9] Extracting") << "the build's text stays";
  test::reapChild(state.buildProcess);
}

TEST_F(UpdateTest, ShutdownKillsARunningCheck) {
  writeScript("open(os.path.join(root, 'started'), 'w')\ntime.sleep(300)\n");
  startUpdate(state, true);
  ASSERT_NE(state.updateProcess, nullptr);
  // Waits until Python is inside the script, so that stopTasks meets a running check and not an
  // interpreter still starting.
  ASSERT_TRUE(root.waitForFile("started"));
  stopTasks(state);
  EXPECT_EQ(state.updateProcess, nullptr);
  EXPECT_TRUE(test::children().empty()) << "killed and reaped";
  EXPECT_EQ(state.status, "");
}

TEST_F(UpdateTest, ProcessLeftHoldingTheOutputDoesNotHoldTheFrame) {
  // The script leaves a process behind that shares its standard output.
  writeScript("p = subprocess.Popen(['sleep', '300'])\n"
              "open(os.path.join(root, 'pid'), 'w').write(str(p.pid))\n"
              "print('3.0.0', flush=True)\n"
              "os._exit(0)\n");
  startUpdate(state, false);
  ASSERT_NE(state.updateProcess, nullptr);
  const int64_t longestPoll = runUpdateToEnd(60);
  // The leading "0" lets stol return 0 for an empty or missing pid file instead of throwing. It
  // parses in base 10, so "01234" is still 1234.
  const pid_t left = static_cast<pid_t>(std::stol("0" + test::readFile(root / "pid")));
  EXPECT_GE(longestPoll, 0) << "the update never finished";
  EXPECT_LT(longestPoll, 2000);
  EXPECT_EQ(state.availableVersion, "3.0.0");
  // kill with pid 0 would signal the test's whole process group. The checks above are EXPECTs so
  // that a failure still reaches this line and ends the sleep.
  if (left > 0) kill(left, SIGKILL);
}

// What is kept of the output while it is drained gives the same result line
// as the whole output, however the output arrives in pieces.
TEST(UpdateOutput, KeptTailGivesTheSameResultLine) {
  std::vector<std::string> outputs = {
      "Fetching releases\n1.4.0\n", "1.4.0\r\n", "", "\n \r\n\n", "abc\n  \r x", "a\n \n", " lead\n",
      "\r\n\r\n1\r\n", "x\r\ny", "one\ntwo\n\n\n   ", "  \r  ", "a\n\nb", "\n\nlast",
  };
  // The fixed seed gives the same 400 texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n'};
  for (int i = 0; i < 400; ++i) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    outputs.push_back(text);
  }
  for (const std::string& output : outputs) {
    // Small pieces split CR LF pairs and runs of blanks between two calls; size plus one delivers
    // the whole output at once.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, output.size() + 1}) {
      SCOPED_TRACE("output \"" + output + "\" in pieces of " + std::to_string(piece));
      std::string kept;
      for (size_t at = 0; at < output.size(); at += piece) {
        kept.append(output, at, piece);
        keepResultTail(kept);
      }
      ASSERT_EQ(updateResultLine(kept), updateResultLine(output));
    }
  }
}

TEST(UpdateOutput, KeptTailStaysSmall) {
  struct Case {
    const char* name;
    std::string first, piece, last;  // first, then piece 1024 times, then last
    std::string line;
    size_t mostKept;
  };
  std::string shortLines;
  // Each line is 63 characters and a line feed, 64 bytes; 1024 of them make a 64 KiB piece, and
  // 1024 pieces make 64 MiB.
  for (int i = 0; i < 1024; ++i) shortLines += std::string(63, 'x') + "\n";
  const size_t k64 = 64 * 1024;
  // The last field bounds what is kept after each piece. The single lines of q add up to 1 MiB, 16
  // times the 64 KiB limit. Where blanks follow a version, its 5 bytes stay beside at most 64 KiB
  // of them, plus 1 byte in the case with line feeds.
  const Case cases[] = {
      {"64 MiB of short lines", "", shortLines, "1.5.0\n", "1.5.0", 64},
      {"one endless line keeps its first 64 KiB", "", std::string(1024, 'q'), "", std::string(k64, 'q'), k64},
      {"an endless line, then a version", "", std::string(1024, 'q'), "\n1.4.0\n", "1.4.0", k64},
      {"a version, then endless blank lines", "1.4.0", " \r\n\n  ", "", "1.4.0", 5 + 1 + k64},
      {"a version, then endless blanks", "1.4.0\n2.0.0", "  \r ", "", "2.0.0", 5 + k64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string kept = c.first;
    size_t most = 0;
    for (int i = 0; i < 1024; ++i) {
      kept.append(c.piece);
      keepResultTail(kept);
      // Measured after trimming, so the piece just appended may briefly take the string above the
      // bound.
      most = std::max(most, kept.size());
    }
    kept.append(c.last);
    keepResultTail(kept);
    EXPECT_LE(most, c.mostKept);
    EXPECT_EQ(updateResultLine(kept), c.line);
  }
}


// The real launcher under Xvfb on a release root whose update script knows
// of a newer version: the start-up check finds it, Release Check installs
// it, and closing the window during the install is refused.
TEST(UpdateEndToEnd, StartUpCheckThenInstallThatHoldsTheWindowOpen) {
  test::ScriptRoot root;
  makeRelease(root);
  // Modes are appended, so the file shows how many runs there were and in which order. An install
  // waits for the gate for at most 1200 times 0.05 s, 60 seconds, so the script ends by itself if
  // the test fails early.
  root.updateScript("open(os.path.join(root, 'modes'), 'a').write(sys.argv[1] + '\\n')\n"
                    "if sys.argv[1] == 'install':\n"
                    "    for _ in range(1200):\n"
                    "        if os.path.exists(os.path.join(root, 'gate')): break\n"
                    "        time.sleep(0.05)\n"
                    "print('1.4.0')\n");
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start(root.path));
  const std::string modes = root / "modes";
  ASSERT_TRUE(test::waitUntil([&] { return test::readFile(modes) == "check\n"; }, 60)) << "no start-up check";

  // Shift+Tab goes to the Updates page, whose first row is Release Check.
  // While the check is still being read, an activation is ignored: repeat.
  ASSERT_TRUE(launcher.keys({"shift+Tab"}));
  // Each round presses Return and gives the script a second to record a new mode. Further presses
  // do no harm, since a running update ignores them.
  ASSERT_TRUE(test::waitUntil([&] {
    launcher.keys({"Return"});
    return test::waitUntil([&] { return test::readFile(modes) != "check\n"; }, 1);
  }, 60));
  EXPECT_EQ(test::readFile(modes), "check\ninstall\n") << "the found version is installed, not checked again";

  // Away on the Game page, close the window: refused, and back on Updates.
  ASSERT_TRUE(launcher.keys({"Tab"}));
  int status = -1;
  ASSERT_TRUE(launcher.close());
  EXPECT_FALSE(launcher.ended(1, &status)) << "closed during an install";
  // On the Updates page Down and Return turn Check at Startup off; on the
  // Game page they would open the disc dialog instead.
  ASSERT_TRUE(launcher.keys({"Down", "Return"}));

  root.openGate();
  // The launcher may not yet have polled the end of the install when the first close arrives, so
  // closing is repeated until it is accepted.
  ASSERT_TRUE(test::waitUntil([&] {
    launcher.close();
    return launcher.ended(1, &status);
  }, 60));
  EXPECT_EQ(status, 1);
  KeyValueList saved;
  ASSERT_TRUE(parseFlatObject(test::readFile(root / "private/launcher.json"), saved));
  EXPECT_FALSE(readBool(saved, "checkUpdates", true)) << "the keys did not land on the Updates page";
}

// What the launcher reads at start-up of the root's release and the built
// game's, from the files as a release, an update and a build leave them.
TEST(Versions, TheRootsReleaseAndTheBuiltGamesAreReadFromTheirRecords) {
  struct Case {
    const char* about;
    const char* version;    // VERSION; null: none
    const char* installed;  // private/installed-version; null: none
    const char* built;      // private/built-version; null: none
    bool gameBuilt;
    const char* root;
    bool rebuild;
  };
  const Case cases[] = {
      {"a CRLF VERSION",                  "1.3.0\r\n", nullptr,           "1.3.0\n", true,  "1.3.0", false},
      {"built before the record",         "1.3.0\n",   nullptr,           nullptr,   true,  "1.3.0", false},
      {"an empty record",                 "1.3.0\n",   nullptr,           "",        true,  "1.3.0", false},
      {"an update kept elsewhere",        "1.3.0\n",   "1.4.0\n1.3.0\n", "1.3.0\n", true,  "1.4.0", true},
      {"rebuilt after it",                "1.3.0\n",   "1.4.0\n1.3.0\n", "1.4.0\n", true,  "1.4.0", false},
      {"VERSION changed since",           "1.5.0\n",   "1.4.0\n1.3.0\n", "1.4.0\n", true,  "1.5.0", true},
      {"nothing built",                   "1.4.0\n",   nullptr,           "1.3.0\n", false, "1.4.0", false},
      {"a source checkout",               nullptr,     nullptr,           nullptr,   true,  "",      false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    test::TempDir root;
    const std::pair<const char*, const char*> files[] = {
        {"VERSION", c.version}, {"private/installed-version", c.installed}, {"private/built-version", c.built}};
    for (const auto& [name, text] : files)
      if (text) test::writeFile(root / name, text);
    LauncherState state;
    state.rootDir = root.path;
    state.gameBuilt = c.gameBuilt;
    readVersions(state);
    EXPECT_EQ(state.rootVersion, c.root);
    EXPECT_EQ(rebuildNeeded(state), c.rebuild);
    EXPECT_EQ(readyToPlay(state), c.gameBuilt && !c.rebuild);
  }
}

// The demo's own scripts through the launcher's real start-up and frames:
// a game built from 1.3.0 (with this launcher, or before it kept a record)
// asks to be built again once the demo's update has installed 1.4.0, also
// after reopening; the main button then builds, and the rebuilt game is
// ready again. A VERSION changed by other means later asks once more.
TEST(UpdateEndToEnd, TheDemosUpdateAsksForARebuildUntilItIsDone) {
  test::ScopedEnv quickBuild("DEMO_BUILD_SECONDS", "0.2"), quickUpdate("DEMO_UPDATE_SECONDS", "0.1");
  const std::string builtRecord = "private/built-version";
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "built with the record" : "built before the record existed");
    test::TempDir dir;
    const std::string root = dir / "Varkona Zelthar";
    test::copyDemoRoot(root);
    test::chooseDisc(root, dir / "Disc2.iso");
    auto frames = [](test::InProcessLauncher& app, const std::function<bool()>& done) {
      return test::waitUntil([&] { return !app.frame() || done(); }, 60) && done();
    };
    // The main button, at (8, 332, 120, 30) on the 640 x 400 screen, once a
    // frame has drawn it.
    auto pressMainButton = [](test::InProcessLauncher& app) {
      app.frame();
      app.click(2 * 68, 2 * 347);
      app.frame();
    };

    {
      test::InProcessLauncher app(root);
      ASSERT_EQ(app.startStatus, kKeepRunning);
      LauncherState& state = app.state();
      pressMainButton(app);
      ASSERT_TRUE(frames(app, [&] { return state.status == "Build complete. Choose Play (or press F5) to start"; }))
          << state.status;
      EXPECT_TRUE(readyToPlay(state));
      EXPECT_EQ(test::readFile(root + "/" + builtRecord), "1.3.0\n");
      if (!recorded) std::remove((root + "/" + builtRecord).c_str());
      app.shutDown();
    }
    {
      test::InProcessLauncher app(root);
      LauncherState& state = app.state();
      EXPECT_TRUE(readyToPlay(state));
      // The silent start-up check finds 1.4.0; Release Check installs it.
      ASSERT_TRUE(frames(app, [&] { return !state.availableVersion.empty() && !state.updateProcess; }));
      activateRow(state, RowReleaseCheck, SDL_GetTicks());
      ASSERT_TRUE(state.updateInstalling);
      ASSERT_TRUE(frames(app, [&] { return !state.updateProcess; }));
      EXPECT_EQ(state.status, "Updated to 1.4.0; reopen to rebuild before starting");
      EXPECT_TRUE(rebuildNeeded(state));
      EXPECT_EQ(discSummary(state), "Disc: Disc2.iso. Built from 1.3.0: rebuild for 1.4.0");
      app.shutDown();
    }
    EXPECT_EQ(test::readFile(root + "/VERSION"), "1.3.0\n") << "the demo keeps its release in private/";
    {
      test::InProcessLauncher app(root);
      LauncherState& state = app.state();
      EXPECT_TRUE(rebuildNeeded(state)) << "reopened";
      EXPECT_EQ(state.selectedRow, rowPosition(RowBuildGame));
      EXPECT_EQ(playRequest(state), 0) << "the game built before still plays from F5";
      pressMainButton(app);
      EXPECT_NE(state.buildProcess, nullptr) << "the main button builds";
      ASSERT_TRUE(frames(app, [&] { return !state.buildProcess; }));
      EXPECT_EQ(app.loop().exitStatus, kKeepRunning);
      EXPECT_TRUE(readyToPlay(state));
      app.shutDown();
    }
    EXPECT_EQ(test::readFile(root + "/" + builtRecord), "1.4.0\n");
    {
      test::InProcessLauncher app(root);
      EXPECT_TRUE(readyToPlay(app.state()));
      EXPECT_EQ(app.state().selectedRow, rowPosition(RowStartGame));
      app.shutDown();
    }
    test::writeFile(root + "/VERSION", "1.5.0\n");  // a new archive unpacked over it
    test::InProcessLauncher app(root);
    EXPECT_TRUE(rebuildNeeded(app.state()));
    EXPECT_EQ(discSummary(app.state()), "Disc: Disc2.iso. Built from 1.4.0: rebuild for 1.5.0");
  }
}

}  // namespace
