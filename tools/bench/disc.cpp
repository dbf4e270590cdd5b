// The disc check under load: a 2 GiB image in the page cache checked by the
// real launcher-disc-check through the real frame loop at the launcher's own
// vsync pacing, in a child of the bench (mode disc), from the request to the
// verdict on the screen, run by run in turn with sha1sum reading the same
// file; and the longest pass of the loop while it runs (the loop's own
// timing, from a pass's start to its present, its wait for the next refresh
// left out), against as many passes with nothing to check.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tasks/disc_check.h"
#include "tools/bench/bench.h"

namespace bench {

namespace {

constexpr long long kImageBytes = 2LL << 30;
constexpr int kRuns = 5;
constexpr double kGoalBytesPerSecond = 1e9;
constexpr double kGoalOfSha1sum = 0.9;

// 2 GiB of bytes no file system stores as holes, written once, so that the
// file is in the page cache when it is read: an image of an Xbox game
// partition whose file system is empty, so that the check hashes it all.
bool makeImage(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<uint64_t> block((8 << 20) / sizeof(uint64_t));
  uint64_t x = 88172645463325252ull;
  bool ok = true;
  for (long long written = 0; ok && written < kImageBytes; written += static_cast<long long>(block.size() * 8)) {
    for (uint64_t& word : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      word = x;
    }
    ok = write(fd, block.data(), block.size() * 8) == static_cast<ssize_t>(block.size() * 8);
  }
  // The descriptor 0x10000 bytes in, its root table at sector 0 with no bytes.
  const std::string descriptor = std::string(kXboxMagic) + std::string(8, '\0');
  ok = ok && pwrite(fd, descriptor.data(), descriptor.size(), 0x10000) == static_cast<ssize_t>(descriptor.size());
  return close(fd) == 0 && ok;
}

}  // namespace

// One pass of the loop; how long it took by the loop's own clock.
double timedPass(RealLauncher& app) {
  app.frame();
  const FramePacing& pacing = app.launcher.loop.pacing;
  return static_cast<double>(pacing.lengths[(pacing.measured + kPacedPasses - 1) % kPacedPasses]);
}

int discMode(const std::string& root, const std::string& image) {
  RealLauncher app(root);
  if (!app.running) return 1;
  settleUpdateCheck(app);
  LauncherState& state = app.state();
  state.discPath = image;
  std::vector<double> checks, sums;
  double longest = 0, longestIdle = 0;
  int frames = 0;
  std::string verdict;
  for (int run = 0; run < kRuns; ++run) {
    long long t = wallNs();
    if (runChild({"/usr/bin/env", "sha1sum", image}, {}).status != 0) return 1;
    sums.push_back(static_cast<double>(wallNs() - t));
    unlink((root + kCheckedDiscsFile).c_str());  // read again, not remembered
    t = wallNs();
    startDiscCheck(state, SDL_GetTicks());
    int passes = 0;
    while (state.discCheck && state.discCheck->running) {
      longest = std::max(longest, timedPass(app));
      ++passes;
    }
    checks.push_back(static_cast<double>(wallNs() - t));
    const DiscVerdict* found = discVerdict(state);
    verdict = found ? verdictText(*found) : "none";
    for (int i = 0; i < passes; ++i) longestIdle = std::max(longestIdle, timedPass(app));
    frames += passes;
  }
  const Spread ratio = ratioSpread(sums, checks);  // time over time: the check's speed as a share of sha1sum's
  std::printf("disc check_ns=%.0f sha1sum_ns=%.0f ratio=%.3f lo=%.3f hi=%.3f longest_pass_ns=%.0f "
              "longest_idle_pass_ns=%.0f frames=%d verdict=%s\n",
              median(checks), median(sums), ratio.median, ratio.lo, ratio.hi, longest, longestIdle, frames,
              verdict == "Xbox disc image, not verified" ? "read-through" : "other");
  return 0;
}

void discCheckRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: disc check of a 2 GiB image...\n");
  const std::string root = scratch + "/disc";
  makeInstallation(o.source, root);
  const std::string image = scratch + "/Disc 2 (2 GiB).iso";
  const bool made = makeImage(image);
  const ChildRun run = made ? runChild({selfPath(), "disc", root, image}, childEnv(kSoftware)) : ChildRun{};
  unlink(image.c_str());
  const bool measured = run.status == 0 && field(run.out, "verdict") == "read-through";
  const double check = number(run.out, "check_ns"), sum = number(run.out, "sha1sum_ns");
  const Spread ratio = ratioField(run.out);
  const double speed = static_cast<double>(kImageBytes) / (check / 1e9), floorSpeed = static_cast<double>(kImageBytes) / (sum / 1e9);
  const double longest = number(run.out, "longest_pass_ns"), idle = number(run.out, "longest_idle_pass_ns");
  rows.push_back({"Disc check, 2 GiB image in the page cache: speed against sha1sum, median of " + std::to_string(kRuns),
                  format("%.2f GB/s", speed / 1e9), format("%.2f GB/s", floorSpeed / 1e9), times(ratio),
                  ">= 0.90x, >= 1 GB/s",
                  verdict(measured, ratio.median >= kGoalOfSha1sum && speed >= kGoalBytesPerSecond)});
  rows.push_back({"Disc check, 2 GiB image: longest pass of the loop (" + field(run.out, "frames") +
                      " passes), against as many idle",
                  ms(longest), ms(idle), times(longest / idle), "<= 20 ms", verdict(measured, longest <= 20e6)});
}

}  // namespace bench
