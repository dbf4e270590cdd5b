// Saves that are cut short: a process killed with SIGKILL at random moments
// while it saves over and over, and a full disk or a rename that cannot
// happen (a tmpfs and a bind mount in a private mount namespace), in-process
// and through the real launcher. Whatever happens, the settings file is the
// old one or the new one, whole, and no temporary file is left to trip up a
// later save; the launcher says it could not write and ends with 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "settings/settings_file.h"
#include "tests/support.h"

namespace {

// Two records that give files of the same keys, so either save can follow the other.
Settings firstRecord() {
  Settings s;
  s.height = 1080;
  s.game_source = "/media/discs/disc2.iso";
  return s;
}

Settings secondRecord() {
  Settings s;
  s.height = 2160;
  s.fps = 240;
  s.screen = "3440:1440";
  s.hitVoiceVolume = "loud";
  s.game_source = "/home/player/Spiele/Varkona \"Disc 2\".xiso";
  return s;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveCrash, KilledMidSaveLeavesTheOldOrTheNewFile) {
  test::TempDir root;
  const std::string path = root / "private/launcher.json";
  const std::string temporary = path + ".tmp";
  test::writeFile(path, "{\"launcherTheme\": \"dusk\", \"mods\": {\"list\": [1, 2]}, \"fps\": 120}\n");
  const Settings records[2] = {firstRecord(), secondRecord()};

  // The two contents a save can leave, and how long one save takes here.
  std::string contents[2];
  const auto before = std::chrono::steady_clock::now();
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(saveSettings(path, records[round % 2]));
    const std::string content = test::readFile(path);
    if (round >= 2) {
      ASSERT_EQ(content, contents[round % 2]);
    }
    contents[round % 2] = content;
  }
  ASSERT_NE(contents[0], contents[1]);
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - before) / 4;
  // Kill moments spread over a few saves, so that every phase of one is hit.
  const int64_t spread = std::clamp<int64_t>(saveTime.count() * 6, 300, 30000);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int64_t> moment(0, spread);
  const auto started = std::chrono::steady_clock::now();
  int trials = 0, leftovers = 0, completed = 0;
  int last = 1;  // the record whose content the file holds now
  while (trials < 300 && std::chrono::steady_clock::now() - started < std::chrono::seconds(25)) {
    ++trials;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (int i = 0;; ++i) saveSettings(path, records[i % 2]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));  // the random moment
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    SCOPED_TRACE(testing::Message() << "trial " << trials);
    const std::string content = test::readFile(path);
    ASSERT_TRUE(content == contents[0] || content == contents[1]) << "the settings file is torn:\n" << content;
    KeyValueList list;
    ASSERT_TRUE(parseFlatObject(content, list));
    if (content != contents[last]) ++completed;
    if (test::fileExists(temporary)) ++leftovers;

    // A later save is not tripped up by whatever the killed one left.
    last = trials % 2;
    ASSERT_TRUE(saveSettings(path, records[last]));
    ASSERT_EQ(test::readFile(path), contents[last]);
    ASSERT_FALSE(test::fileExists(temporary));
  }
  RecordProperty("trials", trials);
  RecordProperty("leftoverTemporaryFiles", leftovers);
  EXPECT_GE(trials, 100);
  EXPECT_GT(leftovers, 0) << "no kill landed inside a save; the test proved nothing";
  EXPECT_GT(completed, 0) << "the child never finished a save";
}

// A save that cannot finish: false, the old file byte for byte, nothing else.
std::string failedSaveReport(const std::string& privateDir, const std::string& old, const Settings& s,
                             const std::vector<std::string>& expectedEntries) {
  const std::string path = privateDir + "/launcher.json";
  const bool saved = saveSettings(path, s);
  std::string report = saved ? "saved" : "refused";
  report += test::readFile(path) == old ? ", old file intact" : ", old file changed";
  const std::vector<std::string> entries = folderEntries(privateDir);
  report += entries == expectedEntries ? ", nothing left behind" : ", stray files";
  return report;
}

const char* const kOldFile = "{\n  \"fps\": 120,\n  \"launcherTheme\": \"dusk\"\n}\n";

TEST(SaveCrash, FullDiskOrBlockedRenameLeavesTheOldFile) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& privateDir)> run;
  };
  const Case cases[] = {
      {"disk full before the first byte",
       [](const std::string& dir) {
         if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0) return std::string("tmpfs: ") + std::strerror(errno);
         test::writeFile(dir + "/launcher.json", kOldFile);
         test::fillUp(dir + "/filler");
         return failedSaveReport(dir, kOldFile, secondRecord(), {"filler", "launcher.json"});
       }},
      {"disk full in the middle of the file",
       [](const std::string& dir) {
         if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=12k") != 0) return std::string("tmpfs: ") + std::strerror(errno);
         test::writeFile(dir + "/launcher.json", kOldFile);
         Settings s = secondRecord();
         s.game_source = "/discs/" + std::string(20000, 'x') + ".iso";  // more than the pages left
         return failedSaveReport(dir, kOldFile, s, {"launcher.json"});
       }},
      {"rename onto a mount point",
       [](const std::string& dir) {
         test::writeFile(dir + "/launcher.json", kOldFile);
         test::writeFile(dir + "/../elsewhere.json", kOldFile);
         const std::string target = dir + "/launcher.json";
         if (mount((dir + "/../elsewhere.json").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
           return std::string("bind: ") + std::strerror(errno);
         return failedSaveReport(dir, kOldFile, secondRecord(), {"launcher.json"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    test::makeDirs(root / "private");
    const std::string report = test::inPrivateMounts([&] { return c.run(root / "private"); });
    if (report.rfind("unavailable: ", 0) == 0) GTEST_SKIP() << "no private mount namespace here: " << report;
    EXPECT_EQ(report, "refused, old file intact, nothing left behind");
  }
}

// Every entry under a folder with its bytes ("/" for a folder).
std::map<std::string, std::string> treeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string().substr(folder.size());
    tree[name] = entry.is_directory() ? "/" : test::readFile(entry.path());
  }
  return tree;
}

// The real launcher, stopped by SIGTERM the way a desktop session ends it,
// on roots where its save at exit cannot succeed.
TEST(SaveCrash, LauncherThatCannotSaveSaysSoAndEndsWithOne) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& root)> prepare;  // "" when ready
  };
  const Case cases[] = {
      {"disk full",
       [](const std::string& root) {
         test::makeDirs(root + "/private");
         if (mount("tmpfs", (root + "/private").c_str(), "tmpfs", 0, "size=16k") != 0)
           return std::string("tmpfs: ") + std::strerror(errno);
         test::writeFile(root + "/private/launcher.json", kOldFile);
         test::fillUp(root + "/private/filler");
         return std::string();
       }},
      {"rename onto a mount point",
       [](const std::string& root) {
         test::writeFile(root + "/private/launcher.json", kOldFile);
         test::writeFile(root + "/elsewhere.json", kOldFile);
         if (mount((root + "/elsewhere.json").c_str(), (root + "/private/launcher.json").c_str(), nullptr, MS_BIND,
                   nullptr) != 0)
           return std::string("bind: ") + std::strerror(errno);
         return std::string();
       }},
      {"settings path is a folder",
       [](const std::string& root) {
         test::writeFile(root + "/private/launcher.json/kept.txt", "mine");
         return std::string();
       }},
      {"private is a file",
       [](const std::string& root) {
         test::writeFile(root + "/private", "a file where the folder belongs");
         return std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const std::string report = test::inPrivateMounts([&] {
      const std::string failed = c.prepare(root.path);
      if (!failed.empty()) return failed;
      const auto before = treeOf(root.path);
      const test::RunResult run = test::runAndStopLauncher({LAUNCHER_EXE, root.path});
      if (run.timedOut) return "the launcher never started or never ended: " + run.err;
      const std::string result = "status " + std::to_string(run.status) + ", " + run.err;
      return result + (treeOf(root.path) == before ? "root unchanged" : "root changed");
    });
    if (report.rfind("unavailable: ", 0) == 0) GTEST_SKIP() << "no private mount namespace here: " << report;
    EXPECT_EQ(report, "status 1, launcher: cannot write " + root.path + "/private/launcher.json\nroot unchanged");
  }
}

}  // namespace
