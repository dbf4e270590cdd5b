// Every test runs with a home of its own: HOME is an empty folder made for
// the test and removed after it, so nothing in the tester's own home (a
// Steam installation, the desktop's user folders, a player's files) shows in
// a test, and no test touches it. The XDG base folders, which would lead
// back into the tester's home, are unset; a test that wants one sets its
// own. The process starts in a home of its own too, for what a test suite
// sets up before its first test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kTesterFolders[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};

std::string processHome;

class OwnHome : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    home_ = processHome + "/test-" + std::to_string(++count_);
    mkdir(home_.c_str(), 0700);
    setenv("HOME", home_.c_str(), 1);
    for (const char* name : kTesterFolders) unsetenv(name);
  }
  void OnTestEnd(const testing::TestInfo&) override {
    setenv("HOME", processHome.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

 private:
  std::string home_;
  int count_ = 0;
};

const bool kRegistered = [] {
  char pattern[] = "/tmp/launcher-test-home-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    std::perror("launcher_tests: cannot make a home for the tests");
    std::exit(1);
  }
  processHome = made;
  setenv("HOME", processHome.c_str(), 1);
  for (const char* name : kTesterFolders) unsetenv(name);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(processHome, ignored);
  });
  testing::UnitTest::GetInstance()->listeners().Append(new OwnHome);
  return true;
}();

}  // namespace
