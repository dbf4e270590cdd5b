// Process hygiene for the whole suite: after every test, no zombie child and no
// descendant process may be left alive, or that test fails. Descendants are
// found through the process tree and, for orphans that have been handed to
// init, through a marker in the environment that every child inherits. What
// a test leaves behind is reported, then killed and reaped so the next test
// starts clean. Processes that were already there when the test started (an
// Xvfb that a whole test suite shares) are the suite's, checked at its end.
// Once they are gone, a test that started one of the desktop's helpers
// without a stand-in of its own (hermetic.cpp) fails too.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hermetic.h"
#include "tests/support.h"

namespace {

constexpr const char* kMarkerName = "LAUNCHER_TEST_PROCESS";
// How long a process that has just been signalled may take to go away: the
// launcher signals a build's group and does not wait for the grandchildren.
constexpr double kGraceSeconds = 5;

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  bool marked = false;  // carries this test process's marker
  std::string command;
};

// This process's marker: its id, and a random part, since ids come round
// again (a limit of 32768 on a machine where other suites leave orphans of
// their own, whose marker would otherwise name this process).
const std::string& markerValue() {
  static const std::string value = std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
  return value;
}

std::string markerEntry() { return std::string(kMarkerName) + "=" + markerValue(); }

// One pass over /proc: every process with its parent, state and command line.
std::vector<ProcessInfo> processTable() {
  std::vector<ProcessInfo> table;
  const std::string marker = markerEntry();
  DIR* dir = opendir("/proc");
  if (!dir) return table;
  while (dirent* entry = readdir(dir)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string base = "/proc/" + std::string(entry->d_name);
    std::string stat = test::readFile(base + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 4) continue;
    ProcessInfo info;
    info.pid = pid;
    std::istringstream rest(stat.substr(close + 2));
    long parent = 0;
    rest >> info.state >> parent;
    info.parent = static_cast<pid_t>(parent);
    std::string environ = test::readFile(base + "/environ");
    for (size_t at = 0; at < environ.size();) {
      size_t end = environ.find('\0', at);
      if (end == std::string::npos) end = environ.size();
      if (environ.compare(at, end - at, marker) == 0) info.marked = true;
      at = end + 1;
    }
    info.command = test::readFile(base + "/cmdline");
    std::replace(info.command.begin(), info.command.end(), '\0', ' ');
    if (info.command.empty()) info.command = "[" + stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) + "]";
    table.push_back(info);
  }
  closedir(dir);
  return table;
}

// Processes below this one in the tree, plus marked ones that were orphaned,
// leaving out `keep` and everything below a process in `keep`.
std::vector<ProcessInfo> strays(const std::set<pid_t>& keep) {
  std::vector<ProcessInfo> table = processTable();
  std::map<pid_t, pid_t> parentOf;
  for (const ProcessInfo& p : table) parentOf[p.pid] = p.parent;
  const pid_t self = getpid();
  std::vector<ProcessInfo> found;
  for (const ProcessInfo& p : table) {
    if (p.pid == self) continue;
    bool below = false, kept = false;
    for (pid_t at = p.pid, steps = 0; at > 1 && steps < 4096; at = parentOf.count(at) ? parentOf[at] : 0, ++steps) {
      if (keep.count(at)) kept = true;
      if (at != p.pid && at == self) below = true;
    }
    if (!kept && (below || p.marked)) found.push_back(p);
  }
  return found;
}

// What the test started that it did not choose, as the report lists it.
std::string unchosenReport() {
  std::string report;
  std::istringstream lines(test::takeUnchosenStarts());
  for (std::string line; std::getline(lines, line);) report += "\n  " + line;
  return report;
}

std::set<pid_t> pidsOf(const std::vector<ProcessInfo>& list) {
  std::set<pid_t> pids;
  for (const ProcessInfo& p : list) pids.insert(p.pid);
  return pids;
}

// Waits for strays to end by themselves, then names and removes what is left.
// Returns the report, empty when nothing was left.
std::string checkAndClean(const std::set<pid_t>& keep) {
  // A zombie has ended: it is reported at once, not waited for.
  std::vector<ProcessInfo> left;
  test::waitUntil([&] {
    left = strays(keep);
    return std::all_of(left.begin(), left.end(), [](const ProcessInfo& p) { return p.state == 'Z'; });
  }, kGraceSeconds);
  if (left.empty()) return "";

  std::ostringstream report;
  for (const ProcessInfo& p : left)
    report << "\n  pid " << p.pid << (p.state == 'Z' ? " (zombie child)" : " (still running)") << ": "
           << p.command;
  for (const ProcessInfo& p : left)
    if (p.state != 'Z') kill(p.pid, SIGKILL);
  // Reap what is ours; orphans go to init.
  std::set<pid_t> waiting = pidsOf(left);
  test::waitUntil([&] {
    for (auto it = waiting.begin(); it != waiting.end();) {
      int raw = 0;
      pid_t r = waitpid(*it, &raw, WNOHANG);
      bool gone = r == *it || (r < 0 && errno == ECHILD && !test::running(*it));
      it = gone ? waiting.erase(it) : std::next(it);
    }
    return waiting.empty();
  }, 10);
  return report.str();
}

class HygieneListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { suiteOwned_ = pidsOf(strays({})); }

  void OnTestEnd(const testing::TestInfo&) override {
    std::string left = checkAndClean(suiteOwned_);
    if (!left.empty()) ADD_FAILURE() << "the test left processes behind:" << left;
    // After the check above, which waited for what was still on its way.
    const std::string unchosen = unchosenReport();
    if (!unchosen.empty()) ADD_FAILURE() << "the test started programs no test chose:" << unchosen;
  }

  void OnTestSuiteEnd(const testing::TestSuite&) override {
    std::string left = checkAndClean({});
    if (!left.empty()) ADD_FAILURE() << "the test suite left processes behind:" << left;
    const std::string unchosen = unchosenReport();
    if (!unchosen.empty()) ADD_FAILURE() << "the test suite started programs no test chose:" << unchosen;
  }

 private:
  std::set<pid_t> suiteOwned_;
};

// Registered before main runs. OnTestEnd is delivered to the listeners in
// reverse order, so this one reports before the result printer prints.
const bool kRegistered = [] {
  setenv(kMarkerName, markerValue().c_str(), 1);
  testing::UnitTest::GetInstance()->listeners().Append(new HygieneListener);
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// The check itself is proven by running this test binary again on tests that
// leave something behind on purpose. They exist only in that child run.

namespace {

constexpr const char* kSelfCheckName = "LAUNCHER_HYGIENE_SELFCHECK";

void announce(pid_t pid) { std::printf("leaked pid %d\n", static_cast<int>(pid)), std::fflush(stdout); }

struct LeakRunning : testing::Test {
  void TestBody() override { announce(test::spawnProgram({"sleep", "60"}).release()); }
};

struct LeakZombie : testing::Test {
  void TestBody() override {
    const pid_t pid = test::spawnProgram({"true"}).release();
    test::waitUntil([&] { return !test::running(pid); }, 10);  // ended, and never reaped
    announce(pid);
  }
};

struct LeakOrphan : testing::Test {
  void TestBody() override {
    test::TempDir dir;
    test::Spawned sh = test::spawnProgram({"/bin/sh", "-c", "sleep 60 & echo $! > \"$1\"", "sh", dir / "pid"});
    ASSERT_EQ(test::waitProgram(sh, 30), 0);
    announce(static_cast<pid_t>(std::atoi(test::readFile(dir / "pid").c_str())));
  }
};

struct LeakFromSuite : testing::Test {
  static void SetUpTestSuite() { announce(test::spawnProgram({"sleep", "60"}).release()); }
  void TestBody() override {}
};

// Each in a suite of its own: GoogleTest wants one fixture class per suite.
template <typename T>
void registerLeak(const char* suite) {
  testing::RegisterTest(suite, "Leaks", nullptr, nullptr, __FILE__, __LINE__, []() -> T* { return new T; });
}

const bool kSelfCheckRegistered = [] {
  if (!std::getenv(kSelfCheckName)) return false;
  registerLeak<LeakRunning>("HygieneRunning");
  registerLeak<LeakZombie>("HygieneZombie");
  registerLeak<LeakOrphan>("HygieneOrphan");
  registerLeak<LeakFromSuite>("HygieneSuite");
  return true;
}();

struct LeakCase {
  const char* name;
  const char* filter;
  const char* expected;  // how the report names the process
};

void PrintTo(const LeakCase& leak, std::ostream* out) { *out << leak.name; }

class HygieneCheck : public testing::TestWithParam<LeakCase> {};

TEST_P(HygieneCheck, LeftoverProcessFailsItsTestAndIsRemoved) {
  test::RunResult r = test::runProgram({"/proc/self/exe", std::string("--gtest_filter=") + GetParam().filter},
                                       {std::string(kSelfCheckName) + "=1"}, 120);
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 1);
  size_t at = r.out.find("leaked pid ");
  ASSERT_NE(at, std::string::npos);
  pid_t leaked = static_cast<pid_t>(std::atoi(r.out.c_str() + at + 11));
  ASSERT_GT(leaked, 1);
  EXPECT_NE(r.out.find("left processes behind:\n  pid " + std::to_string(leaked) + " (" + GetParam().expected),
            std::string::npos);
  // Removed by the check in the child run, not merely orphaned by its exit.
  EXPECT_TRUE(test::waitUntil([&] { return !test::running(leaked); }, 20));
}

INSTANTIATE_TEST_SUITE_P(Leaks, HygieneCheck,
                         testing::Values(LeakCase{"Running", "HygieneRunning.*", "still running"},
                                         LeakCase{"Zombie", "HygieneZombie.*", "zombie child"},
                                         LeakCase{"Orphan", "HygieneOrphan.*", "still running"},
                                         LeakCase{"Suite", "HygieneSuite.*", "still running"}),
                         [](const testing::TestParamInfo<LeakCase>& leak) { return std::string(leak.param.name); });

}  // namespace
