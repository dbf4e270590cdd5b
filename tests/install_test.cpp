// The starter script and the installed layouts: the starter runs the launcher
// on the folder it lives in and, only on exit status 0, the built game in its
// place, answers --help and --version (its options, the manual page and the
// players' quick start from one table), installs and removes the player's
// desktop entry (refusing a path the entry cannot hold, never writing through
// a link), refuses what it cannot use (a relative HOME, a folder ending in a
// line break, a noexec mount) with one line, and runs a folder the player
// cannot write through a root of the player's own that follows the
// installation started and keeps the player's own links; `cmake --install`
// lays out the release archive's tree, whose launcher finds only its bundled
// SDL3 and the system's C and C++ runtimes, answers --help and --version
// without a display and, started, says on Build that it is only a part, with the launcher's licence first and the licence texts
// of what it bundles, and the system layout a distribution packages;
// scripts/check-release.sh fails a tree that lacks them or carries what a
// release never does, and scripts/release.sh refuses such a port's root
// before it builds.
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tasks/disc_check.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
const std::string kStarter = LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh";
const std::string kIcon = "share/icons/hicolor/256x256/apps/varkona-zelthar.png";
const std::string kTemplate = "share/applications/varkona-zelthar.desktop.in";
const std::string kMetainfo = "share/metainfo/varkona-zelthar.metainfo.xml";
const std::string kDocs = "share/doc/varkona-zelthar";
const std::string kManPage = "share/man/man6/varkona-zelthar.6";
// stb_image is built into the launcher where SDL cannot decode PNG itself.
constexpr bool kStbBuiltIn = !SDL_VERSION_ATLEAST(3, 4, 0);

// `argv` run with `folder` bound onto itself with mount `options`, in a
// mount namespace of its own: "ro" for an installation the player cannot
// write, as one under /opt is (as root, -w is true of any folder otherwise),
// "noexec" for one on a stick mounted so.
std::vector<std::string> mountedWith(const std::string& options, const std::string& folder,
                                     std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                             "mount --bind \"$1\" \"$1\" && mount -o remount,bind," + options +
                                 " \"$1\" && shift && exec \"$@\"",
                             "sh", folder});
  return argv;
}
std::vector<std::string> readOnly(const std::string& folder, std::vector<std::string> argv) {
  return mountedWith("ro", folder, std::move(argv));
}

// `argv` run in the folder `cwd`, so that whatever a relative path would
// write stays in the test's folders.
std::vector<std::string> runIn(const std::string& cwd, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", cwd});
  return argv;
}

// An installation whose launcher is a script: it records its argument and its
// folder, and exits with the status in the file `status` beside it.
void makeFakeInstallation(const std::string& root, bool withRunner) {
  test::writeFile(root + "/varkona-zelthar.sh", test::readFile(kStarter), true);
  test::writeFile(root + "/" + kIcon, "icon");
  test::writeFile(root + "/bin/launcher",
                  "#!/bin/sh\n"
                  "printf '%s\\n%s\\n' \"$1\" \"$(pwd -P)\" > \"$(dirname \"$0\")/seen\"\n"
                  "exit $(cat \"$(dirname \"$0\")/status\")\n",
                  true);
  if (withRunner)
    test::writeFile(root + "/build/recomp-program/recomp_program_runner",
                    "#!/bin/sh\necho \"runner in $(pwd -P) with [$*] ${VARKONA_ROOT-}${VARKONA_LAUNCHER-}\"\n", true);
}

TEST(Starter, RunsTheGameOnlyWhenTheLauncherSaysPlay) {
  struct Case {
    int launcherStatus;
    bool runner;
    int status;
    bool gameRuns;
  };
  const Case cases[] = {
      {0, true,  0, true},   // Play
      {1, true,  1, false},  // quit
      {7, true,  7, false},  // any other status is passed on
      {0, false, 1, false},  // Play, but the game has gone missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("launcher exits " + std::to_string(c.launcherStatus) + (c.runner ? "" : ", no runner"));
    test::TempDir dir;
    const std::string root = fs::canonical(dir.path).string() + "/Varkona Zelthar";
    makeFakeInstallation(root, c.runner);
    test::writeFile(root + "/bin/status", std::to_string(c.launcherStatus));
    // A shortcut elsewhere, as a desktop or Steam would have it.
    fs::create_directories(dir / "desktop");
    fs::create_symlink(root + "/varkona-zelthar.sh", dir / "desktop/Varkona");

    test::RunResult r = test::runProgram({dir / "desktop/Varkona", "-windowed"}, {"-VARKONA_ROOT", "-VARKONA_LAUNCHER"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(test::readFile(root + "/bin/seen"), root + "\n" + root + "\n")
        << "the launcher gets the installation folder, and runs in it";
    EXPECT_EQ(r.out, c.gameRuns ? "runner in " + root + " with [-windowed] \n" : "");
    EXPECT_EQ(test::readFile(root + "/private/launcher-icon.png"), "icon") << "the window icon is put in place";
    if (!c.runner) {
      EXPECT_NE(r.err.find("the game is not built"), std::string::npos) << r.err;
    }
  }
}

TEST(Starter, TakesAnotherFolderAndLauncherFromTheEnvironment) {
  test::TempDir dir;
  const std::string root = fs::canonical(dir.path).string() + "/root";
  const std::string tools = fs::canonical(dir.path).string() + "/tools";
  makeFakeInstallation(tools, false);
  test::writeFile(root + "/build/recomp-program/recomp_program_runner", "#!/bin/sh\necho game\n", true);
  test::writeFile(tools + "/bin/status", "0");
  test::RunResult r = test::runProgram({kStarter}, {"VARKONA_ROOT=" + dir.path + "/./root",
                                                    "VARKONA_LAUNCHER=" + tools + "/bin/launcher"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "game\n");
  EXPECT_EQ(test::readFile(tools + "/bin/seen"), root + "\n" + root + "\n");

  for (const std::vector<std::string>& env : std::vector<std::vector<std::string>>{
           {"VARKONA_ROOT=" + dir / "missing", "VARKONA_LAUNCHER=" + tools + "/bin/launcher"},
           {"VARKONA_ROOT=" + root, "VARKONA_LAUNCHER=" + dir / "missing"}}) {
    SCOPED_TRACE(env[0] + " " + env[1]);
    test::RunResult bad = test::runProgram({kStarter}, env);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("varkona-zelthar: "), std::string::npos) << bad.err;
  }
}

std::set<std::string> filesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) files.insert(e.path().lexically_relative(root).string());
  return files;
}

// Everything under a folder, each folder with a trailing "/": what a run left
// there, empty folders included. Empty when the folder is not there.
std::set<std::string> treeUnder(const std::string& root) {
  std::set<std::string> entries;
  if (!fs::exists(root)) return entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    entries.insert(e.path().lexically_relative(root).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  return entries;
}

const std::string kBuildDir = fs::path(LAUNCHER_EXE).parent_path().string();

// The launcher's part of an installation, laid out by `cmake --install` from
// the suite's own build, as in the release archive.
void installTo(const std::string& prefix) {
  test::RunResult install = test::runProgram({"cmake", "--install", kBuildDir, "--prefix", prefix}, {}, 120);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
}

// scripts/check-release.sh on a tree, allowing what this build takes from
// the system: the sanitizers' runtimes (a sanitized build is never
// released), or the system's own SDL3 (as a distribution's package is built).
test::RunResult checkRelease(const std::string& tree) {
  std::vector<std::string> check = {LAUNCHER_SOURCE_DIR "/scripts/check-release.sh"};
  // Built on Debian 12: no symbol version newer than it has.
  if (std::string(gnu_get_libc_version()) <= "2.36") check.push_back("--floor");
  if (LAUNCHER_SANITIZED) check.insert(check.end(), {"--allow", "libasan.so.*", "--allow", "libubsan.so.*"});
  if (!LAUNCHER_SDL_BUNDLED) check.insert(check.end(), {"--allow", "libSDL3.so.0"});
  check.push_back(tree);
  return test::runProgram(check, {}, 60);
}

// Every text between `open` and the next `close` in `text`, in order.
std::vector<std::string> textsBetween(const std::string& text, const std::string& open, const std::string& close) {
  std::vector<std::string> found;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    found.push_back(text.substr(at, end - at));
    at = end + close.size();
  }
  return found;
}

// The first of them, or a text saying there is none.
std::string textBetween(const std::string& text, const std::string& open, const std::string& close) {
  std::vector<std::string> found = textsBetween(text, open, close);
  return found.empty() ? "<no " + open + "...>" : found.front();
}

// A build setting's value in the suite's CMake cache ("" when unset).
std::string cacheValue(const std::string& name) {
  const std::string cache = test::readFile(kBuildDir + "/CMakeCache.txt");
  const size_t at = cache.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  const size_t value = cache.find('=', at) + 1;
  return cache.substr(value, cache.find('\n', value) - value);
}

// --help and --version, as the first argument, answer on standard output and
// start nothing: no launcher, no game, no file written. Anywhere else they
// go to the game with the rest.
TEST(Starter, AnswersHelpAndVersionAndStartsNothing) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  const std::string installed = base + "/Games/Varkona Zelthar";
  installTo(installed);
  // Stand-ins that leave a trace: the launcher says Play, and the game runs.
  const std::string trace = base + "/trace";
  const std::string standIn = "#!/bin/sh\necho \"${0##*/} $*\" >> '" + trace + "'\n";
  test::writeFile(installed + "/bin/launcher", standIn, true);
  test::writeFile(installed + "/build/recomp-program/recomp_program_runner", standIn, true);
  const std::string own = base + "/data/varkona-zelthar";
  const std::vector<std::string> asInstalled = {"XDG_DATA_HOME=" + base + "/data", "-VARKONA_ROOT", "-VARKONA_LAUNCHER"};
  const std::vector<std::string> fromTheCheckout = {"XDG_DATA_HOME=" + base + "/data", "VARKONA_ROOT=" + installed,
                                                    "VARKONA_LAUNCHER=" + installed + "/bin/launcher"};
  const std::string version = "Varkona Zelthar launcher " LAUNCHER_VERSION "\n";

  struct Case {
    const char* what;
    std::string starter;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool help;        // the usage is printed
    std::string out;  // else exactly this
    std::string trace;
  };
  const Case cases[] = {
      {"installed, --version", installed + "/varkona-zelthar.sh", {"--version"}, asInstalled, false, version, ""},
      {"the checkout, --version", kStarter, {"--version"}, fromTheCheckout, false, version, ""},
      {"installed, --help", installed + "/varkona-zelthar.sh", {"--help", "-windowed"}, asInstalled, true, "", ""},
      {"the checkout, --help", kStarter, {"--help"}, fromTheCheckout, true, "", ""},
      {"not first", installed + "/varkona-zelthar.sh", {"-windowed", "--version", "--help"}, asInstalled, false, "",
       "launcher " + installed + "\nrecomp_program_runner -windowed --version --help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(installed + "/private");
    fs::remove(trace);
    std::vector<std::string> argv = {c.starter};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::RunResult r = test::runProgram(argv, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::readFile(trace), c.trace);
    if (!c.help) {
      EXPECT_EQ(r.out, c.out);
      continue;
    }
    // The options, what the game gets, and where this player's settings
    // and own root are.
    for (const std::string& line : std::vector<std::string>{"--install-desktop-entry", "--remove-desktop-entry", "--help",
                                                            "--version", "GAME ARGUMENTS",
                                                            installed + "/private/launcher.json", own})
      EXPECT_NE(r.out.find(line), std::string::npos) << "no " << line << " in\n" << r.out;
    EXPECT_FALSE(fs::exists(installed + "/private")) << "nothing written";
    EXPECT_FALSE(fs::exists(base + "/data"));
  }
}

// A key's value in a desktop entry, with the string escapes undone.
std::string entryValue(const std::string& entry, const std::string& key) {
  size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "<no " + key + ">";
  at += key.size() + 2;
  std::string raw = entry.substr(at, entry.find('\n', at) - at), value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    char c = raw[++i];
    value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return value;
}

// The program of an Exec= value (string escapes already undone), as a desktop
// reads it: one quoted argument in which \ escapes ", `, $ and \, and %% is %.
std::string execProgram(const std::string& exec) {
  if (exec.size() < 2 || exec.front() != '"' || exec.back() != '"') return "<not one quoted argument: " + exec + ">";
  std::string program;
  for (size_t i = 1; i + 1 < exec.size(); ++i) {
    char c = exec[i];
    if (c == '\\' && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
      program += exec[++i];
    } else if (c == '%' && exec[i + 1] == '%') {
      program += '%';
      ++i;
    } else if (c == '"' || c == '`' || c == '$' || c == '\\' || c == '%') {
      return "<unescaped " + std::string(1, c) + " in " + exec + ">";
    } else {
      program += c;
    }
  }
  return program;
}

TEST(Install, LaysOutTheReleaseTreeThatNeedsNothingOfTheBuildMachine) {
  test::TempDir dir;
  const std::string prefix = dir / "Games/Varkona \"Zelthar\" Zoë";
  installTo(prefix);

  std::set<std::string> expected = {"varkona-zelthar.sh", "QUICKSTART.txt", "bin/launcher", "bin/launcher-disc-search",
                                    "bin/launcher-helper", "bin/launcher-disc-check", kIcon, kTemplate, kMetainfo,
                                    kManPage, kDocs + "/NOTICE", kDocs + "/LICENSE"};
  if (LAUNCHER_SDL_BUNDLED) expected.insert({kDocs + "/SDL3-LICENSE.txt", kDocs + "/SDL3-COPYRIGHT.txt"});
  if (kStbBuiltIn) expected.insert(kDocs + "/stb_image-LICENSE.txt");
  std::set<std::string> libraries;
  for (const std::string& file : filesUnder(prefix)) {
    if (file.starts_with("lib/")) libraries.insert(file);
    else expected.erase(file) ? void() : ADD_FAILURE() << "unexpected " << file;
  }
  EXPECT_TRUE(expected.empty()) << "missing " << *expected.begin();
  if (LAUNCHER_SDL_BUNDLED) {
    // The library under its real name and the soname link the launcher asks for.
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_TRUE(fs::is_symlink(prefix + "/lib/libSDL3.so.0"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/libSDL3.so.0")) << "the soname link leads nowhere";
  } else {
    EXPECT_TRUE(libraries.empty()) << "the system's SDL3 is not copied";
  }
  EXPECT_EQ(access((prefix + "/varkona-zelthar.sh").c_str(), X_OK), 0);
  EXPECT_EQ(test::readFile(prefix + "/" + kIcon), test::readFile(LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.png"));

  // The launcher's own licence, named first; the licence texts of what it
  // bundles, and a notice naming each bundled library on a line of its own.
  const std::string notice = test::readFile(prefix + "/" + kDocs + "/NOTICE");
  EXPECT_EQ(test::readFile(prefix + "/" + kDocs + "/LICENSE"), test::readFile(LAUNCHER_SOURCE_DIR "/LICENSE"));
  EXPECT_TRUE(test::readFile(LAUNCHER_SOURCE_DIR "/LICENSE").starts_with("MIT License\n"));
  EXPECT_NE(notice.find("under the MIT licence, copyright the Varkona Zelthar launcher authors: LICENSE\n"),
            std::string::npos) << notice;
  EXPECT_LT(notice.find(": LICENSE\n"), notice.find("-LICENSE.txt")) << "the launcher's own licence first:\n" << notice;
  for (const std::string& library : libraries) {
    if (fs::is_symlink(prefix + "/" + library)) continue;
    EXPECT_NE(notice.find("\n" + library + "\n"), std::string::npos) << library << " is not in\n" << notice;
  }
  if (LAUNCHER_SDL_BUNDLED) {
    const std::string text = test::readFile(prefix + "/" + kDocs + "/SDL3-LICENSE.txt");
    EXPECT_EQ(text, test::readFile(cacheValue("LAUNCHER_SDL_LICENSE")));
    EXPECT_NE(text.find("Sam Lantinga"), std::string::npos) << text;
    EXPECT_NE(notice.find("under the zlib licence: SDL3-LICENSE.txt"), std::string::npos) << notice;
    // The notices of the code of others SDL holds, read from its source.
    const std::string notices = test::readFile(prefix + "/" + kDocs + "/SDL3-COPYRIGHT.txt");
    EXPECT_EQ(notices, test::readFile(cacheValue("LAUNCHER_SDL_COPYRIGHT")));
    EXPECT_NE(notices.find("\n src/hidapi/*\n"), std::string::npos) << "HIDAPI's notice is not in it";
    EXPECT_NE(notice.find("(HIDAPI among them)"), std::string::npos) << notice;
    EXPECT_NE(notice.find("SDL3-COPYRIGHT.txt"), std::string::npos) << notice;
  }
  if (kStbBuiltIn) {
    EXPECT_EQ(test::readFile(prefix + "/" + kDocs + "/stb_image-LICENSE.txt"),
              test::readFile("/usr/share/doc/libstb-dev/copyright"));
    EXPECT_NE(notice.find("stb_image-LICENSE.txt"), std::string::npos) << notice;
  }

  // RUNPATH only $ORIGIN-relative, every NEEDED library a system runtime or in
  // lib/, and, built on Debian 12, no symbol version newer than it has; the
  // licence texts there and the metainfo valid.
  test::RunResult checked = checkRelease(prefix);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("bin/launcher: GLIBC 2."), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find(kMetainfo + ": valid"), std::string::npos) << checked.out;
  test::RunResult dynamic = test::runProgram({"readelf", "-d", prefix + "/bin/launcher"});
  EXPECT_NE(dynamic.out.find("Library runpath: [$ORIGIN/../lib]\n"), std::string::npos) << dynamic.out;
  // The programs beside it are small ones: the C++ runtime, no SDL.
  for (const std::string program : {"launcher-disc-search", "launcher-helper"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(access((prefix + "/bin/" + program).c_str(), X_OK), 0);
    EXPECT_NE(checked.out.find("bin/" + program + ": GLIBC 2."), std::string::npos) << checked.out;
    test::RunResult small = test::runProgram({"readelf", "-d", prefix + "/bin/" + program});
    EXPECT_NE(small.out.find("(NEEDED)"), std::string::npos) << small.out;
    EXPECT_EQ(small.out.find("libSDL3"), std::string::npos) << small.out;
  }

  // The installed launcher starts on its own, without LD_LIBRARY_PATH; it is
  // stopped as a desktop session would stop it.
  const std::string root = dir / "root";
  test::makeDirs(root + "/private");
  test::RunResult run =
      test::runAndStopLauncher({prefix + "/bin/launcher", root}, {"-LD_LIBRARY_PATH", "SDL_VIDEO_DRIVER=offscreen"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.find("error while loading shared libraries"), std::string::npos) << run.err;
  EXPECT_TRUE(test::fileExists(root + "/private/launcher.json")) << "a quit writes the settings";

  // Without any display it says so in its own words, on one line.
  test::makeDirs(dir / "runtime");
  test::RunResult headless = test::runProgram(
      {prefix + "/bin/launcher", root},
      {"-LD_LIBRARY_PATH", "-SDL_VIDEO_DRIVER", "-DISPLAY", "-WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + dir / "runtime"});
  EXPECT_EQ(headless.status, 1);
  EXPECT_TRUE(headless.err.starts_with("launcher: SDL_Init failed: ")) << headless.err;
  EXPECT_EQ(std::count(headless.err.begin(), headless.err.end(), '\n'), 1) << headless.err;
}

// What a distribution looks for in the tree, and what a release never
// carries, each broken in a copy of it: the check names the fault and fails.
TEST(Install, CheckFailsATreeWithoutItsLicencesOrWithBrokenMetainfo) {
  test::TempDir dir;
  const std::string installed = dir / "installed";
  installTo(installed);
  auto edit = [](const std::string& path, const std::string& from, const std::string& to) {
    std::string text = test::readFile(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in " << path;
    test::writeFile(path, text.replace(at, from.size(), to));
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& tree)> breakIt;
    std::string fault;  // a line of the check's complaint
  };
  std::vector<Case> cases = {
      {"a library in lib/ without its licence text",
       [](const std::string& t) { test::writeFile(t + "/lib/libextra.so.1", "a library"); },
       "lib/libextra.so.1 is bundled without its licence text (extra-LICENSE.txt under share/doc/varkona-zelthar/"},
      {"a library with its text but missing from the notice",
       [](const std::string& t) {
         test::writeFile(t + "/lib/libextra.so.1", "a library");
         test::writeFile(t + "/" + kDocs + "/extra-LICENSE.txt", "its licence");
       },
       "lib/libextra.so.1 is not named in the notice"},
      {"a notice that names a text not there",
       [](const std::string& t) {
         const std::string notice = t + "/" + kDocs + "/NOTICE";
         test::writeFile(notice, test::readFile(notice) + "\nbin/launcher\n    more code: more-LICENSE.txt\n");
       },
       "the notice names more-LICENSE.txt, which is not there"},
      {"metainfo that is not well-formed",
       [&](const std::string& t) { edit(t + "/" + kMetainfo, "</summary>", "</summery>"); },
       kMetainfo + " does not pass appstreamcli validate"},
      {"metainfo without a summary",
       [](const std::string& t) {
         std::string xml = test::readFile(t + "/" + kMetainfo);
         const size_t from = xml.find("<summary>"), to = xml.find("</summary>") + 10;
         test::writeFile(t + "/" + kMetainfo, xml.erase(from, to - from));
       },
       "component-summary-missing"},
      {"metainfo naming a desktop entry the tree has not",
       [&](const std::string& t) { edit(t + "/" + kMetainfo, "varkona-zelthar.desktop</launchable>", "other.desktop</launchable>"); },
       kMetainfo + " names the desktop entry other.desktop, which share/applications/ does not have"},
      {"a link out of the tree",
       [](const std::string& t) { fs::create_symlink("../../elsewhere", t + "/share/elsewhere"); },
       "share/elsewhere leads out of the tree"},
      {"no licence of the launcher's own",
       [](const std::string& t) { fs::remove(t + "/" + kDocs + "/LICENSE"); },
       "no LICENSE, the launcher's own licence, under share/doc/varkona-zelthar/"},
      {"a notice that does not name the launcher's licence first",
       [&](const std::string& t) { edit(t + "/" + kDocs + "/NOTICE", "authors: LICENSE\n", "authors\n"); },
       "the notice does not name the launcher's own licence (LICENSE) first"},
      // What a release never carries.
      {"a version-control folder", [](const std::string& t) { test::makeDirs(t + "/share/.git/objects"); },
       "share/.git is a version-control folder"},
      {"an environment file", [](const std::string& t) { test::writeFile(t + "/.env", "TOKEN=secret"); },
       ".env is an environment file, which may hold secrets"},
      {"a FIFO", [](const std::string& t) { mkfifo((t + "/pipe").c_str(), 0644); },
       "pipe is a FIFO, a socket or a device"},
      {"a device", [](const std::string& t) { mknod((t + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)); },
       "null is a FIFO, a socket or a device"},
      {"a socket",
       [](const std::string& t) {
         test::runProgram({"python3", "-c", "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])", t + "/sock"});
       },
       "sock is a FIFO, a socket or a device"},
      {"a set-id bit", [](const std::string& t) { chmod((t + "/bin/launcher").c_str(), 04755); },
       "bin/launcher has a set-id bit"},
      {"a file anyone may write", [](const std::string& t) { chmod((t + "/varkona-zelthar.sh").c_str(), 0777); },
       "varkona-zelthar.sh is writable by anyone"},
      {"a disc image", [](const std::string& t) { test::writeFile(t + "/share/Disc 2.ISO", "XBOXDVD"); },
       "share/Disc 2.ISO is a disc image, which a release never carries"},
      {"a name with a control character", [](const std::string& t) { test::writeFile(t + "/a\x1b[2Jb", ""); },
       "a?[2Jb has a control character in its name"},
  };
  if (LAUNCHER_SDL_BUNDLED) {
    cases.push_back({"the bundled SDL3 without its licence text",
                     [](const std::string& t) { fs::remove(t + "/" + kDocs + "/SDL3-LICENSE.txt"); },
                     "is bundled without its licence text (SDL3-LICENSE.txt under share/doc/varkona-zelthar/"});
    cases.push_back({"the bundled SDL3 without the notices of the code it holds",
                     [](const std::string& t) { fs::remove(t + "/" + kDocs + "/SDL3-COPYRIGHT.txt"); },
                     "the notice names SDL3-COPYRIGHT.txt, which is not there"});
  }
  if (std::string(gnu_get_libc_version()) <= "2.36")
    cases.push_back({"a program that needs a newer libcrypto than Debian 12's",
                     [&](const std::string& t) {
                       // The version its hash functions are bound to, read as a later one.
                       const std::string program = t + "/bin/launcher-disc-check";
                       std::string elf = test::readFile(program);
                       for (size_t at = elf.find("OPENSSL_3.0.0"); at != std::string::npos; at = elf.find("OPENSSL_3.0.0", at))
                         elf.replace(at, 13, "OPENSSL_3.9.0");
                       test::writeFile(program, elf, true);
                     },
                     "bin/launcher-disc-check needs OPENSSL_3.9.0 (Debian 12 has 3.0.0)"});
  if (kStbBuiltIn)
    cases.push_back({"stb_image without its licence text",
                     [](const std::string& t) { fs::remove(t + "/" + kDocs + "/stb_image-LICENSE.txt"); },
                     "the notice names stb_image-LICENSE.txt, which is not there"});
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string tree = dir / ("tree" + std::to_string(i));
    fs::copy(installed, tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    cases[i].breakIt(tree);
    test::RunResult checked = checkRelease(tree);
    EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
    EXPECT_NE(checked.err.find(cases[i].fault), std::string::npos) << checked.err;
  }
}

// The PNG's own width and height, from its header.
std::pair<int, int> pngSize(const std::string& bytes) {
  auto at = [&](size_t i) {
    int n = 0;
    for (size_t k = i; k < i + 4 && k < bytes.size(); ++k) n = n << 8 | static_cast<unsigned char>(bytes[k]);
    return n;
  };
  return {at(16), at(20)};
}

// The metainfo a software centre reads: the desktop entry's id and summary,
// the build's home page, the project's version, every picture of docs/screenshots/ at the build's
// address with its real size, and the three kinds of control.
TEST(Install, MetainfoNamesTheEntryTheVersionAndThePicturesOfTheLauncher) {
  test::TempDir dir;
  installTo(dir.path);
  const std::string xml = test::readFile(dir / kMetainfo);
  const std::string entry = test::readFile(dir / kTemplate);
  EXPECT_EQ(textBetween(xml, "<id>", "</id>"), entryValue(entry, "StartupWMClass"));
  EXPECT_EQ(textBetween(xml, "<launchable type=\"desktop-id\">", "</launchable>"), "varkona-zelthar.desktop");
  EXPECT_EQ(textBetween(xml, "<name>", "</name>"), entryValue(entry, "Name"));
  EXPECT_EQ(textBetween(xml, "<summary>", "</summary>"), entryValue(entry, "Comment"));
  EXPECT_EQ(textBetween(xml, "<url type=\"homepage\">", "</url>"), cacheValue("LAUNCHER_HOMEPAGE_URL"));

  const std::string version =
      textBetween(test::readFile(LAUNCHER_SOURCE_DIR "/CMakeLists.txt"), "project(varkona_launcher VERSION ", " ");
  const std::string release = textBetween(xml, "<release ", "/>");
  EXPECT_EQ(textBetween(release, "version=\"", "\""), version) << release;
  const std::string date = textBetween(release, "date=\"", "\"");
  EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-') << "not a date: " << date;
  EXPECT_NE(xml.find("<content_rating type=\"oars-1.1\">"), std::string::npos);

  const std::vector<std::string> controls = textsBetween(textBetween(xml, "<supports>", "</supports>"), "<control>", "</control>");
  EXPECT_EQ(std::set<std::string>(controls.begin(), controls.end()),
            (std::set<std::string>{"keyboard", "pointing", "gamepad"}));

  const std::string base = cacheValue("LAUNCHER_SCREENSHOT_URL") + "/";
  const std::string docs = LAUNCHER_SOURCE_DIR "/docs/screenshots/";
  std::set<std::string> shown;
  for (const std::string& image : textsBetween(xml, "<image ", "</image>")) {
    SCOPED_TRACE(image);
    const std::string url = image.substr(image.find('>') + 1);
    ASSERT_TRUE(url.starts_with(base)) << "not at " << base;
    const std::string name = url.substr(base.size());
    const std::pair<int, int> size = pngSize(test::readFile(docs + name));
    EXPECT_EQ(std::to_string(size.first), textBetween(image, "width=\"", "\"")) << "not the picture's width";
    EXPECT_EQ(std::to_string(size.second), textBetween(image, "height=\"", "\"")) << "not the picture's height";
    EXPECT_EQ(textBetween(image, "type=\"", "\"") == "source", name.ends_with("@2x.png")) << "the 2x picture is the source";
    shown.insert(name);
  }
  std::set<std::string> pictures;
  for (const fs::directory_entry& e : fs::directory_iterator(docs)) pictures.insert(e.path().filename().string());
  EXPECT_EQ(shown, pictures);
  EXPECT_NE(xml.find("<screenshot type=\"default\">\n      <caption>The Game page"), std::string::npos) << xml;
}

// A build folder configured for the system layout, with the options a
// distribution's package gives (the suite's own SDL3, no tests, no tools).
test::RunResult configureSystem(const std::string& build, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"cmake", "-S", LAUNCHER_SOURCE_DIR, "-B", build, "-DLAUNCHER_TESTS=OFF",
                                   "-DLAUNCHER_SYSTEM_INSTALL=ON", "-DSDL3_DIR=" + cacheValue("SDL3_DIR")};
  argv.insert(argv.end(), options.begin(), options.end());
  return test::runProgram(argv, {}, 120);
}

// For a packager: the desktop entry alone (its own component, laid out
// without a build) points at the command and names its icon by name; a path
// an entry cannot hold fails the install, as the starter refuses it.
TEST(Install, SystemEntryNamesTheCommandAndTheIconOrRefusesAPathItCannotHold) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string root;    // LAUNCHER_INSTALL_ROOT
    std::string prefix;
    std::string exec;    // the entry's program, or the install's complaint
    std::string path;
  };
  const std::string odd = "/opt/Varkona \"Zelthar\" $HOME 100%\tTab";
  const Case cases[] = {
      {"the default folder", "", "/usr/local", "/usr/local/games/varkona-zelthar", "/usr/local/lib/games/varkona-zelthar"},
      {"a folder under /opt with quotes, $, % and a tab", odd, "/usr/local", "/usr/local/games/varkona-zelthar", odd},
      {"a prefix with a line break", "", "/usr/lo\ncal", "line break", ""},
      {"a folder with a control character", "/opt/Varkona\x1b[2J", "/usr", "control character", ""},
      {"a folder whose name is not UTF-8", "/opt/Varkona\xff", "/usr", "not UTF-8", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string build = dir / ("build" + std::to_string(i)), stage = dir / ("stage" + std::to_string(i));
    test::RunResult configure = configureSystem(build, {"-DLAUNCHER_INSTALL_ROOT=" + c.root});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    test::RunResult install =
        test::runProgram({"cmake", "--install", build, "--component", "desktop", "--prefix", c.prefix}, {"DESTDIR=" + stage}, 60);
    if (c.path.empty()) {
      EXPECT_NE(install.status, 0) << install.out;
      EXPECT_NE(install.err.find(c.exec), std::string::npos) << install.err;
      EXPECT_FALSE(fs::exists(stage + c.prefix + "/share/applications/varkona-zelthar.desktop")) << "no entry written";
      continue;
    }
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string share = stage + c.prefix + "/share";
    EXPECT_EQ(filesUnder(share), (std::set<std::string>{"applications/varkona-zelthar.desktop",
                                                        "icons/hicolor/256x256/apps/varkona-zelthar.png",
                                                        "metainfo/varkona-zelthar.metainfo.xml"}));
    const std::string entry = share + "/applications/varkona-zelthar.desktop";
    test::RunResult validate = test::runProgram({"desktop-file-validate", entry});
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "") << "no hints or warnings either";
    std::string text = test::readFile(entry);
    EXPECT_EQ(execProgram(entryValue(text, "Exec")), c.exec) << text;
    EXPECT_EQ(entryValue(text, "Path"), c.path) << text;
    EXPECT_EQ(entryValue(text, "Icon"), "varkona-zelthar") << "the theme's icon, by name: " << text;
  }
}

// The whole system layout, as a distribution's package holds it: the command
// in games/, the installation folder in lib/games/varkona-zelthar, the entry,
// icon, metainfo, compressed manual page and licence texts in share/.
TEST(Install, SystemLayoutPutsEachPartWhereADistributionLooksForIt) {
  test::TempDir dir;
  test::RunResult configure = configureSystem(dir / "build", {"-DCMAKE_INSTALL_PREFIX=/usr",
                                                              "-DLAUNCHER_SCREENSHOT_URL=https://example.org/shots?a=1&b=2/"});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  EXPECT_EQ(test::readFile(dir / "build/CMakeCache.txt").find("\nLAUNCHER_TOOLS:BOOL=ON"), std::string::npos)
      << "without the tests, no tools either";
  // The programs the suite built stand in for this configuration's own: the
  // folder they are installed to changes nothing in them.
  for (const char* program : {"launcher", "launcher-disc-search", "launcher-helper", kDiscCheckProgram})
    fs::copy_file(fs::path(kBuildDir) / program, fs::path(dir / "build") / program);
  const std::string system = dir / "system";
  test::RunResult install = test::runProgram({"cmake", "--install", dir / "build"}, {"DESTDIR=" + system}, 60);
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  const std::string folder = "usr/lib/games/varkona-zelthar/", doc = "usr/share/doc/varkona-zelthar/";
  std::set<std::string> expected = {
      "usr/games/varkona-zelthar", folder + "varkona-zelthar.sh", folder + "bin/launcher",
      folder + "bin/launcher-disc-search", folder + "bin/launcher-helper", folder + "bin/" + kDiscCheckProgram,
      folder + kIcon, folder + kTemplate, "usr/share/applications/varkona-zelthar.desktop",
      "usr/share/icons/hicolor/256x256/apps/varkona-zelthar.png", "usr/share/metainfo/varkona-zelthar.metainfo.xml",
      "usr/share/man/man6/varkona-zelthar.6.gz", doc + "LICENSE", doc + "NOTICE", doc + "copyright",
      doc + "QUICKSTART.txt", doc + "changelog.gz"};
  if (LAUNCHER_SDL_BUNDLED) expected.insert({doc + "SDL3-LICENSE.txt", doc + "SDL3-COPYRIGHT.txt"});
  if (kStbBuiltIn) expected.insert(doc + "stb_image-LICENSE.txt");
  for (const std::string& file : filesUnder(system))
    if (!file.starts_with(folder + "lib/")) expected.erase(file) ? void() : ADD_FAILURE() << "unexpected " << file;
  EXPECT_TRUE(expected.empty()) << "missing " << *expected.begin();

  // The command is a relative link to the starter script, which answers
  // through it as installed.
  EXPECT_EQ(fs::read_symlink(system + "/usr/games/varkona-zelthar"), "../lib/games/varkona-zelthar/varkona-zelthar.sh");
  test::RunResult version = test::runProgram({system + "/usr/games/varkona-zelthar", "--version"});
  EXPECT_EQ(version.out, "Varkona Zelthar launcher " LAUNCHER_VERSION "\n") << version.err;
  test::RunResult help = test::runProgram({system + "/usr/games/varkona-zelthar", "--help"}, {"HOME=" + dir.path});
  EXPECT_TRUE(help.out.starts_with("Usage: varkona-zelthar [GAME ARGUMENTS...]\n")) << help.out;

  // Debian's copyright file says the launcher's licence, whole.
  const std::string copyright = test::readFile(system + "/" + doc + "copyright");
  EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_NE(copyright.find("\nLicense: Expat\n MIT License\n .\n Copyright (c) "), std::string::npos) << copyright;
  test::RunResult page = test::runProgram({"gzip", "-dc", system + "/usr/share/man/man6/varkona-zelthar.6.gz"});
  EXPECT_EQ(page.out, test::readFile(dir / "build/dist/varkona-zelthar.6"));
  const std::string metainfo = test::readFile(system + "/usr/share/metainfo/varkona-zelthar.metainfo.xml");
  EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos) << metainfo;
  EXPECT_NE(metainfo.find(">https://example.org/shots?a=1&amp;b=2/game@2x.png</image>"), std::string::npos)
      << "the address, its & escaped, one slash before the name:\n" << metainfo;
}

// The launcher answers --help and --version on standard output with no
// display at all, before SDL starts: nothing opened, read or written.
TEST(Install, LauncherAnswersHelpAndVersionWithoutADisplay) {
  test::TempDir dir;
  test::makeDirs(dir / "runtime");
  struct Case {
    const char* option;
    std::string out;  // its start
  };
  const Case cases[] = {
      {"--version", "Varkona Zelthar launcher " LAUNCHER_VERSION "\n"},
      {"--help", "Usage: launcher [ROOT]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    test::RunResult r = test::runProgram(
        runIn(dir.path, {LAUNCHER_EXE, c.option}),
        {"-SDL_VIDEO_DRIVER", "-DISPLAY", "-WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + dir / "runtime"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    if (std::string(c.option) == "--version") {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(treeUnder(dir.path), (std::set<std::string>{"runtime/"})) << "nothing written";
  }
}

// The launcher's own archive, started as a player would start it after
// unpacking it, is no game: Build says this folder has no build script and
// is only the launcher's part of an installation.
TEST(Install, TheLaunchersOwnTreeSaysItIsOnlyAPartOnBuild) {
  test::TempDir dir;
  const std::string prefix = dir / "varkona-zelthar-launcher";
  installTo(prefix);
  test::LauncherOnDisplay player;
  ASSERT_TRUE(player.start({prefix + "/varkona-zelthar.sh"}, {"-SDL_VIDEO_DRIVER", "-VARKONA_ROOT", "-VARKONA_LAUNCHER"}))
      << player.child.err();
  // The Disc 2 ISO row is selected; Build Game is below it.
  ASSERT_TRUE(player.keys({"Down", "Return"}));
  EXPECT_TRUE(player.footerShows(
      "This folder has no build_game.sh: it is only the launcher's part of an installation", 30));
  EXPECT_FALSE(test::fileExists(prefix + "/private/build.log")) << "a build was started";
  ASSERT_TRUE(player.close());
  int status = -1;
  EXPECT_TRUE(player.ended(30, &status));
  EXPECT_EQ(status, 1);
}

// The options the starter acts on, the ones its --help shows and the ones its
// manual page states are the same, since --help and the page come from one
// table: an option planted in the table without its branch, or in a branch
// without its line in the table, tells them apart.
// The options ("--" and lower-case letters and dashes) that follow the first
// `before` of a line of `text` and are followed by `after`.
std::set<std::string> optionsIn(const std::string& text, const std::string& before, const std::string& after) {
  std::set<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(before);
    if (at == std::string::npos || line.compare(at + before.size(), 2, "--") != 0) continue;
    const size_t from = at + before.size();
    size_t end = line.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", from);
    if (end == std::string::npos) end = line.size();
    if (line.compare(end, after.size(), after) == 0) found.insert(line.substr(from, end - from));
  }
  return found;
}
struct StarterOptions {
  std::set<std::string> acted, helped;
};
StarterOptions starterOptions(const std::string& starter, const std::string& home) {
  test::RunResult help = test::runProgram({"sh", starter, "--help"}, {"HOME=" + home, "-XDG_DATA_HOME"});
  EXPECT_EQ(help.status, 0) << help.err;
  return {optionsIn(test::readFile(starter), "  ", ") "), optionsIn(help.out, "  ", " ")};
}

TEST(Starter, HelpAndManualPageStateEveryOptionItActsOn) {
  test::TempDir dir;
  const StarterOptions real = starterOptions(kStarter, dir.path);
  EXPECT_EQ(real.acted, (std::set<std::string>{"--install-desktop-entry", "--remove-desktop-entry", "--help", "--version"}));
  EXPECT_EQ(real.helped, real.acted);
  const std::string page = test::readFile(kBuildDir + "/dist/varkona-zelthar.6");
  std::string unescaped = page;
  for (size_t at; (at = unescaped.find("\\-")) != std::string::npos;) unescaped.replace(at, 2, "-");
  EXPECT_EQ(optionsIn(unescaped, ".B ", ""), real.acted) << page;

  // The players' quick start names only options the starter acts on.
  const std::set<std::string> quickStart =
      optionsIn(test::readFile(LAUNCHER_SOURCE_DIR "/dist/QUICKSTART.txt"), "varkona-zelthar.sh ", "");
  EXPECT_EQ(quickStart, (std::set<std::string>{"--install-desktop-entry", "--remove-desktop-entry", "--help"}));
  for (const std::string& option : quickStart) EXPECT_TRUE(real.acted.contains(option)) << option;

  const std::string script = test::readFile(kStarter);
  struct Planted {
    const char* what;
    std::string from, to;
  };
  const Planted planted[] = {
      {"a branch without its line in the table", "  --help) show_help ;;\n",
       "  --help) show_help ;;\n  --add-to-steam) show_help ;;\n"},
      {"a line in the table without its branch", "--help\tshow this help\n",
       "--help\tshow this help\n--add-to-steam\tput the game in Steam\n"},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    std::string copy = script;
    const size_t at = copy.find(p.from);
    ASSERT_NE(at, std::string::npos) << p.from;
    test::writeFile(dir / "starter.sh", copy.replace(at, p.from.size(), p.to), true);
    const StarterOptions options = starterOptions(dir / "starter.sh", dir.path);
    EXPECT_NE(options.helped, options.acted) << "the planted option went unnoticed";
  }
}

TEST(Starter, InstallsThePlayersDesktopEntryAndRemovesOnlyWhatItWrote) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  // Every byte a desktop entry must escape, and a link to reach it by.
  const std::string first = base + "/Zoë's \"Games\" $HOME `x` 100% back\\slash\ttab\rreturn";
  const std::string second = base + "/Other Games";
  installTo(second);
  // (CMake cannot install into a path with a backslash; a player can unpack there.)
  fs::copy(second, first, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  test::makeDirs(dir / "desktop");
  fs::create_symlink(first + "/varkona-zelthar.sh", dir / "desktop/Varkona");
  const std::string shippedIcon = test::readFile(LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.png");

  struct Where {
    const char* what;
    std::vector<std::string> env;
    std::string data;  // where the entry goes, under the test's folder
  };
  const Where places[] = {
      {"XDG_DATA_HOME", {"XDG_DATA_HOME=" + dir / "data", "HOME=" + dir / "home"}, "data"},
      {"no XDG_DATA_HOME", {"-XDG_DATA_HOME", "HOME=" + dir / "home"}, "home/.local/share"},
      {"an XDG_DATA_HOME with a tab", {"XDG_DATA_HOME=" + dir / "da\tta", "HOME=" + dir / "home"}, "da\tta"},
  };
  for (const Where& w : places) {
    SCOPED_TRACE(w.what);
    const std::string data = dir / w.data;
    const std::string apps = data + "/applications", icons = data + "/icons/hicolor/256x256/apps";
    // The player's own files beside it are never touched.
    test::writeFile(apps + "/other.desktop", "mine");
    test::writeFile(icons + "/other.png", "mine");

    test::RunResult r = test::runProgram({dir / "desktop/Varkona", "--install-desktop-entry"}, w.env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string entry = apps + "/varkona-zelthar.desktop";
    test::RunResult validate = test::runProgram({"desktop-file-validate", entry});
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "") << "no hints or warnings either";
    std::string text = test::readFile(entry);
    EXPECT_EQ(execProgram(entryValue(text, "Exec")), first + "/varkona-zelthar.sh") << text;
    EXPECT_EQ(entryValue(text, "Path"), first) << text;
    EXPECT_EQ(entryValue(text, "Icon"), icons + "/varkona-zelthar.png") << text;
    EXPECT_EQ(test::readFile(icons + "/varkona-zelthar.png"), shippedIcon);

    // Installed again, from another folder: replaced, not doubled.
    r = test::runProgram({second + "/varkona-zelthar.sh", "--install-desktop-entry"}, w.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesUnder(apps), (std::set<std::string>{"other.desktop", "varkona-zelthar.desktop"}));
    EXPECT_EQ(filesUnder(icons), (std::set<std::string>{"other.png", "varkona-zelthar.png"}));
    EXPECT_EQ(execProgram(entryValue(test::readFile(entry), "Exec")), second + "/varkona-zelthar.sh");

    r = test::runProgram({dir / "desktop/Varkona", "--remove-desktop-entry"}, w.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesUnder(apps), (std::set<std::string>{"other.desktop"}));
    EXPECT_EQ(filesUnder(icons), (std::set<std::string>{"other.png"}));
    EXPECT_EQ(test::readFile(apps + "/other.desktop"), "mine");

    // An entry and an icon by the same names that it did not write stay.
    test::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
    test::writeFile(icons + "/varkona-zelthar.png", "my own picture");
    r = test::runProgram({dir / "desktop/Varkona", "--remove-desktop-entry"}, w.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(entry), "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
    EXPECT_EQ(test::readFile(icons + "/varkona-zelthar.png"), "my own picture");
  }
  EXPECT_FALSE(fs::exists(first + "/private")) << "installing an entry does not start the launcher";
}

// The folders that writing the entry made go with it, when they are empty by
// then; one that was there before, or that holds anything else, stays.
TEST(Starter, RemovingTheEntryRemovesTheFoldersInstallingItMade) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  const std::string folder = base + "/Games";
  installTo(folder);
  struct Case {
    const char* what;
    std::vector<std::string> before;  // there before the entry is installed ("/" at the end: a folder)
    std::vector<std::string> added;   // files of others, added while it is installed
    bool twice;                       // installed a second time before it is removed
    std::set<std::string> left;       // what is left under the folder that holds the data folder
  };
  const Case cases[] = {
      {"a data folder that was not there", {}, {}, false, {}},
      {"installed twice", {}, {}, true, {}},
      {"an empty applications folder that was there", {"share/applications/"}, {}, false,
       {"share/", "share/applications/"}},
      {"another program's entry", {}, {"share/applications/other.desktop"}, false,
       {"share/", "share/applications/", "share/applications/other.desktop"}},
      {"an icon of another size", {}, {"share/icons/hicolor/48x48/apps/other.png"}, false,
       {"share/", "share/icons/", "share/icons/hicolor/", "share/icons/hicolor/48x48/",
        "share/icons/hicolor/48x48/apps/", "share/icons/hicolor/48x48/apps/other.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string top = base + "/new";
    fs::remove_all(top);
    for (const std::string& path : c.before) {
      if (path.ends_with("/")) test::makeDirs(top + "/" + path);
      else test::writeFile(top + "/" + path, "theirs");
    }
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + top + "/share"};
    for (int round = 0; round < (c.twice ? 2 : 1); ++round) {
      test::RunResult r = test::runProgram({folder + "/varkona-zelthar.sh", "--install-desktop-entry"}, env);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_TRUE(test::fileExists(top + "/share/applications/varkona-zelthar.desktop"));
    for (const std::string& path : c.added) test::writeFile(top + "/" + path, "theirs");
    test::RunResult r = test::runProgram({folder + "/varkona-zelthar.sh", "--remove-desktop-entry"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(treeUnder(top), c.left);
  }
}

// A path that a desktop entry cannot hold is refused before anything is
// written: a line break would end the key's line and let the rest add keys
// of its own (a second Exec=), another control character has no escape, and
// the entry must be UTF-8.
TEST(Starter, RefusesAPathThatWouldBreakTheDesktopEntry) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  installTo(base + "/Games");
  const std::string injected = "\nExec=/bin/echo INJECTED\nX=";
  struct Case {
    const char* what;
    std::string folder;            // the installation's folder under the test's
    std::vector<std::string> env;
    std::string named;             // in the message
  };
  const std::string home = "HOME=" + base + "/home";
  const Case cases[] = {
      {"XDG_DATA_HOME with a line break", "Games", {"XDG_DATA_HOME=" + base + "/data" + injected, home}, "XDG_DATA_HOME"},
      {"HOME with a line break", "Games", {"-XDG_DATA_HOME", home + injected}, "HOME"},
      {"XDG_DATA_HOME not UTF-8", "Games", {"XDG_DATA_HOME=" + base + "/data\xff", home}, "XDG_DATA_HOME"},
      {"an installation folder with a line break", "Games\nExec=echo INJECTED", {"-XDG_DATA_HOME", home}, "installation"},
      {"an installation folder with a control character", "Games\x1b[2J", {"-XDG_DATA_HOME", home}, "installation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = base + "/" + c.folder;
    if (!fs::exists(folder)) fs::copy(base + "/Games", folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    test::RunResult r = test::runProgram({folder + "/varkona-zelthar.sh", "--install-desktop-entry"}, c.env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with("varkona-zelthar: ")) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(base)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Games", c.folder})) << "nothing written";
    for (const std::string& name : names)
      if (name != "Games") fs::remove_all(base + "/" + name);
  }
}

// What the starter cannot use is refused with one clear line before anything
// is written or started: a relative HOME or XDG_DATA_HOME (which would put the
// player's files under whatever folder it runs in), a folder whose name ends
// in a line break (which the shell would read as the folder without it), and
// an installation on a file system mounted noexec (whose launcher is there,
// but cannot run).
TEST(Starter, RefusesWhatItCannotUseWithOneClearLine) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  const std::string home = "HOME=" + base + "/home";
  struct Case {
    const char* what;
    std::string folder;            // the installation's folder under the test's
    std::string mount;             // its mount options, if any
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string named;             // in the message
  };
  const Case cases[] = {
      {"a relative XDG_DATA_HOME, installing the entry", "Games", "", {"--install-desktop-entry"},
       {"XDG_DATA_HOME=data", home}, "XDG_DATA_HOME is not an absolute path (data)"},
      {"a relative HOME, installing the entry", "Games", "", {"--install-desktop-entry"},
       {"-XDG_DATA_HOME", "HOME=home"}, "HOME is not an absolute path (home)"},
      {"a relative HOME, an installation the player cannot write", "Games", "ro", {},
       {"-XDG_DATA_HOME", "HOME=home"}, "HOME is not an absolute path (home)"},
      {"a folder whose name ends in a line break", "Games\n", "", {}, {home}, "ends in a line break"},
      {"an installation mounted noexec", "Games", "noexec", {}, {home}, "mounted noexec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = base + "/" + c.folder;
    installTo(folder);
    test::writeFile(folder + "/bin/launcher", "#!/bin/sh\ntouch \"$(dirname \"$0\")/seen\"\n", true);
    // Where a relative path would lead, and where the folder without its
    // line break would be.
    test::makeDirs(base + "/cwd");
    installTo(base + "/Games");
    // Run as `sh starter`: a starter on a noexec mount cannot be run itself.
    std::vector<std::string> argv = {"sh", folder + "/varkona-zelthar.sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv = runIn(base + "/cwd", argv);
    if (!c.mount.empty()) argv = mountedWith(c.mount, folder, argv);
    std::vector<std::string> env = c.env;
    env.insert(env.end(), {"-VARKONA_ROOT", "-VARKONA_LAUNCHER"});
    const std::set<std::string> before = treeUnder(base);
    test::RunResult r = test::runProgram(argv, env);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("varkona-zelthar: ")) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_EQ(treeUnder(base), before) << "nothing written, no launcher started";
    fs::remove_all(folder);
    fs::remove_all(base + "/Games");
  }
}

// A link planted at a name the starter writes to leads nowhere it writes: the
// temporary names of the entry and the icon are removed first and made anew,
// and the window icon put in private/ never goes through a link. Paths are
// printed as they are, a backslash in them included.
TEST(Starter, NeverWritesThroughALinkAtANameItWrites) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  const std::string folder = base + "/Games";
  installTo(folder);
  test::writeFile(folder + "/bin/launcher", "#!/bin/sh\nexit 1\n", true);
  const std::string data = base + "/da\\bta";  // \b, which echo would turn into a backspace
  const std::string apps = data + "/applications", icons = data + "/icons/hicolor/256x256/apps";
  const std::string outside = base + "/outside";
  struct Planted {
    std::string at;      // the name the starter writes
    std::string target;  // where the link leads, outside the player's folders
    bool exists;         // a file of the player's there (else a link to nothing)
  };
  const Planted planted[] = {
      {apps + "/varkona-zelthar.desktop.tmp", outside + "/entry", true},
      {icons + "/varkona-zelthar.png.tmp", outside + "/icon", true},
      {folder + "/private/launcher-icon.png", outside + "/window-icon", false},
  };
  for (const Planted& p : planted) {
    test::makeDirs(fs::path(p.at).parent_path().string());
    if (p.exists) {
      test::writeFile(p.target, "the player's own");
      fs::permissions(p.target, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_symlink(p.target, p.at);
  }

  const std::vector<std::string> env = {"XDG_DATA_HOME=" + data, "-VARKONA_ROOT", "-VARKONA_LAUNCHER"};
  test::RunResult r = test::runProgram({folder + "/varkona-zelthar.sh", "--install-desktop-entry"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "varkona-zelthar: installed " + apps + "/varkona-zelthar.desktop\n");
  EXPECT_EQ(execProgram(entryValue(test::readFile(apps + "/varkona-zelthar.desktop"), "Exec")),
            folder + "/varkona-zelthar.sh");
  EXPECT_EQ(test::readFile(icons + "/varkona-zelthar.png"), test::readFile(LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.png"));
  r = test::runProgram({folder + "/varkona-zelthar.sh"}, env);
  EXPECT_EQ(r.status, 1) << r.err;

  for (const Planted& p : planted) {
    SCOPED_TRACE(p.at);
    EXPECT_EQ(fs::exists(p.target), p.exists);
    if (!p.exists) continue;
    EXPECT_EQ(test::readFile(p.target), "the player's own");
    EXPECT_EQ(fs::status(p.target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(treeUnder(outside), (std::set<std::string>{"entry", "icon"}));
}

// Installed where the player cannot write (a read-only bind mount in a mount
// namespace of its own), started through a link to the starter script: the
// settings and the demo build live in the player's own root.
TEST(Starter, ReadOnlyInstallationKeepsThePlayersSettingsAndBuilds) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  const std::string folder = base + "/opt/Varkona Zelthar";
  installTo(folder);
  test::copyDemoRoot(folder);
  const std::string disc = base + "/Disc 2.iso";
  test::makeDemoDisc(disc);
  test::makeDirs(dir / "desktop");
  fs::create_symlink(folder + "/varkona-zelthar.sh", dir / "desktop/Varkona");
  const std::string own = base + "/data/varkona-zelthar";
  // A build of a failed run, in its own session, goes with the test.
  struct Reaper {
    const std::string& folder;
    ~Reaper() {
      for (pid_t pid : test::processesMentioning(folder)) kill(pid, SIGKILL);
    }
  } reaper{base};

  test::LauncherOnDisplay starter;
  auto start = [&] {
    return starter.start(
        readOnly(folder, {dir / "desktop/Varkona"}),
        {"-SDL_VIDEO_DRIVER", "-LD_LIBRARY_PATH", "-VARKONA_ROOT", "-VARKONA_LAUNCHER",
         "XDG_DATA_HOME=" + base + "/data", "XDG_RUNTIME_DIR=" + base, "DEMO_BUILD_SECONDS=1"});
  };

  // First start: Output turned to 5.1 on the Audio page, then quit.
  ASSERT_TRUE(start()) << starter.child.err();
  // The window carries the identity the desktop entry names.
  test::RunResult wmClass = test::runProgram({"xprop", "-id", starter.window, "WM_CLASS"}, {"DISPLAY=" + starter.x.display});
  const std::string wanted = entryValue(test::readFile(folder + "/" + kTemplate), "StartupWMClass");
  EXPECT_TRUE(wmClass.out.ends_with(", \"" + wanted + "\"\n")) << wmClass.out << " vs " << wanted;
  EXPECT_TRUE(starter.keys({"e", "e", "Right"}, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(starter.keys({"Escape", "Escape"}, 100));
  // Read before the end: a start-up check still running is killed at exit,
  // and a python3 that is a shell shim (pyenv's) may complain then.
  const std::string firstErr = starter.child.err();
  int status = -1;
  EXPECT_TRUE(starter.ended(60, &status));
  EXPECT_EQ(status, 1) << starter.child.err();
  EXPECT_EQ(firstErr, "") << "no complaint about the folder";
  std::string settings = test::readFile(own + "/private/launcher.json");
  EXPECT_NE(settings.find("\"surround\": true"), std::string::npos) << settings;
  EXPECT_FALSE(fs::exists(folder + "/private")) << "the installation stays untouched";
  EXPECT_TRUE(fs::exists(own + "/private/launcher-icon.png"));

  // Second start, with the disc named in the player's settings: the demo
  // build runs in the player's root, and Play starts the game built there.
  ASSERT_TRUE(settings.starts_with("{\n"));
  test::writeFile(own + "/private/launcher.json", "{\n  \"game_source\": \"" + disc + "\"," + settings.substr(1));
  ASSERT_TRUE(start()) << starter.child.err();
  EXPECT_TRUE(starter.keys({"Down", "Return"}, 100));
  const std::string runner = own + "/build/recomp-program/recomp_program_runner";
  EXPECT_TRUE(test::waitUntil([&] { return test::lastLine(test::readFile(own + "/private/build.log")) == "Build complete"; }, 90))
      << test::readFile(own + "/private/build.log");
  bool handedOver = test::waitUntil([&] {
    starter.keys({"F5"});
    return starter.ended(2, &status);
  }, 90);
  ASSERT_TRUE(handedOver) << starter.child.err();
  const std::string out = starter.child.out(), err = starter.child.err();
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(out.find("built from: Disc 2.iso"), std::string::npos) << out << err;
  EXPECT_TRUE(test::fileExists(runner));
  EXPECT_FALSE(fs::exists(folder + "/build")) << "nothing was built into the installation";
  settings = test::readFile(own + "/private/launcher.json");
  EXPECT_NE(settings.find("\"surround\": true"), std::string::npos) << "kept across the two starts: " << settings;
  EXPECT_TRUE(fs::is_symlink(own + "/build_game.sh")) << "the installation's scripts are linked, not copied";

  // The demo's update, run through the linked tools/ as the launcher runs
  // it, keeps its version in the player's private/ too.
  test::RunResult update = test::runProgram(readOnly(folder, {"python3", own + "/tools/update.py", "install"}),
                                            {"DEMO_UPDATE_SECONDS=0.1"}, 60);
  EXPECT_EQ(update.status, 0) << update.out << update.err;
  EXPECT_EQ(test::lastLine(update.out), "1.4.0");
  EXPECT_EQ(test::readFile(own + "/private/demo-version"), "1.4.0\n");
}

// The links of a player's root, by name, with where they lead.
std::map<std::string, std::string> linksIn(const std::string& own) {
  std::map<std::string, std::string> links;
  for (const fs::directory_entry& e : fs::directory_iterator(own))
    if (e.is_symlink()) links[e.path().filename().string()] = fs::read_symlink(e.path()).string();
  return links;
}

// A release installed where the player cannot write, then the next one in a
// folder of its own, then the old folder deleted: the player's root links
// only what the installation started has, and keeps the settings, the build
// and the player's own files.
TEST(Starter, PlayersRootFollowsTheInstallationStarted) {
  test::TempDir dir;
  const std::string base = fs::canonical(dir.path).string();
  const std::string own = base + "/data/varkona-zelthar";
  // Each release's launcher shows the settings and the build it finds, then
  // changes the settings (and builds, the first time).
  auto release = [&](const std::string& version, const std::vector<std::string>& scripts) {
    const std::string folder = base + "/opt/varkona-zelthar-" + version;
    makeFakeInstallation(folder, false);
    test::writeFile(folder + "/bin/launcher",
                    "#!/bin/sh\n"
                    "cat \"$1/private/launcher.json\" \"$1/build/game\" 2>/dev/null\n"
                    "echo \"settings of $(cat \"$1/VERSION\")\" > \"$1/private/launcher.json\"\n"
                    "[ -e \"$1/build/game\" ] || echo \"built under $(cat \"$1/VERSION\")\" > \"$1/build/game\"\n"
                    "exit 1\n",
                    true);
    test::writeFile(folder + "/VERSION", version);
    test::writeFile(folder + "/tools/update.py", "");
    for (const std::string& script : scripts) test::writeFile(folder + "/" + script, "#!/bin/sh\n", true);
    return folder;
  };
  auto start = [&](const std::string& folder, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {folder + "/varkona-zelthar.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(readOnly(folder, argv),
                            {"XDG_DATA_HOME=" + base + "/data", "-VARKONA_ROOT", "-VARKONA_LAUNCHER"});
  };
  // Every link leads to the entry by its name in `folder`.
  auto linkedTo = [&](const std::string& folder, std::set<std::string> names) {
    std::map<std::string, std::string> links;
    for (const std::string& name : names) links[name] = folder + "/" + name;
    return links;
  };
  const std::string v130 = release("1.3.0", {"build_game.sh", "build_steamdeck.sh", "old_tool.sh"});

  test::RunResult r = start(v130);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "") << "a first start";
  EXPECT_EQ(r.err, "");
  const std::set<std::string> common = {"VERSION", "bin", "build_steamdeck.sh", "share", "tools", "varkona-zelthar.sh"};
  std::set<std::string> names = common;
  names.insert({"build_game.sh", "old_tool.sh"});
  EXPECT_EQ(linksIn(own), linkedTo(v130, names));

  // The player's own build script in place of the link, a link of the
  // player's own, and the player's own absolute link to a patched script of
  // the same name.
  fs::remove(own + "/build_game.sh");
  test::writeFile(own + "/build_game.sh", "my own build", true);
  test::writeFile(base + "/notes.txt", "notes");
  fs::create_symlink(base + "/notes.txt", own + "/my notes");
  const std::string patched = base + "/patched/build_steamdeck.sh";
  test::writeFile(patched, "#!/bin/sh\n", true);
  fs::remove(own + "/build_steamdeck.sh");
  fs::create_symlink(patched, own + "/build_steamdeck.sh");

  // 1.4.0, in a folder of its own, without old_tool.sh; 1.3.0 still there.
  const std::string v140 = release("1.4.0", {"build_game.sh", "build_steamdeck.sh"});
  r = start(v140);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "settings of 1.3.0\nbuilt under 1.3.0\n") << "the settings and the build are kept";
  EXPECT_TRUE(r.err.starts_with("varkona-zelthar: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find(own + "/build_game.sh"), std::string::npos) << "the player's own file is named: " << r.err;
  EXPECT_NE(r.err.find(own + "/build_steamdeck.sh"), std::string::npos) << "and the player's own link: " << r.err;
  std::map<std::string, std::string> links = linkedTo(v140, common);
  links["my notes"] = base + "/notes.txt";
  links["build_steamdeck.sh"] = patched;
  EXPECT_EQ(linksIn(own), links) << "nothing leads into 1.3.0";
  EXPECT_EQ(test::readFile(own + "/build_game.sh"), "my own build");

  // 1.3.0 deleted, and 1.4.0 updated in place without build_steamdeck.sh.
  fs::remove_all(v130);
  fs::remove(v140 + "/build_steamdeck.sh");
  r = start(v140);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "settings of 1.4.0\nbuilt under 1.3.0\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(linksIn(own), links) << "the player's own link stays when the installation has no such file";
  for (const auto& [name, target] : linksIn(own)) EXPECT_TRUE(fs::exists(own + "/" + name)) << name << " dangles";
  EXPECT_EQ(test::readFile(own + "/build_game.sh"), "my own build");

  // --help tells the player where the settings of this installation are.
  r = start(v140, {"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(own + "/private/launcher.json"), std::string::npos) << r.out;
}

// A port's archive from a ROOT that holds what a release must never carry,
// or with options that would put a wrong version or address into it: one
// clear line and status 1, before anything is built or written.
TEST(Release, PortArchiveRefusesWhatItMustNeverCarryBeforeBuilding) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> plant;
    std::vector<std::string> options;
    std::string said;  // in the one line on standard error
  };
  auto none = [](const std::string&) {};
  const Case cases[] = {
      {"a disc image", [](const std::string& r) { test::writeFile(r + "/Disc 2.ISO", "XBOXDVD"); }, {},
       "holds the disc image Disc 2.ISO, which a release never carries"},
      {"a link to a file outside", [](const std::string& r) { fs::create_symlink("/etc/passwd", r + "/tools/pw"); }, {},
       "has tools/pw, a link to /etc/passwd outside it"},
      {"a relative link out", [](const std::string& r) { fs::create_symlink("../../..", r + "/up"); }, {},
       "has up, a link out of it (to ../../..)"},
      {"a name with a control character", [](const std::string& r) { test::writeFile(r + "/a\x1b[2Jb", ""); }, {},
       "a name with a control character, which a release never carries: a?[2Jb"},
      {"no VERSION", [](const std::string& r) { fs::remove(r + "/VERSION"); }, {},
       "has no VERSION, which marks a release installation"},
      {"a VERSION that is no version", [](const std::string& r) { test::writeFile(r + "/VERSION", "1.4.0 beta\n"); }, {},
       "/VERSION is not a version (a digit, then digits, letters and . + ~ -): 1.4.0 beta"},
      {"a --version with a quote", none, {"--version", "2.0\"x"}, "--version is not a version"},
      {"a day that is not one", none, {"--date", "2027-13-45"}, "--date is not a day as YYYY-MM-DD: 2027-13-45"},
      {"a home page that closes the XML", none, {"--homepage", "https://port.example/\"><x>"},
       "--homepage is not a web address"},
      {"a community address with a space", none, {"--community", "https://chat.example/a b"},
       "--community is not a web address"},
      {"a home page that is no web address", none, {"--homepage", "javascript:alert(1)"}, "--homepage is not a web address"},
      {"a name with a line break", none, {"--name", "varkona\nzelthar"}, "--name has a control character: varkona?zelthar"},
      {"a name that is not UTF-8", none, {"--name", "varkona-\xff"}, "--name is not UTF-8"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string root = dir / ("port" + std::to_string(i)), temporary = dir / ("tmp" + std::to_string(i));
    test::copyDemoRoot(root);
    test::makeDirs(temporary);
    c.plant(root);
    std::vector<std::string> argv = {LAUNCHER_SOURCE_DIR "/scripts/release.sh", "--with", root};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    test::RunResult r = test::runProgram(argv, {"TMPDIR=" + temporary}, 60);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("release: ")) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_EQ(r.out.find("build:"), std::string::npos) << "nothing was built: " << r.out;
    EXPECT_TRUE(fs::is_empty(temporary)) << "nothing left behind";
  }
}

}  // namespace
