// The build log view on a large log, through the real frame loop with its
// sleeps and vsync in a child of the bench (mode log-view), on the software
// renderer: a 200 MB log of 2,000,000 lines opened with L, read to the end of
// the last 8 MiB the view keeps, scrolled 300 pages and 60 rows up, to its
// top, jumped through its errors and back to the end, every pass timed to its
// present (the loop's sleep until the next event or deadline is not), and
// the CPU of the loop's thread in each; the memory the view holds then (the
// model's text and index) and the process's resident memory beside what it
// was before; then the view following the log while a thread of the bench
// appends 1 MB a second to it for ten seconds. Five runs. The floor of a pass
// is one 60 Hz refresh, that of the memory the 8 MiB the view may hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_loop.h"
#include "tasks/log_feed.h"
#include "tools/bench/bench.h"
#include "ui/log_view.h"

namespace bench {

namespace {

constexpr uint64_t kLogLines = 2000000;
constexpr size_t kLineBytes = 100;  // 200 MB in all
constexpr double kRefreshNs = 1e9 / 60;
constexpr int kFollowSeconds = 10;
constexpr size_t kGrowthPerSecond = 1000 * 1000;
constexpr int kGrowthSlices = 100;  // a second's growth in pieces of 10 KB
constexpr int kRuns = 5;

// Line i of the log: 99 bytes and a line feed, every 10,000th an error.
void appendLine(std::string& out, uint64_t i) {
  char text[kLineBytes], line[kLineBytes + 1];
  std::snprintf(text, sizeof text, "[%llu/112] %s%llu", static_cast<unsigned long long>(i % 112 + 1),
                i % 10000 == 0 ? "error: overlay " : "Recompiling function ", static_cast<unsigned long long>(i));
  std::snprintf(line, sizeof line, "%-99s\n", text);
  out.append(line, kLineBytes);
}

bool writeLog(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string block;
  bool ok = true;
  for (uint64_t i = 0; i < kLogLines && ok; ++i) {
    appendLine(block, i);
    if (block.size() >= (1 << 20) || i + 1 == kLogLines) {
      ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
      block.clear();
    }
  }
  return close(fd) == 0 && ok;
}

uint64_t fileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

long residentKib() {
  const std::string status = readFile("/proc/self/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// What is allocated for the text, not only what is used of it, and the index.
size_t heldBytes(const LogModel& model) {
  size_t held = model.lines.size() * sizeof(LogLine);
  for (const std::vector<char>& block : model.blocks) held += block.capacity();
  return held;
}

struct Timing {
  double longestNs = 0;  // a pass to the return of its present
  double mostCpuNs = 0;  // of the loop's thread, in one pass
  int passes = 0;
};

// One pass timed to the return of its present (or to its end, when it
// presents nothing), a present that waits for the refresh included; the
// loop's own wait after it, where presents do not wait, is not timed, nor
// (`sleep`) the loop's sleep until its next event or deadline.
void timedPass(RealLauncher& app, Timing& timing, bool sleep = true) {
  const LoopState& loop = app.launcher.loop;
  const uint64_t start = SDL_GetTicksNS();
  const long long cpuStart = cpuNs();
  app.frame();
  const uint64_t end = loop.presented ? loop.pacing.lastPresent : SDL_GetTicksNS();
  timing.longestNs = std::max(timing.longestNs, static_cast<double>(end - start));
  timing.mostCpuNs = std::max(timing.mostCpuNs, static_cast<double>(cpuNs() - cpuStart));
  ++timing.passes;
  if (sleep) waitForChange(app.state(), app.launcher.loop, SDL_GetTicks() + 1000);
}

void press(RealLauncher& app, SDL_Keycode key, Timing& timing) {
  SDL_Event event{};
  event.type = SDL_EVENT_KEY_DOWN;
  event.key.key = key;
  event.key.down = true;
  event.key.windowID = SDL_GetWindowID(app.state().window);
  SDL_PushEvent(&event);
  timedPass(app, timing, false);  // the next press comes at once
}

}  // namespace

// mode log-view: opening, scrolling and following a large log
int logViewMode(const std::string& root) {
  const std::string log = root + kBuildLogFile;
  if (!writeLog(log)) return 1;
  RealLauncher app(root);
  if (!app.running) return 1;
  settleUpdateCheck(app);
  LauncherState& state = app.state();
  const LogView& view = state.logView;
  for (int i = 0; i < 10; ++i) app.frame();
  const long residentBefore = residentKib();

  // Opened, and read to the end of what it keeps.
  Timing opening;
  const long long openStart = wallNs();
  press(app, SDLK_L, opening);
  while (view.open && (view.feedBehind || view.model.received < kLogLines * kLineBytes)) timedPass(app, opening);
  const double openMs = static_cast<double>(wallNs() - openStart) / 1e6;
  const bool atEnd = view.open && view.following && !view.model.lines.empty() &&
                     logLineBytes(view.model, view.model.lines.back()).starts_with("[");
  // 300 pages up, row by row for a while, to the top, the errors, and back
  // to the end.
  Timing scroll;
  for (int i = 0; i < 300; ++i) press(app, SDLK_PAGEUP, scroll);
  for (int i = 0; i < 60; ++i) press(app, SDLK_UP, scroll);
  press(app, SDLK_HOME, scroll);
  press(app, SDLK_F, scroll);
  for (int i = 0; i < 5; ++i) press(app, SDLK_N, scroll);
  press(app, SDLK_END, scroll);
  const size_t held = heldBytes(view.model);
  const long residentGrowth = residentKib() - residentBefore;

  // Following: a writer appends 1 MB a second while the view follows.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string slice;
    uint64_t i = kLogLines;
    const long long start = wallNs();
    for (int k = 0; fd >= 0 && k < kFollowSeconds * kGrowthSlices; ++k) {
      slice.clear();
      while (slice.size() < kGrowthPerSecond / kGrowthSlices) appendLine(slice, i++);
      if (write(fd, slice.data(), slice.size()) != static_cast<ssize_t>(slice.size())) break;
      const long long next = start + (k + 1) * 1000000000LL / kGrowthSlices;
      const long long now = wallNs();
      if (next > now) SDL_DelayNS(static_cast<Uint64>(next - now));
    }
    if (fd >= 0) close(fd);
    writing = false;
  });
  Timing follow;
  size_t mostBehind = 0, mostHeld = 0;
  bool followed = true;
  while (writing) {
    timedPass(app, follow);
    const uint64_t size = fileSize(log);
    mostBehind = std::max(mostBehind, static_cast<size_t>(size > view.model.received ? size - view.model.received : 0));
    mostHeld = std::max(mostHeld, heldBytes(view.model));
    followed = followed && view.following && view.top == logEndTop(view.model);
  }
  writer.join();
  const long long caughtStart = wallNs();
  const uint64_t end = fileSize(log);
  while (view.model.received < end && wallNs() - caughtStart < 5000000000LL) timedPass(app, follow);
  const double caughtMs = static_cast<double>(wallNs() - caughtStart) / 1e6;

  std::printf("logview at_end=%d held_bytes=%zu resident_growth_kib=%ld followed=%d most_behind=%zu most_held=%zu "
              "caught_up_ms=%.1f open_ms=%.1f",
              atEnd, held, residentGrowth, followed, mostBehind, mostHeld, caughtMs, openMs);
  for (const auto& [name, timing] : {std::pair<const char*, const Timing&>{"open", opening}, {"scroll", scroll},
                                     {"follow", follow}}) {
    std::printf(" %s_longest_ns=%.0f %s_cpu_ns=%.0f %s_passes=%d", name, timing.longestNs, name, timing.mostCpuNs,
                name, timing.passes);
  }
  std::printf("\n");
  return 0;
}

void logViewRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: build log view on a 200 MB log, %d runs...\n", kRuns);
  const std::string root = scratch + "/log-view";
  makeInstallation(o.source, root);
  // Each figure run by run: a pass's longest and most CPU opening and
  // scrolling, and following; the time to the log's end; memory.
  std::vector<double> longest, cpu, opened, grown, followLongest, followCpu;
  double held = 0, mostHeld = 0, mostBehind = 0, caughtUp = 0;
  bool measured = true;
  std::string passes;
  for (int run = 0; run < kRuns; ++run) {
    const ChildRun child = runChild({selfPath(), "log-view", root}, childEnv(kSoftware));
    const std::string& out = child.out;
    measured = measured && child.status == 0 && number(out, "at_end") == 1 && number(out, "followed") == 1;
    longest.push_back(std::max(number(out, "open_longest_ns"), number(out, "scroll_longest_ns")));
    cpu.push_back(std::max(number(out, "open_cpu_ns"), number(out, "scroll_cpu_ns")));
    opened.push_back(number(out, "open_ms"));
    grown.push_back(number(out, "resident_growth_kib") / 1024);
    followLongest.push_back(number(out, "follow_longest_ns"));
    followCpu.push_back(number(out, "follow_cpu_ns"));
    held = std::max(held, number(out, "held_bytes"));
    mostHeld = std::max(mostHeld, number(out, "most_held"));
    mostBehind = std::max(mostBehind, number(out, "most_behind"));
    caughtUp = std::max(caughtUp, number(out, "caught_up_ms"));
    passes = field(out, "open_passes") + " + " + field(out, "scroll_passes") + " passes";
  }
  auto spreadMs = [](const Spread& s) {
    return ms(s.median) + " (" + format("%.2f", s.lo / 1e6) + "-" + format("%.2f", s.hi / 1e6) + ")";
  };
  const double kept = static_cast<double>(kLogKeptBytes);
  const std::string runs = std::to_string(kRuns) + " runs";
  const Spread pass = spreadOf(longest), follow = spreadOf(followLongest);
  rows.push_back({"Log view, 200 MB log of 2,000,000 lines, offscreen (software), vsync: longest pass to its present, "
                  "opening and scrolling (" + passes + "), " + runs + ", against one 60 Hz refresh",
                  spreadMs(pass), ms(kRefreshNs), times(pass.median / kRefreshNs), "<= 20 ms",
                  measured ? judge(pass, 20e6) : "n/a"});
  rows.push_back({"of which CPU of the loop's thread, the most in one pass", spreadMs(spreadOf(cpu)), "", "", "", kNoGoal});
  rows.push_back({"Log view, 200 MB log: from L to its last line on screen", format("%.0f ms", median(opened)), "", "", "",
                  kNoGoal});
  rows.push_back({"Log view, 200 MB log: memory held (its lines' text and index), the most of " + runs +
                      ", against what it may hold",
                  format("%.2f MiB", held / 1048576), format("%.2f MiB", kept / 1048576), times(held / kept),
                  "<= 8 MiB", verdict(measured, held <= kept)});
  rows.push_back({"Log view, 200 MB log: resident memory grown while open", format("%.1f MiB", median(grown)), "", "",
                  "", kNoGoal});
  rows.push_back({"Log view following a log growing by 1 MB/s for 10 s: longest pass to its present, " + runs +
                      ", against one 60 Hz refresh",
                  spreadMs(follow), ms(kRefreshNs), times(follow.median / kRefreshNs), "<= 20 ms",
                  measured ? judge(follow, 20e6) : "n/a"});
  rows.push_back({"of which CPU of the loop's thread, the most in one pass", spreadMs(spreadOf(followCpu)), "", "", "",
                  kNoGoal});
  rows.push_back({"Log view following at 1 MB/s, the most of " + runs +
                      ": held, against what it may hold; behind the log, and caught up after it stops",
                  format("%.2f MiB", mostHeld / 1048576) + "; " + format("%.0f KiB", mostBehind / 1024) + ", " +
                      format("%.0f ms", caughtUp),
                  format("%.2f MiB", kept / 1048576), "", "held <= 8 MiB", verdict(measured, mostHeld <= kept)});
}

}  // namespace bench
