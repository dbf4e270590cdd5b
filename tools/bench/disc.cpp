// The disc check under load: a 2 GiB image in the page cache checked by the
// real launcher-disc-check through the real frame loop with its sleeps and
// vsync, in a child of the bench (mode disc), from the request to the
// verdict on the screen, run by run in turn with sha1sum reading the same
// file; and the longest pass of the loop while it runs (its sleeps until the
// next event or deadline left out).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/frame_loop.h"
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

int discMode(const std::string& root, const std::string& image) {
  RealLauncher app(root);
  if (!app.running) return 1;
  settleUpdateCheck(app);
  LauncherState& state = app.state();
  state.discPath = image;
  std::vector<double> checks, sums, longestNs;
  int passes = 0;
  bool readThrough = true;
  for (int run = 0; run < kRuns; ++run) {
    long long t = wallNs();
    if (runChild({"/usr/bin/env", "sha1sum", image}, {}).status != 0) return 1;
    sums.push_back(static_cast<double>(wallNs() - t));
    unlink((root + kCheckedDiscsFile).c_str());  // read again, not remembered
    t = wallNs();
    startDiscCheck(state, SDL_GetTicks());
    double longest = 0;
    while (state.discCheck && state.discCheck->running) {
      const long long passStart = wallNs();
      app.frame();
      longest = std::max(longest, static_cast<double>(wallNs() - passStart));
      ++passes;
      if (state.discCheck && state.discCheck->running) waitForChange(state, app.launcher.loop);
    }
    checks.push_back(static_cast<double>(wallNs() - t));
    longestNs.push_back(longest);
    const DiscVerdict* found = discVerdict(state);
    readThrough = readThrough && found && verdictText(*found) == "Xbox disc image, not verified";
  }
  // Time over sha1sum's time: 1.11x is 0.9 of its speed.
  const Spread ratio = ratioSpread(checks, sums), check = spreadOf(checks), longest = spreadOf(longestNs);
  std::printf("disc check_ns=%.0f check_lo=%.0f check_hi=%.0f sha1sum_ns=%.0f ratio=%.4f lo=%.4f hi=%.4f "
              "longest_ns=%.0f longest_lo=%.0f longest_hi=%.0f passes=%d verdict=%s\n",
              check.median, check.lo, check.hi, median(sums), ratio.median, ratio.lo, ratio.hi, longest.median,
              longest.lo, longest.hi, passes, readThrough ? "read-through" : "other");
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
  const double bytes = static_cast<double>(kImageBytes);
  const Spread check{number(run.out, "check_ns"), number(run.out, "check_lo"), number(run.out, "check_hi")};
  const Spread ratio = ratioField(run.out);
  const Spread longest{number(run.out, "longest_ns"), number(run.out, "longest_lo"), number(run.out, "longest_hi")};
  // Both goals: at most 1/0.9 of sha1sum's time, and 1 GB/s.
  const std::string byRatio = judge(ratio, 1 / kGoalOfSha1sum), bySpeed = judge(check, bytes / kGoalBytesPerSecond * 1e9);
  const std::string met = byRatio == "NO" || bySpeed == "NO" ? "NO" : byRatio == "yes" && bySpeed == "yes" ? "yes" : "within spread";
  rows.push_back({"Disc check, 2 GiB image in the page cache: request to verdict (vsync on), " + std::to_string(kRuns) +
                      " runs, against sha1sum reading it",
                  format("%.2f GB/s", bytes / check.median), format("%.2f GB/s", bytes / number(run.out, "sha1sum_ns")),
                  times(ratio), "<= 1.11x (0.9 of its speed), >= 1 GB/s", measured ? met : "n/a"});
  rows.push_back({"Disc check, 2 GiB image: longest pass of the loop (" + field(run.out, "passes") +
                      " passes), against one 60 Hz refresh",
                  ms(longest.median) + " (" + format("%.2f", longest.lo / 1e6) + "-" + format("%.2f", longest.hi / 1e6) +
                      ")",
                  "16.67 ms", times(longest.median / 16.67e6), "<= 20 ms", measured ? judge(longest, 20e6) : "n/a"});
}

}  // namespace bench
