// Idle CPU over 20 s on a display: the real launcher executable resting on
// its Game page beside its floor, a bare program (bench_bare --on-change)
// that shows the same window once and then only presents again when the
// window asks, sleeping in SDL's wait: what any program that draws nothing
// while idle costs. Under the bench's Xvfb and on its weston, each with the
// software renderer and with Mesa's OpenGL.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/bench.h"

namespace bench {

namespace {

// Both run at once; each is measured in 4 s blocks in turn while the other
// is stopped, five blocks each (20 s), so that both see the same machine.
void idleRowsFor(const Options& o, const std::string& scratch, const std::string& where, const std::string& renderer,
                 std::vector<std::string> env, std::vector<Row>& rows) {
  const std::string root = scratch + "/idle-" + where + "-" + renderer;
  makeInstallation(o.source, root);
  env = childEnv(env);
  const std::string picture = root + kBackgroundFile2;
  const pid_t pids[2] = {startChild({besideBench("launcher"), root}, env),
                         startChild({besideBench("bench_bare"), "--picture", picture, "--on-change"}, env)};
  SDL_Delay(3000);  // windows open, the launcher's start-up update check ends
  bool alive = true;
  for (pid_t pid : pids) {
    alive = alive && pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    if (pid > 0) kill(pid, SIGSTOP);
  }
  constexpr int kIdleBlocks = 5;
  constexpr unsigned kBlockMs = 4000, kSettleMs = 300;
  std::vector<double> share[2];  // of one core, block by block
  for (int b = 0; alive && b < kIdleBlocks; ++b) {
    for (size_t p = 0; p < 2; ++p) {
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
    std::fprintf(stderr, "bench: idle CPU on %s with %s: a program did not start\n", where.c_str(), renderer.c_str());
    return;
  }
  const Spread launcher = spreadOf(share[0]);
  auto percent = [](double v) { return format("%.3f %%", v * 100); };
  rows.push_back({"Idle CPU over 20 s, Game page, " + where + " (" + renderer + "), against present on change",
                  percent(launcher.median) + " (" + format("%.3f", launcher.lo * 100) + "-" +
                      format("%.3f", launcher.hi * 100) + ")",
                  percent(median(share[1])), times(ratioSpread(share[0], share[1])), "<= 0.200 %",
                  verdict(true, launcher.hi <= 0.002)});
}

}  // namespace

void idleRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: idle CPU...\n");
  const std::vector<std::pair<std::string, std::vector<std::string>>> displays = {
      {"Xvfb", o.xvfb.empty() ? std::vector<std::string>{} : std::vector<std::string>{"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + o.xvfb}},
      {"weston", o.wayland.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{"SDL_VIDEO_DRIVER=wayland", "WAYLAND_DISPLAY=" + o.wayland,
                                                              "XDG_RUNTIME_DIR=" + o.runtimeDir, "-DISPLAY"}},
  };
  for (const auto& [where, video] : displays) {
    if (video.empty()) continue;
    for (const auto& [renderer, driver] : {std::pair<std::string, std::vector<std::string>>{
                                               "software", {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}},
                                           {"opengl", {"SDL_RENDER_DRIVER=opengl"}}}) {
      std::vector<std::string> env = video;
      env.insert(env.end(), driver.begin(), driver.end());
      idleRowsFor(o, scratch, where, renderer, env, rows);
    }
  }
}

}  // namespace bench
