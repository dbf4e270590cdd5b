// The starter script and the installed layout: the starter runs the launcher
// on the folder it lives in and, only on exit status 0, the built game in its
// place, answers --help and --version, installs and removes the player's
// desktop entry (and refuses a path the entry cannot hold), and runs a folder
// the player cannot write through a root of the player's own that follows
// the installation started; `cmake --install` lays out the release archive's
// tree, whose launcher finds only its bundled SDL3 and the system's C and C++
// runtimes, with the licence texts of what it bundles and the AppStream
// metainfo, and scripts/check-release.sh fails a tree that lacks them or
// breaks them.
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
const std::string kStarter = LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh";
const std::string kIcon = "share/icons/hicolor/256x256/apps/varkona-zelthar.png";
const std::string kTemplate = "share/applications/varkona-zelthar.desktop.in";
const std::string kMetainfo = "share/metainfo/varkona-zelthar.metainfo.xml";
const std::string kDocs = "share/doc/varkona-zelthar";
// stb_image is built into the launcher where SDL cannot decode PNG itself.
constexpr bool kStbBuiltIn = !SDL_VERSION_ATLEAST(3, 4, 0);

// `argv` run where `folder` cannot be written, as an installation under /opt
// is for a player: in a mount namespace of its own, with the folder bound
// read-only onto itself (as root, -w is true of any folder otherwise).
std::vector<std::string> readOnly(const std::string& folder, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                             "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
                             "sh", folder});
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

  std::set<std::string> expected = {"varkona-zelthar.sh", "bin/launcher", "bin/launcher-helper",
                                    kIcon, kTemplate, kMetainfo, kDocs + "/NOTICE"};
  if (LAUNCHER_SDL_BUNDLED) expected.insert(kDocs + "/SDL3-LICENSE.txt");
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

  // The licence texts of what it bundles, and a notice naming each bundled
  // library on a line of its own.
  const std::string notice = test::readFile(prefix + "/" + kDocs + "/NOTICE");
  for (const std::string& library : libraries) {
    if (fs::is_symlink(prefix + "/" + library)) continue;
    EXPECT_NE(notice.find("\n" + library + "\n"), std::string::npos) << library << " is not in\n" << notice;
  }
  if (LAUNCHER_SDL_BUNDLED) {
    const std::string text = test::readFile(prefix + "/" + kDocs + "/SDL3-LICENSE.txt");
    EXPECT_EQ(text, test::readFile(cacheValue("LAUNCHER_SDL_LICENSE")));
    EXPECT_NE(text.find("Sam Lantinga"), std::string::npos) << text;
    EXPECT_NE(notice.find("under the zlib licence: SDL3-LICENSE.txt"), std::string::npos) << notice;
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

// What a distribution looks for in the tree, each broken in a copy of it:
// the check names the fault and fails.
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
  };
  if (LAUNCHER_SDL_BUNDLED)
    cases.push_back({"the bundled SDL3 without its licence text",
                     [](const std::string& t) { fs::remove(t + "/" + kDocs + "/SDL3-LICENSE.txt"); },
                     "is bundled without its licence text (SDL3-LICENSE.txt under share/doc/varkona-zelthar/"});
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

// For a packager: the installation folder under /opt, and the entry, icon and
// metainfo in the prefix's share/, for the whole system.
TEST(Install, SystemWideEntryPointsIntoTheFolderUnderOpt) {
  test::TempDir dir;
  const std::string folder = "/opt/Varkona \"Zelthar\" $HOME 100%\tTab";
  test::RunResult configure = test::runProgram(
      {"cmake", "-S", LAUNCHER_SOURCE_DIR, "-B", dir / "build", "-DLAUNCHER_TESTS=OFF",
       "-DLAUNCHER_INSTALL_ROOT=" + folder, "-DSDL3_DIR=" + cacheValue("SDL3_DIR")}, {}, 120);
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  test::RunResult install = test::runProgram(
      {"cmake", "--install", dir / "build", "--component", "desktop", "--prefix", "/usr/local"},
      {"DESTDIR=" + dir / "stage"}, 60);
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  const std::string share = dir / "stage/usr/local/share";
  EXPECT_EQ(filesUnder(share), (std::set<std::string>{"applications/varkona-zelthar.desktop",
                                                      "icons/hicolor/256x256/apps/varkona-zelthar.png",
                                                      "metainfo/varkona-zelthar.metainfo.xml"}));
  const std::string entry = share + "/applications/varkona-zelthar.desktop";
  test::RunResult validate = test::runProgram({"desktop-file-validate", entry});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "") << "no hints or warnings either";
  std::string text = test::readFile(entry);
  EXPECT_EQ(execProgram(entryValue(text, "Exec")), folder + "/varkona-zelthar.sh") << text;
  EXPECT_EQ(entryValue(text, "Path"), folder) << text;
  EXPECT_EQ(entryValue(text, "Icon"), "/usr/local/share/icons/hicolor/256x256/apps/varkona-zelthar.png") << text;
}

// The whole system-wide install, as a distribution's package lays it out:
// the folder under /opt with its licence texts and metainfo, and the
// metainfo in the prefix too.
TEST(Install, SystemWideInstallCarriesTheLicencesAndTheMetainfo) {
  test::TempDir dir;
  const std::string folder = "/opt/varkona-zelthar";
  test::RunResult configure = test::runProgram(
      {"cmake", "-S", LAUNCHER_SOURCE_DIR, "-B", dir / "build", "-DLAUNCHER_TESTS=OFF",
       "-DLAUNCHER_INSTALL_ROOT=" + folder, "-DSDL3_DIR=" + cacheValue("SDL3_DIR"),
       "-DLAUNCHER_SCREENSHOT_URL=https://example.org/shots?a=1&b=2/"}, {}, 120);
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  // The programs the suite built stand in for this configuration's own: the
  // folder they are installed to changes nothing in them.
  for (const char* program : {"launcher", "launcher-helper"})
    fs::copy_file(fs::path(kBuildDir) / program, fs::path(dir / "build") / program);
  test::RunResult install =
      test::runProgram({"cmake", "--install", dir / "build", "--prefix", "/usr"}, {"DESTDIR=" + dir / "system"}, 60);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string tree = dir / ("system" + folder);
  test::RunResult checked = checkRelease(tree);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find(kMetainfo + ": valid"), std::string::npos) << checked.out;
  EXPECT_EQ(fs::exists(tree + "/" + kDocs + "/SDL3-LICENSE.txt"), LAUNCHER_SDL_BUNDLED);
  EXPECT_EQ(fs::exists(tree + "/" + kDocs + "/stb_image-LICENSE.txt"), kStbBuiltIn);
  EXPECT_EQ(test::readFile(dir / "system/usr/share/metainfo/varkona-zelthar.metainfo.xml"),
            test::readFile(tree + "/" + kMetainfo))
      << "the same metainfo in the prefix as in the folder";
  EXPECT_TRUE(fs::exists(dir / "system/usr/share/applications/varkona-zelthar.desktop"));
  const std::string metainfo = test::readFile(tree + "/" + kMetainfo);
  EXPECT_NE(metainfo.find(">https://example.org/shots?a=1&amp;b=2/game@2x.png</image>"), std::string::npos)
      << "the address, its & escaped, one slash before the name:\n" << metainfo;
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
      {"a relative XDG_DATA_HOME", {"XDG_DATA_HOME=data", "HOME=" + dir / "home2"}, "home2/.local/share"},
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
  test::writeFile(disc, "stand-in disc");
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

  // The player's own build script in place of the link, and a link of the
  // player's own.
  fs::remove(own + "/build_game.sh");
  test::writeFile(own + "/build_game.sh", "my own build", true);
  test::writeFile(base + "/notes.txt", "notes");
  fs::create_symlink(base + "/notes.txt", own + "/my notes");

  // 1.4.0, in a folder of its own, without old_tool.sh; 1.3.0 still there.
  const std::string v140 = release("1.4.0", {"build_game.sh", "build_steamdeck.sh"});
  r = start(v140);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "settings of 1.3.0\nbuilt under 1.3.0\n") << "the settings and the build are kept";
  EXPECT_TRUE(r.err.starts_with("varkona-zelthar: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(own + "/build_game.sh"), std::string::npos) << "the player's own file is named: " << r.err;
  std::map<std::string, std::string> links = linkedTo(v140, common);
  links["my notes"] = base + "/notes.txt";
  EXPECT_EQ(linksIn(own), links) << "nothing leads into 1.3.0";
  EXPECT_EQ(test::readFile(own + "/build_game.sh"), "my own build");

  // 1.3.0 deleted, and 1.4.0 updated in place without build_steamdeck.sh.
  fs::remove_all(v130);
  fs::remove(v140 + "/build_steamdeck.sh");
  r = start(v140);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "settings of 1.4.0\nbuilt under 1.3.0\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  links.erase("build_steamdeck.sh");
  EXPECT_EQ(linksIn(own), links);
  for (const auto& [name, target] : linksIn(own)) EXPECT_TRUE(fs::exists(own + "/" + name)) << name << " dangles";
  EXPECT_EQ(test::readFile(own + "/build_game.sh"), "my own build");

  // --help tells the player where the settings of this installation are.
  r = start(v140, {"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(own + "/private/launcher.json"), std::string::npos) << r.out;
}

}  // namespace
