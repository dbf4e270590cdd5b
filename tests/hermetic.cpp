// The desktop every test process runs on, whatever the machine has
// installed: a test starts only the programs it chose. Before any test runs
// this process gets a folder of its own holding an empty home and runtime
// folder; the machine's display, session bus and XDG settings are taken away,
// no file dialog backend is named, and the desktop's helpers (the file
// dialogs, URL openers and user-folder tools SDL or a desktop would start)
// are stand-ins in front of PATH that note their start and fail as a missing
// program fails. A test that wants one of them gives its own (a stand-in
// zenity, an xdg-open that writes down the URL) or sets the variable itself;
// every child inherits the rest. hygiene.cpp fails a test after which a
// stand-in here was started.
#include "tests/hermetic.h"

#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

extern char** environ;

namespace {

// What SDL, xdg-open or a desktop session could start on its own: the file
// dialogs, the URL openers, the user-folder tools, the session bus's launcher.
constexpr const char* kDesktopHelpers[] = {
    "zenity", "kdialog", "xdg-open", "gio", "xdg-user-dir", "xdg-user-dirs-update", "dbus-launch",
};

// The machine's desktop, which no test may reach unless it names its own.
constexpr const char* kTakenAway[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SteamTenfoot", "SteamDeck",
};

// This process's desktop folder, removed at exit. Children that run this
// test program again get one of their own.
struct Desktop {
  Desktop();
  ~Desktop() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  std::string log;  // where the stand-ins note their starts
};

void put(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

Desktop::Desktop() {
  char pattern[] = "/tmp/launcher-test-desktop-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("launcher tests: cannot make a desktop folder");
    std::abort();
  }
  folder = pattern;
  log = folder + "/unchosen";
  const std::string bin = folder + "/bin", home = folder + "/home", runtime = folder + "/runtime";
  for (const std::string& dir : {bin, home, runtime}) mkdir(dir.c_str(), 0700);

  for (const char* helper : kDesktopHelpers) {
    // Exit status 127, as the shell gives for a program it cannot find.
    test::writeFile(bin + "/" + helper,
                    std::string("#!/bin/sh\nprintf '%s\\n' \"") + helper + " $*\" >> '" + log + "'\nexit 127\n", true);
  }

  std::vector<std::string> xdg;
  for (char** entry = environ; *entry; ++entry)
    if (std::string_view(*entry).starts_with("XDG_")) xdg.emplace_back(*entry, std::strchr(*entry, '=') - *entry);
  for (const std::string& name : xdg) unsetenv(name.c_str());
  for (const char* name : kTakenAway) unsetenv(name);

  const char* path = std::getenv("PATH");
  put("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
  put("HOME", home);
  put("XDG_RUNTIME_DIR", runtime);
  // Nothing listens there: no portal, no screensaver, no input method.
  put("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/no-session-bus");
  put("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder + "/no-system-bus");
  put(SDL_HINT_FILE_DIALOG_DRIVER, "none");
}

Desktop& desktop() {
  static Desktop made;
  return made;
}

// Before main, so that the first test and everything it starts see it.
const bool kDesktopMade = [] { return !desktop().folder.empty(); }();

}  // namespace

namespace test {

std::string takeUnchosenStarts() {
  const std::string& log = desktop().log;
  std::string started = readFile(log);
  if (!started.empty()) truncate(log.c_str(), 0);
  return started;
}

}  // namespace test

// ---------------------------------------------------------------------------
// The check itself is proven by running this test binary again on tests that
// start a helper without a stand-in of their own. They exist only in that
// child run.

namespace {

constexpr const char* kSelfCheckName = "LAUNCHER_HERMETIC_SELFCHECK";

const bool kSelfCheckRegistered = [] {
  if (!std::getenv(kSelfCheckName)) return false;
  // The way a file dialog is looked for.
  testing::RegisterTest("HermeticDialog", "StartsOne", nullptr, nullptr, __FILE__, __LINE__, []() -> testing::Test* {
    struct T : testing::Test {
      void TestBody() override { test::runProgram({"zenity", "--version"}); }
    };
    return new T;
  });
  // SDL's own way to a browser: xdg-open, started by a child it leaves.
  testing::RegisterTest("HermeticUrl", "OpensOne", nullptr, nullptr, __FILE__, __LINE__, []() -> testing::Test* {
    struct T : testing::Test {
      void TestBody() override { SDL_OpenURL("https://example.invalid/page"); }
    };
    return new T;
  });
  return true;
}();

struct UnchosenCase {
  const char* name;
  const char* filter;
  const char* expected;  // how the report names the start
};

void PrintTo(const UnchosenCase& c, std::ostream* out) { *out << c.name; }

class HermeticCheck : public testing::TestWithParam<UnchosenCase> {};

TEST_P(HermeticCheck, AHelperNoTestChoseFailsItsTest) {
  test::RunResult r = test::runProgram({"/proc/self/exe", std::string("--gtest_filter=") + GetParam().filter},
                                       {std::string(kSelfCheckName) + "=1"}, 120);
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(std::string("started programs no test chose:\n  ") + GetParam().expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HermeticCheck,
                         testing::Values(UnchosenCase{"Dialog", "HermeticDialog.*", "zenity --version"},
                                         UnchosenCase{"Url", "HermeticUrl.*", "xdg-open https://example.invalid/page"}),
                         [](const testing::TestParamInfo<UnchosenCase>& c) { return std::string(c.param.name); });

}  // namespace
