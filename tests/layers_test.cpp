// The folders call one way: app/ on top, then ui/, then tasks/, then state/
// (the record every layer is handed), with settings/ at the bottom and free
// of SDL; no file is excused. What a lower folder needs done above it comes
// back as a value (ui/pages.h's ShellAction, tasks/build.h's BuildOutcome).
// Checked on the sources' #include lines and on the symbols the library's
// objects need from one another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// From the top down.
const std::vector<std::string> kLayers = {"app", "ui", "tasks", "state", "settings"};

int rank(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    if (kLayers[i] == folder) return static_cast<int>(i);
  return -1;
}

// Each source file's folder, by file name (names are unique across folders).
std::map<std::string, std::string> folderOfEachSource() {
  std::map<std::string, std::string> folders;
  for (const std::string& folder : kLayers)
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(LAUNCHER_SOURCE_DIR) / folder))
      folders[e.path().filename().string()] = folder;
  return folders;
}

TEST(Layers, EachFolderIncludesOnlyItselfAndTheFoldersBelow) {
  int files = 0;
  for (const auto& [name, folder] : folderOfEachSource()) {
    const std::string file = folder + "/" + name;
    std::ifstream in(fs::path(LAUNCHER_SOURCE_DIR) / file);
    ++files;
    for (std::string line; std::getline(in, line);) {
      if (folder == "settings") {
        EXPECT_EQ(line.find("#include <SDL"), std::string::npos) << file << ": " << line;
      }
      if (!line.starts_with("#include \"")) continue;
      const std::string target = line.substr(10, line.find('"', 10) - 10);
      const int targetRank = rank(target.substr(0, target.find('/')));
      EXPECT_GE(targetRank, rank(folder)) << file << " includes " << target;
    }
  }
  EXPECT_GT(files, 20) << "the sources were not found";
}

// A function declared anywhere still links to where it is defined: no object
// of a lower folder needs a symbol that an object of a higher one defines.
TEST(Layers, NoFolderCallsAFolderAbove) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string archive = fs::path(std::string(exe, static_cast<size_t>(n))).parent_path() / "liblauncher_core.a";
  const test::RunResult listed = test::runProgram({"nm", "-C", archive});
  ASSERT_EQ(listed.status, 0) << listed.err;

  const std::map<std::string, std::string> folders = folderOfEachSource();
  std::map<std::string, std::string> definedIn;                // symbol -> folder
  std::set<std::pair<std::string, std::string>> needed;        // folder, symbol
  std::istringstream lines(listed.out);
  std::string folder;
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(".o:")) {
      const std::string member = line.substr(0, line.size() - 3);  // pages.cpp
      folder = folders.contains(member) ? folders.at(member) : "";
      continue;
    }
    if (folder.empty() || line.size() < 20) continue;
    const char type = line[17];
    const std::string symbol = line.substr(19);
    if (type == 'U') needed.emplace(folder, symbol);
    else if (type == 'T' || type == 'D' || type == 'B' || type == 'R') definedIn[symbol] = folder;  // not weak
  }
  ASSERT_GT(definedIn.size(), 100u) << listed.out.substr(0, 400);
  for (const auto& [user, symbol] : needed) {
    const auto found = definedIn.find(symbol);
    if (found == definedIn.end()) continue;
    EXPECT_GE(rank(found->second), rank(user)) << user << "/ calls " << symbol << " of " << found->second << "/";
  }
}

}  // namespace
