// The background tasks under load: a build-progress refresh with a 1 GiB
// (sparse) log against a log of exactly the tail a refresh reads, in the
// bench's own process through the real pollBuild; and an update script that
// prints 64 MiB before its version line, run through the real frame loop at
// its own vsync pacing in a child of the bench (mode update).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "app/frame_loop.h"
#include "tools/bench/bench.h"

namespace bench {

namespace {

constexpr size_t kGiB = size_t{1} << 30;

// The last `bytes` of a build log: whole lines like a real build's.
std::string logText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "  [" + std::to_string(i % 6 + 1) + "/6] Building CXX object translated_" + std::to_string(i) + ".cpp.o\n";
  return text.substr(text.size() - bytes);
}

// A build (a script that only sleeps) on `root`, its log then replaced by
// one of `size` bytes, sparse but for its text at the end.
bool buildWithLog(LauncherState& state, const std::string& root, size_t size, const std::string& tail) {
  state.rootDir = root;
  state.discPath = root + "/Disc 2.iso";
  writeFile(state.discPath, "x");
  writeFile(root + kBuildScript, "#!/bin/sh\nexec sleep 600\n", true);
  startBuild(state, SDL_GetTicks());
  if (!state.buildProcess) return false;
  const std::string log = root + kBuildLogFile;
  // The wrapper truncates the log as it starts the script; wait for that.
  for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) SDL_Delay(10);
  SDL_Delay(50);
  const std::string next = log + ".next";
  const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, static_cast<off_t>(size - tail.size())) == 0 &&
                  pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                      static_cast<ssize_t>(tail.size());
  close(fd);
  return ok && rename(next.c_str(), log.c_str()) == 0;
}

struct LogFigures {
  double bigNs = NAN, smallNs = NAN;
  Spread ratio;
  bool sameText = false;
};

LogFigures measureLogRefresh(const std::string& scratch) {
  LogFigures figures;
  // The floor is a log no longer than what a refresh reads, so both read the
  // same bytes and any difference is the log's size alone.
  const std::string tail = logText(kLogTailBytes);
  LauncherState big, small;
  if (buildWithLog(big, scratch + "/log-big", kGiB, tail) &&
      buildWithLog(small, scratch + "/log-small", kLogTailBytes, tail)) {
    std::vector<double> bigTimes, smallTimes;
    for (int block = 0; block < 200; ++block) {
      for (auto [state, times] : {std::pair{&big, &bigTimes}, std::pair{&small, &smallTimes}}) {
        const long long t = wallNs();
        for (int i = 0; i < 50; ++i) {
          state->nextLogPoll = 0;  // every poll refreshes
          pollBuild(*state, SDL_GetTicks());
        }
        times->push_back(static_cast<double>(wallNs() - t) / 50);
      }
    }
    figures.bigNs = median(bigTimes);
    figures.smallNs = median(smallTimes);
    figures.ratio = ratioSpread(bigTimes, smallTimes);
    figures.sameText = !big.buildProgress.empty() && big.buildProgress.substr(15) == small.buildProgress.substr(15) &&
                       big.buildProgress.find("translated_") != std::string::npos;
  }
  stopBuild(big);
  stopBuild(small);
  return figures;
}

// An update script that prints 64 MiB before its version line.
constexpr const char* kTalkativeScript =
    "import sys\n"
    "line = 'x' * 1023 + '\\n'\n"
    "block = line * 1024\n"
    "for _ in range(64):\n"
    "    sys.stdout.write(block)\n"
    "sys.stdout.write('9.9.9\\n')\n";

}  // namespace

void logRefreshRows(const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: build log refresh...\n");
  const LogFigures log = measureLogRefresh(scratch);
  rows.push_back({"Build-progress refresh, 1 GiB log, against a log of " + std::to_string(kLogTailBytes / 1024) +
                      " KiB (the tail read)",
                  us(log.bigNs), us(log.smallNs), times(log.ratio), "<= 1.10x",
                  log.sameText ? judge(log.ratio, 1.1) : "WRONG TEXT"});
}

// mode update: the script through the real frame loop with its sleeps and
// vsync, beside the same script read to its end in one blocking call, five
// runs each in turn
int updateMode(const std::string& root) {
  RealLauncher app(root);
  if (!app.running) return 1;
  settleUpdateCheck(app);
  LauncherState& state = app.state();
  writeFile(root + kUpdateScript, kTalkativeScript);
  const std::string script = root + kUpdateScript;
  const char* args[] = {"python3", script.c_str(), "check", nullptr};
  std::vector<double> floorNs, resultNs, longestNs;
  size_t bareBytes = 0;
  int frames = 0;
  bool allVersions = true;
  const long peakBefore = peakResidentKib();
  for (int run = 0; run < 5; ++run) {
    long long t = wallNs();
    SDL_Process* bare = SDL_CreateProcess(args, true);
    if (bare) {
      void* everything = SDL_ReadProcess(bare, &bareBytes, nullptr);
      SDL_free(everything);
      SDL_DestroyProcess(bare);
    }
    floorNs.push_back(static_cast<double>(wallNs() - t));

    state.availableVersion.clear();
    state.updateMessage.clear();
    t = wallNs();
    startUpdate(state, false);
    double longest = 0;
    while (state.updateProcess) {
      const long long passStart = wallNs();
      app.frame();
      longest = std::max(longest, static_cast<double>(wallNs() - passStart));
      ++frames;
      if (state.updateProcess) waitForChange(state, app.launcher.loop);
    }
    resultNs.push_back(static_cast<double>(wallNs() - t));
    longestNs.push_back(longest);
    allVersions = allVersions && state.availableVersion == "9.9.9";
  }
  const Spread ratio = ratioSpread(resultNs, floorNs), longest = spreadOf(longestNs);
  std::printf("update result_ns=%.0f floor_ns=%.0f ratio=%.4f lo=%.4f hi=%.4f longest_ns=%.0f longest_lo=%.0f "
              "longest_hi=%.0f passes=%d version=%s floor_bytes=%zu peak_growth_kib=%ld\n",
              median(resultNs), median(floorNs), ratio.median, ratio.lo, ratio.hi, longest.median, longest.lo,
              longest.hi, frames, allVersions ? "9.9.9" : "wrong", bareBytes, peakResidentKib() - peakBefore);
  return 0;
}

void updateRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: update script printing 64 MiB...\n");
  const std::string updateRoot = scratch + "/update";
  makeInstallation(o.source, updateRoot);
  const ChildRun update = runChild({selfPath(), "update", updateRoot}, childEnv(kSoftware));
  const bool gotVersion = field(update.out, "version") == "9.9.9";
  const Spread longest{number(update.out, "longest_ns"), number(update.out, "longest_lo"),
                       number(update.out, "longest_hi")};
  rows.push_back({"Update script printing 64 MiB: time to the result (vsync on), 5 runs, against the script read "
                  "to its end in one call",
                  ms(number(update.out, "result_ns")), ms(number(update.out, "floor_ns")), times(ratioField(update.out)),
                  "", gotVersion ? kNoGoal : "WRONG VERSION"});
  rows.push_back({"Update script printing 64 MiB: longest pass of the loop (" + field(update.out, "passes") +
                      " passes), against one 60 Hz refresh",
                  ms(longest.median) + " (" + format("%.2f", longest.lo / 1e6) + "-" + format("%.2f", longest.hi / 1e6) +
                      ")",
                  "16.67 ms", times(longest.median / 16.67e6), "<= 20 ms",
                  gotVersion ? judge(longest, 20e6) : "WRONG VERSION"});
}

}  // namespace bench
