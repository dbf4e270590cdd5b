// The README's commands do what it says: the loop that draws the pictures
// kept in docs/screenshots/, run as written (into a folder of the test's own,
// with the suite's own build), draws every one of them byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// Replaces every `from` in `text`; returns how many there were.
int replaceAll(std::string& text, const std::string& from, const std::string& to) {
  int count = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(Readme, ScreenshotCommandsDrawTheDocsPicturesExactly) {
  const std::string readme = test::readFile(LAUNCHER_SOURCE_DIR "/README.md");
  const size_t from = readme.find("\nfor n in ");
  const size_t to = readme.find("\ndone\n", from);
  ASSERT_NE(from, std::string::npos) << "no screenshot loop in the README";
  ASSERT_NE(to, std::string::npos);
  std::string loop = readme.substr(from + 1, to + 5 - (from + 1));

  test::TempDir dir;
  ASSERT_GT(replaceAll(loop, "docs/screenshots/", dir.path + "/"), 0) << loop;
  ASSERT_GT(replaceAll(loop, "out/build/screenshot", fs::path(LAUNCHER_EXE).parent_path().string() + "/screenshot"), 0);
  test::RunResult r = test::runProgram({"/bin/sh", "-c", "cd \"$1\" && eval \"$2\"", "sh", LAUNCHER_SOURCE_DIR, loop},
                                       {}, 120);
  ASSERT_EQ(r.status, 0) << loop << "\n" << r.out << r.err;

  const std::string docs = LAUNCHER_SOURCE_DIR "/docs/screenshots";
  EXPECT_EQ(namesIn(dir.path), namesIn(docs));
  for (const std::string& name : namesIn(docs)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test::readFile(dir / name) == test::readFile(docs + "/" + name)) << "drawn differently";
  }
}

}  // namespace
