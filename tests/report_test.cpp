// The report a player hands on, made from the log view in the real frame
// loop: saved into Downloads (or the home folder) with the log's last 300
// lines exactly as `tail -n 300` gives them and the facts it lists, copied to
// the clipboard as the same text, and the log's folder opened through the
// desktop's URL opener (a stand-in here). Then what a Downloads folder that
// cannot take it gets: read-only or full (in a private mount namespace), a
// name that is taken or a link planted at it, a folder that does not answer.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/report.h"
#include "tasks/build.h"
#include "tests/support.h"
#include "ui/log_view.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogHeading = "Build log (private/build.log), its last 300 lines:\n";

// Every path under a folder, relative to it.
std::set<std::string> entriesUnder(const std::string& folder) {
  std::set<std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    entries.insert(fs::relative(e.path(), folder).string());
  return entries;
}

// Whether a text has the shape: '#' stands for any digit, '~' for '+' or
// '-', every other byte for itself.
bool shaped(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i], s = shape[i];
    if (s == '#' ? !std::isdigit(static_cast<unsigned char>(c)) : s == '~' ? c != '+' && c != '-' : c != s) return false;
  }
  return true;
}

// The line of a text that begins with `start`, without its line feed.
std::string lineStarting(const std::string& text, const std::string& start) {
  const size_t at = text.find("\n" + start);
  if (at == std::string::npos) return {};
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The text without its "Made:" line, which says when it was made.
std::string withoutMade(const std::string& text) {
  const std::string made = lineStarting(text, "Made: ");
  std::string out = text;
  if (!made.empty()) out.erase(out.find(made), made.size() + 1);
  return out;
}

// A player's home whose desktop names ~/Downloads, a root with a log and
// settings, and the launcher on it with the log view open.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    test::makeDirs(home / "Downloads");
    test::writeFile(root / "VERSION", "1.3.0\n");
    root.updateScript("print('')\n");  // the check a release makes at start-up
    test::chooseDisc(root.path, root / "Disc2.iso");
    test::writeFile(root / "os-release", "NAME=Test\nPRETTY_NAME=\"Test OS 12 (tester)\"\nID=test\n");
    // 1000 lines of every kind, the last one unfinished.
    std::string log;
    for (int i = 0; i < 1000; ++i) {
      log += i % 7 == 0 ? "progress 10%\r20%\r" : "line ";
      log += std::to_string(i) + (i % 5 == 0 ? "\r\n" : "\n");
    }
    log += "a last line without its line feed";
    test::writeFile(root / "private/build.log", log);
  }
  void open() {
    app = std::make_unique<test::InProcessLauncher>(root.path);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    app->state().osReleasePath = root / "os-release";
    app->key(SDLK_L);
    ASSERT_TRUE(app->frame());
    ASSERT_TRUE(app->state().logView.open);
  }
  // Presses a key in the view and runs frames until its message begins with `start`.
  std::string press(SDL_Keycode key, const std::string& start, double seconds = 20) {
    app->key(key);
    return message(start, seconds);
  }

  std::string message(const std::string& start, double seconds = 20) {
    std::string said;
    test::waitUntil([&] {
      app->frame();
      said = app->state().logView.message;
      return said.starts_with(start);
    }, seconds);
    return said;
  }

  // A Downloads that does not answer, and Save report pressed; false where
  // there is no FUSE.
  bool saveIntoStuckDownloads() {
    fs::remove_all(home / "Downloads");
    test::makeDirs(backing.path);
    stuck.emplace(home / "Downloads", test::StuckPlace::Blocks::EverythingOnceHung, backing.path);
    if (!stuck->mounted) return false;
    stuck->hang();
    open();
    app->key(SDLK_R);
    return true;
  }

  test::TempDir home;
  test::ScopedEnv homeVariable{"HOME", home.path.c_str()};
  test::ScopedEnv configVariable{"XDG_CONFIG_HOME", nullptr};
  test::ScriptRoot root;
  test::TempDir backing;                  // what a Downloads that does not answer stands for
  std::optional<test::StuckPlace> stuck;  // released and unmounted after the launcher goes
  std::unique_ptr<test::InProcessLauncher> app;
};

TEST_F(ReportTest, SavedInDownloadsWithTheLogsLast300LinesAndCopiedAsTheSameText) {
  open();
  const std::string saved = press(SDLK_R, "Report saved: ");
  ASSERT_TRUE(saved.starts_with("Report saved: ")) << saved;
  const std::string path = saved.substr(14);
  EXPECT_TRUE(shaped(path, home.path + "/Downloads/varkona-zelthar-report-########-######.txt")) << path;
  const std::string report = test::readFile(path);

  const test::RunResult tail = test::runProgram({"tail", "-n", "300", root / "private/build.log"});
  ASSERT_EQ(tail.status, 0);
  const size_t heading = report.find(kLogHeading);
  ASSERT_NE(heading, std::string::npos);
  EXPECT_TRUE(report.substr(heading + std::strlen(kLogHeading)) == tail.out) << "the tail differs from tail -n 300";
  for (const std::string& field : std::vector<std::string>{
           "Launcher version: " LAUNCHER_VERSION "\n",
           "Installation: " + root.path + "\n",
           "Installation version: 1.3.0\n",
           "Operating system: Test OS 12 (tester)\n",
           "Steam mode: no\n",
           "Disc summary: Disc: Disc2.iso. Not built yet: choose your Disc 2 ISO, then Build\n",
           "Last build: none in this run\n",
           "Settings file (private/launcher.json):\n" + test::readFile(root / "private/launcher.json"),
       }) {
    EXPECT_NE(report.find(field), std::string::npos) << field;
  }
  const std::string sdl = lineStarting(report, "SDL: 3.");
  EXPECT_TRUE(sdl.ends_with(", video driver offscreen, renderer software")) << sdl;
  EXPECT_TRUE(shaped(lineStarting(report, "Made: "), "Made: ####-##-## ##:##:## ~####")) << report.substr(0, 80);

  EXPECT_EQ(press(SDLK_C, "Report copied"), "Report copied to the clipboard");
  char* clipboard = SDL_GetClipboardText();
  ASSERT_NE(clipboard, nullptr);
  // The same text, made a moment later.
  EXPECT_EQ(withoutMade(clipboard), withoutMade(report));
  SDL_free(clipboard);

  // Nothing else was written in the home, and the root has only what it had.
  EXPECT_EQ(entriesUnder(home.path), (std::set<std::string>{".config", ".config/user-dirs.dirs", "Downloads",
                                                             fs::relative(path, home.path).string()}));
  EXPECT_EQ(app->shutDown(), 1);
  std::set<std::string> inRoot = entriesUnder(root.path);
  inRoot.erase("private/disc_checks.txt");  // the start-up's check of the chosen disc records it there
  EXPECT_EQ(inRoot, (std::set<std::string>{"VERSION", "Disc2.iso", "os-release", "private", "private/build.log",
                                           "private/launcher.json", "tools", "tools/update.py"}));
}

// How the run's last build went and how long it took, as the report tells
// it, after real builds: the one a player meets (5,000 lines, an error in
// the middle, exit 3; its status opens the log, which jumps to the error),
// one that completes, one cancelled and one still running.
TEST_F(ReportTest, TellsHowTheLastBuildWentAndHowLongItTook) {
  const std::string waits = "sleep 1\n" + test::kWaitForGate;
  struct Case {
    const char* name;
    std::string script;
    bool cancel;
    std::string status;  // the build's own, unchanged by the log view
    std::string shape;   // of the report's "Last build: " line
  } cases[] = {
      {"failed",
       "i=0; while [ $i -lt 5000 ]; do\n"
       "  if [ $i = 2500 ]; then echo 'error: overlay 17 could not be read'; else echo \"step $i\"; fi\n"
       "  i=$((i+1)); done\nsleep 1\nexit 3\n",
       false, "Build failed: step 4999 (see private/build.log)", "Last build: failed after 00:0# with exit status 3"},
      {"completed", "echo done\nsleep 1\n", false, "Build complete. Choose Play (or press F5) to start",
       "Last build: completed after 00:0#"},
      {"cancelled", "echo waiting\n" + waits, true, "Build cancelled", "Last build: cancelled after 00:0#"},
      {"running", "echo waiting\n" + waits, false, "", "Last build: running for 00:0#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    root.buildScript(c.script);
    app = std::make_unique<test::InProcessLauncher>(root.path);
    ASSERT_EQ(app->startStatus, kKeepRunning);
    LauncherState& state = app->state();
    startBuild(state, SDL_GetTicks());
    ASSERT_NE(state.buildProcess, nullptr) << state.status;
    if (c.status.empty() || c.cancel) {
      ASSERT_TRUE(test::waitUntil([&] { return app->frame() && SDL_GetTicks() > state.buildStarted + 1100; }, 10));
      if (c.cancel) cancelBuild(state, SDL_GetTicks());
    } else {
      ASSERT_TRUE(test::waitUntil([&] { return app->frame() && !state.buildProcess; }, 30));
    }
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(state.status, c.status);
    if (c.status.empty()) {
      app->key(SDLK_L);
    } else {
      const SDL_FRect r = state.logStatusRect;
      ASSERT_GT(r.w, 0);
      app->click(2 * (r.x + r.w / 2), 2 * (r.y + r.h / 2));
    }
    ASSERT_TRUE(app->frame());
    ASSERT_TRUE(state.logView.open);
    if (c.name == std::string("failed")) {
      ASSERT_TRUE(test::waitUntil([&] { return app->frame() && state.logView.model.lines.size() == 5000; }, 10));
      app->key(SDLK_F);
      ASSERT_TRUE(app->frame());
      EXPECT_EQ(state.logView.markedLine, 2500u);
    }
    const std::string saved = press(SDLK_R, "Report saved: ");
    ASSERT_TRUE(saved.starts_with("Report saved: ")) << saved;
    const std::string report = test::readFile(saved.substr(14));
    const std::string line = lineStarting(report, "Last build: ");
    EXPECT_TRUE(shaped(line, c.shape)) << line;
    EXPECT_NE(line.substr(line.find("00:0") + 4, 1), "0") << "each build ran for a second or more";
    fs::remove(saved.substr(14));
  }
}

// Where the report goes: Downloads as the desktop names it, where it is a
// folder; else the home folder.
TEST_F(ReportTest, TheFolderIsDownloadsOrTheHome) {
  ReportFacts facts;
  facts.home = home.path;
  struct Case {
    const char* name;
    std::string userDirs;  // empty: no user-dirs.dirs
    std::string folder;
  } cases[] = {
      {"~/Downloads as named", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Downloads"},
      {"an absolute path", "XDG_DOWNLOAD_DIR=\"" + home.path + "/Other\"\n", home / "Other"},
      {"no user-dirs.dirs", "", home.path},
      {"named but missing", "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n", home.path},
      {"named but a file", "XDG_DOWNLOAD_DIR=\"$HOME/file\"\n", home.path},
  };
  test::makeDirs(home / "Other");
  test::writeFile(home / "file", "not a folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home / ".config/user-dirs.dirs");
    if (!c.userDirs.empty()) test::writeFile(home / ".config/user-dirs.dirs", c.userDirs);
    EXPECT_EQ(reportFolder(facts), c.folder);
  }
  facts.home.clear();
  EXPECT_EQ(reportFolder(facts), "") << "no home, no folder";
}

// A name that is taken, or a link planted at it, is left alone; the report
// takes the next free name.
TEST_F(ReportTest, ANameTakenOrALinkAtItIsLeftAlone) {
  const std::string folder = home / "Downloads", outside = home / "outside.txt";
  test::writeFile(outside, "keep me");
  test::writeFile(folder + "/varkona-zelthar-report-20260501-120000.txt", "an older report");
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/varkona-zelthar-report-20260501-120000-2.txt").c_str()), 0);
  std::string error;
  const std::string path = saveReportFile(folder, "20260501-120000", "the report\n", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(path, folder + "/varkona-zelthar-report-20260501-120000-3.txt");
  EXPECT_EQ(test::readFile(path), "the report\n");
  EXPECT_EQ(test::readFile(outside), "keep me");
  EXPECT_EQ(test::readFile(folder + "/varkona-zelthar-report-20260501-120000.txt"), "an older report");
}

// A Downloads folder that cannot take the report: a clear reason, and no
// file left there, half written or empty.
TEST_F(ReportTest, AReadOnlyOrFullDownloadsSaysWhyAndKeepsNothing) {
  const std::string folder = home / "Downloads";
  const std::string text(64 * 1024, 'r');  // more than the full file system has left
  struct Case {
    const char* name;
    const char* options;  // of a tmpfs mounted on the folder
    bool fill;
    const char* reason;
  } cases[] = {
      {"read-only", "ro,size=1m", false, "Read-only file system"},
      {"full", "size=16k", true, "No space left on device"},
      {"full in the middle of the report", "size=32k", false, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = test::inPrivateMounts([&] {
      if (mount("tmpfs", folder.c_str(), "tmpfs", 0, c.options) != 0)
        return std::string("tmpfs: ") + std::strerror(errno);
      if (c.fill) test::fillUp(folder + "/filler");
      std::string error;
      const std::string path = saveReportFile(folder, "20260501-120000", text, error);
      std::string left;
      for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().filename() != "filler") left += " " + e.path().filename().string();
      return (path.empty() ? "refused: " + error : "saved " + path) + (left.empty() ? "" : "; left:" + left);
    });
    if (report.starts_with("unavailable")) GTEST_SKIP() << report;
    EXPECT_EQ(report, std::string("refused: ") + c.reason);
  }
  // Seen in the view as the player sees it: a folder that is not there.
  open();
  fs::remove_all(home.path);  // no Downloads, no home folder at all
  EXPECT_EQ(press(SDLK_R, "Cannot save"), "Cannot save the report in " + home.path + ": No such file or directory");
}

// A Downloads folder on a file system that stops answering holds up no
// frame: the view says so, and says how it ended once it answers.
TEST_F(ReportTest, ADownloadsThatDoesNotAnswerHoldsUpNoFrame) {
  if (!saveIntoStuckDownloads()) GTEST_SKIP() << "no FUSE here";
  uint64_t longest = 0;
  for (const uint64_t pressed = SDL_GetTicks(); SDL_GetTicks() < pressed + kReportPatienceMs + 500;) {
    const uint64_t before = SDL_GetTicks();
    ASSERT_TRUE(app->frame());
    longest = std::max(longest, SDL_GetTicks() - before);
  }
  EXPECT_LT(longest, 200u) << "a frame waited on the folder";
  EXPECT_EQ(app->state().logView.message, home / "Downloads" + " does not answer yet: the report waits for it");
  stuck->release();
  const std::string saved = message("Report saved", 30);
  EXPECT_TRUE(saved.starts_with("Report saved: " + home / "Downloads/varkona-zelthar-report-")) << saved;
  EXPECT_EQ(std::distance(fs::directory_iterator(backing.path), fs::directory_iterator()), 1)
      << "saved once it answered, there";
}

// Quitting while a report is held in such a folder: the launcher ends at
// once, and the report's program is left to end once the folder answers.
TEST_F(ReportTest, ADownloadsThatDoesNotAnswerHoldsUpNoQuit) {
  if (!saveIntoStuckDownloads()) GTEST_SKIP() << "no FUSE here";
  for (const uint64_t pressed = SDL_GetTicks(); SDL_GetTicks() < pressed + 500;) ASSERT_TRUE(app->frame());
  ASSERT_EQ(app->state().logView.message, "Saving the report...");
  const auto quit = std::chrono::steady_clock::now();
  app->shutDown();  // SDL's clock ends with it
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(1)) << "the quit waited for the report";
  EXPECT_EQ(app->state().leftBehind.size(), 1u) << "the report's helper was not held";
  stuck->release();
}

TEST_F(ReportTest, TheLogsFolderOpensInTheFileManagerOnADesktopOnly) {
  // A root whose name needs escaping in a URL.
  test::TempDir base;
  const std::string odd = base / "Zo\xC3\xAB's Games";
  fs::copy(root.path, odd, fs::copy_options::recursive);
  test::writeFile(base / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/url.tmp\"\n"
                                         "mv \"$(dirname \"$0\")/url.tmp\" \"$(dirname \"$0\")/url\"\n", true);
  const std::string path = (base / "bin") + ":" + SDL_getenv_unsafe("PATH");
  test::ScopedEnv opener("PATH", path.c_str());
  app = std::make_unique<test::InProcessLauncher>(odd);
  ASSERT_EQ(app->startStatus, kKeepRunning);
  app->key(SDLK_L);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(press(SDLK_O, "Opened"), "Opened " + odd + "/private in the file manager");
  ASSERT_TRUE(test::waitUntil([&] { return test::fileExists(base / "bin/url"); }, 30));
  EXPECT_EQ(test::readFile(base / "bin/url"), "file://" + base.path + "/Zo%C3%AB%27s%20Games/private");

  // In Steam's Game Mode there is no file manager to open: no button, no key.
  app->state().steamMode = true;
  fs::remove(base / "bin/url");
  app->key(SDLK_O);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(app->state().logView.buttonRects[LogOpenFolder].w, 0);
  app->state().logView.focus = LogCopy;
  app->key(SDLK_RIGHT);
  ASSERT_TRUE(app->frame());
  EXPECT_EQ(app->state().logView.focus, LogClose);
  SDL_Delay(200);
  EXPECT_FALSE(test::fileExists(base / "bin/url"));
  app.reset();  // before its root goes
}

}  // namespace

namespace {

// The real launcher, played with keys on an X display: L opens the log, R
// saves a report into a Downloads that does not answer, Escape closes the
// log, and two more quit. The launcher ends at once; a report made on a
// thread of the launcher's own would keep the process from ending for as
// long as the folder holds it.
TEST(ReportEndToEnd, AQuitEndsTheLauncherWhileTheReportWaitsOnDownloads) {
  test::TempDir home;
  test::ScriptRoot root;
  test::writeFile(root / "private/build.log", "error: the disc image ends early\n");
  test::writeFile(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  test::TempDir backing;
  test::StuckPlace stuck(home / "Downloads", test::StuckPlace::Blocks::EverythingOnceHung, backing.path);
  if (!stuck.mounted) GTEST_SKIP() << "no FUSE here";
  stuck.hang();
  test::LauncherOnDisplay launcher;
  ASSERT_TRUE(launcher.start({LAUNCHER_EXE, root.path}, {"SDL_VIDEO_DRIVER=x11", "HOME=" + home.path, "-XDG_CONFIG_HOME"}))
      << launcher.child.err();
  ASSERT_TRUE(launcher.keys({"l", "r"}));
  SDL_Delay(500);  // the report's program is in the folder by now
  const auto quit = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher.keys({"Escape", "Escape", "Escape"}));
  // A sanitized launcher spends a second or more in its leak check alone.
  const double endsWithin = LAUNCHER_SANITIZED ? 10 : 2;
  int status = -1;
  EXPECT_TRUE(launcher.ended(endsWithin, &status)) << "the launcher did not end while the report waited";
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::duration<double>(endsWithin));
  EXPECT_EQ(status, 1);
  // Its report's program, held in the folder, ends once the folder answers:
  // the launcher's parent (here the test) reaps it.
  stuck.release();
}

}  // namespace
