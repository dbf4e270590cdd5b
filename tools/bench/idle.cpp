// Idle CPU at 60 Hz on the bench's Xvfb: the real launcher executable
// resting on its Game page beside two bare programs (bench_bare), one that
// shows the picture, a fill and a text every frame and one that only clears
// and presents, with the software renderer and with Mesa's OpenGL.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/bench.h"

namespace bench {

namespace {

// Idle CPU at 60 Hz on an X server: the real launcher resting on its Game
// page, against the bare program that clears and presents every frame and
// the one that shows the picture, a fill and a text every frame. All three
// run at once; each is measured in 2 s blocks in turn while the other two
// are stopped, five blocks each, so that all see the same machine.
void idleRowsFor(const Options& o, const std::string& scratch, const std::string& renderer,
                 std::vector<std::string> env, std::vector<Row>& rows) {
  const std::string root = scratch + "/idle-" + renderer;
  makeInstallation(o.source, root);
  env.insert(env.end(), {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + o.xvfb});
  env = childEnv(env);
  const std::string picture = root + kBackgroundFile2;
  const std::string bare = besideBench("bench_bare");
  const pid_t pids[3] = {startChild({besideBench("launcher"), root}, env), startChild({bare, "--idle"}, env),
                         startChild({bare, "--picture", picture, "--idle"}, env)};
  SDL_Delay(3000);  // windows open, the launcher's start-up update check ends
  bool alive = true;
  for (pid_t pid : pids) {
    alive = alive && pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    if (pid > 0) kill(pid, SIGSTOP);
  }
  constexpr int kIdleBlocks = 5;
  constexpr unsigned kBlockMs = 2000, kSettleMs = 300;
  std::vector<double> share[3];  // of one core, block by block
  for (int b = 0; alive && b < kIdleBlocks; ++b) {
    for (size_t p = 0; p < 3; ++p) {
      kill(pids[p], SIGCONT);
      SDL_Delay(kSettleMs);
      const double cpu = processCpuNs(pids[p]);
      const long long wall = wallNs();
      SDL_Delay(kBlockMs);
      share[p].push_back((processCpuNs(pids[p]) - cpu) / static_cast<double>(wallNs() - wall));
      kill(pids[p], SIGSTOP);
    }
  }
  for (pid_t pid : pids) endChild(pid);
  if (!alive) {
    std::fprintf(stderr, "bench: idle CPU with %s: a program did not start\n", renderer.c_str());
    return;
  }
  auto ratios = [&](size_t floor) { return ratioSpread(share[0], share[floor]); };
  auto percent = [](const std::vector<double>& v) { return format("%.1f %%", median(v) * 100); };
  // The goals are the software renderer's, the one a machine without a GPU
  // driver ends up with; Mesa's OpenGL is shown beside it.
  const Spread picturePart = ratios(2), clearPart = ratios(1);
  const bool goals = renderer == "software";
  rows.push_back({"Idle CPU at 60 Hz, Xvfb (" + renderer + "), against picture + fill + text", percent(share[0]),
                  percent(share[2]), times(picturePart), goals ? "<= 1.00x" : "",
                  goals ? verdict(true, picturePart.median <= 1.0) : ""});
  rows.push_back({"Idle CPU at 60 Hz, Xvfb (" + renderer + "), against clear + present", percent(share[0]),
                  percent(share[1]), times(clearPart), goals ? "<= 1.50x" : "",
                  goals ? verdict(true, clearPart.median <= 1.5) : ""});
}

}  // namespace

void idleRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  if (o.xvfb.empty()) return;
  std::fprintf(stderr, "bench: idle CPU...\n");
  idleRowsFor(o, scratch, "software", {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}, rows);
  idleRowsFor(o, scratch, "opengl", {"SDL_RENDER_DRIVER=opengl"}, rows);
}

}  // namespace bench
