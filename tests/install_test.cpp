// The starter script and the installed layout: the starter runs the launcher
// on the folder it lives in and, only on exit status 0, the built game in its
// place; `cmake --install` lays out the launcher's part of an installation,
// with a desktop entry that passes desktop-file-validate and a launcher that
// finds its SDL3 without help.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
const std::string kStarter = LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.sh";

// An installation whose launcher is a script: it records its argument and its
// folder, and exits with the status in the file `status` beside it.
void makeFakeInstallation(const std::string& root, bool withRunner) {
  test::writeFile(root + "/varkona-zelthar.sh", test::readFile(kStarter), true);
  test::writeFile(root + "/varkona-zelthar.png", "icon");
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
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

TEST(Install, LaysOutTheLaunchersPartOfAnInstallation) {
  test::TempDir dir;
  const std::string prefix = dir / "Games/Varkona Zelthar";
  const std::string buildDir = fs::path(LAUNCHER_EXE).parent_path().string();
  test::RunResult install = test::runProgram({"cmake", "--install", buildDir, "--prefix", prefix}, {}, 120);
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  EXPECT_EQ(filesUnder(prefix), (std::set<std::string>{"bin/launcher", "varkona-zelthar.sh", "varkona-zelthar.png",
                                                         "varkona-zelthar.desktop"}));
  EXPECT_EQ(access((prefix + "/varkona-zelthar.sh").c_str(), X_OK), 0);
  EXPECT_EQ(test::readFile(prefix + "/varkona-zelthar.png"), test::readFile(LAUNCHER_SOURCE_DIR "/dist/varkona-zelthar.png"));

  const std::string entry = prefix + "/varkona-zelthar.desktop";
  test::RunResult validate = test::runProgram({"desktop-file-validate", entry});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "") << "no hints or warnings either";
  std::string text = test::readFile(entry);
  EXPECT_NE(text.find("\nExec=\"" + prefix + "/varkona-zelthar.sh\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + prefix + "/varkona-zelthar.png\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + prefix + "\n"), std::string::npos) << text;

  // The installed launcher starts on its own: its SDL3 is found without
  // LD_LIBRARY_PATH. It is stopped like a desktop session would stop it.
  const std::string root = dir / "root";
  test::makeDirs(root + "/private");
  test::RunResult run =
      test::runAndStopLauncher(root, {"-LD_LIBRARY_PATH", "SDL_VIDEO_DRIVER=offscreen"}, prefix + "/bin/launcher");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.find("error while loading shared libraries"), std::string::npos) << run.err;
  EXPECT_TRUE(test::fileExists(root + "/private/launcher.json")) << "a quit writes the settings";
}

}  // namespace
