// The build log view on a large log, through the real frame loop at its own
// vsync pacing in a child of the bench (mode log-view), on the software
// renderer: a 200 MB log of 2,000,000 lines opened with L, read to the end of
// the last 8 MiB the view keeps, scrolled 300 pages and 60 rows up, to its
// top, jumped through its errors and back to the end, every frame timed; the memory the
// view holds then (the model's text and index) and the process's resident
// memory beside what it was before; then the view following the log while a
// thread of the bench appends 1 MB a second to it for ten seconds. The floor
// of a frame is one 60 Hz refresh, that of the memory the 8 MiB the view
// may hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// Line i of the log: 99 bytes and a line feed, every 10,000th an error.
void appendLine(std::string& out, uint64_t i) {
  char line[kLineBytes + 1];
  std::snprintf(line, sizeof line, "%-99s\n",
                ("[" + std::to_string(i % 112 + 1) + "/112] " +
                 (i % 10000 == 0 ? std::string("error: overlay ") : std::string("Recompiling function ")) +
                 std::to_string(i))
                    .c_str());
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
  double longestNs = 0;
  int frames = 0;
};

void timedFrame(RealLauncher& app, Timing& timing) {
  const long long start = wallNs();
  app.frame();
  timing.longestNs = std::max(timing.longestNs, static_cast<double>(wallNs() - start));
  ++timing.frames;
}

void press(RealLauncher& app, SDL_Keycode key, Timing& timing) {
  SDL_Event event{};
  event.type = SDL_EVENT_KEY_DOWN;
  event.key.key = key;
  event.key.down = true;
  event.key.windowID = SDL_GetWindowID(app.state().window);
  SDL_PushEvent(&event);
  timedFrame(app, timing);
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
  press(app, SDLK_L, opening);
  while (view.open && (view.feedBehind || view.model.received < kLogLines * kLineBytes)) timedFrame(app, opening);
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
    timedFrame(app, follow);
    const uint64_t size = fileSize(log);
    mostBehind = std::max(mostBehind, static_cast<size_t>(size > view.model.received ? size - view.model.received : 0));
    mostHeld = std::max(mostHeld, heldBytes(view.model));
    followed = followed && view.following && view.top == logEndTop(view.model);
  }
  writer.join();
  const long long caughtStart = wallNs();
  const uint64_t end = fileSize(log);
  while (view.model.received < end && wallNs() - caughtStart < 5000000000LL) timedFrame(app, follow);
  const double caughtMs = static_cast<double>(wallNs() - caughtStart) / 1e6;

  std::printf("logview open_longest_ns=%.0f open_frames=%d at_end=%d scroll_longest_ns=%.0f scroll_frames=%d "
              "held_bytes=%zu resident_growth_kib=%ld follow_longest_ns=%.0f follow_frames=%d followed=%d "
              "most_behind=%zu most_held=%zu caught_up_ms=%.1f\n",
              opening.longestNs, opening.frames, atEnd, scroll.longestNs, scroll.frames, held, residentGrowth,
              follow.longestNs, follow.frames, followed, mostBehind, mostHeld, caughtMs);
  return 0;
}

void logViewRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: build log view on a 200 MB log...\n");
  const std::string root = scratch + "/log-view";
  makeInstallation(o.source, root);
  const ChildRun run = runChild({selfPath(), "log-view", root}, childEnv(kSoftware));
  const bool measured = run.status == 0 && number(run.out, "at_end") == 1;
  const double openNs = number(run.out, "open_longest_ns"), scrollNs = number(run.out, "scroll_longest_ns");
  const double longest = std::max(openNs, scrollNs), followNs = number(run.out, "follow_longest_ns");
  const double held = number(run.out, "held_bytes"), mostHeld = number(run.out, "most_held");
  const double kept = static_cast<double>(kLogKeptBytes);
  const std::string frames = field(run.out, "open_frames") + " + " + field(run.out, "scroll_frames") + " frames";
  rows.push_back({"Log view, 200 MB log of 2,000,000 lines: longest frame, opening and scrolling (" + frames + ")",
                  ms(longest), ms(kRefreshNs), times(longest / kRefreshNs), "<= 20 ms",
                  verdict(measured, longest <= 20e6)});
  rows.push_back({"Log view, 200 MB log: memory held (its lines' text and index)", format("%.2f MiB", held / 1048576),
                  format("%.2f MiB", kept / 1048576), times(held / kept), "<= 8 MiB", verdict(measured, held <= kept)});
  rows.push_back({"Log view, 200 MB log: resident memory grown while open",
                  format("%.1f MiB", number(run.out, "resident_growth_kib") / 1024), "", "", "", verdict(measured, true)});
  const bool followed = number(run.out, "followed") == 1;
  rows.push_back({"Log view following a log growing by 1 MB/s for 10 s: longest frame (" +
                      field(run.out, "follow_frames") + " frames)",
                  ms(followNs), ms(kRefreshNs), times(followNs / kRefreshNs), "<= 20 ms",
                  verdict(measured && followed, followNs <= 20e6)});
  rows.push_back({"Log view following at 1 MB/s: most held; most behind the log, caught up after it stops",
                  format("%.2f MiB", mostHeld / 1048576),
                  format("%.0f KiB", number(run.out, "most_behind") / 1024) + ", " +
                      format("%.0f ms", number(run.out, "caught_up_ms")),
                  "", "held <= 8 MiB", verdict(measured && followed, mostHeld <= kept)});
}

}  // namespace bench
