// A held key: the real launcher executable on the bench's Xvfb with Down
// held on its Game page, the X server repeating it at 25 Hz (its default
// rate, after 660 ms), so that the selection moves and a new frame is drawn
// 25 times a second; beside a program that repaints each frame: the same
// launcher in a child of the bench (mode repaint) whose every pass paints
// and presents the frame, paced as the launcher paces the frames it draws.
// Each in turn for five blocks of 3 s while the other is stopped, software
// renderer and Mesa's OpenGL, vsync on as the player runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/bench.h"

namespace bench {

// mode repaint: the launcher repainting and presenting every frame
int repaintMode(const std::string& root) {
  RealLauncher app(root);
  if (!app.running) return 1;
  do app.state().repaintAsked = true;
  while (app.frame());
  return 0;
}

void heldKeyRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  const std::vector<std::string> display = xvfbEnv(o);
  if (display.empty()) return;
  std::fprintf(stderr, "bench: a held key...\n");
  for (const auto& [renderer, driver] :
       {std::pair{std::string("software"), softwareOn("Xvfb")}, std::pair{std::string("opengl"), kOpenGl}}) {
    std::vector<std::string> env = display;
    env.insert(env.end(), driver.begin(), driver.end());
    env = childEnv(env);
    const std::string root = scratch + "/held-" + renderer;
    makeInstallation(o.source, root);
    const pid_t pids[2] = {startChild({o.launcher, root}, env), startChild({selfPath(), "repaint", root}, env)};
    SDL_Delay(3000);
    auto xdotool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"/usr/bin/env", "xdotool"});
      return runChild(args, env).out;
    };
    const std::string found = xdotool({"search", "--pid", std::to_string(pids[0])});
    const std::string window = found.substr(0, found.find('\n'));
    // Down held through the launcher's blocks only, with 1 s to settle
    // (the repeat starts after 660 ms); the selection wraps at the last row.
    const Turns turns = measureInTurns(pids, 5, 3000, 1000, [&](size_t program, bool starting) {
      if (program != 0 || window.empty()) return;
      if (starting) xdotool({"windowfocus", "--sync", window, "keydown", "Down"});
      else xdotool({"keyup", "Down"});
    });
    for (pid_t pid : pids) endChild(pid);
    if (!turns.alive || window.empty()) {
      std::fprintf(stderr, "bench: held key with %s: a program did not start\n", renderer.c_str());
      continue;
    }
    const Spread ratio = ratioSpread(turns.share[0], turns.share[1]);
    auto percent = [](double v) { return format("%.2f %%", v * 100); };
    rows.push_back({"CPU with a key held at 25 Hz, Xvfb (" + renderer +
                        "), against the launcher repainting each frame (bench repaint)",
                    percent(median(turns.share[0])), percent(median(turns.share[1])), times(ratio), "<= 1.00x",
                    judge(ratio, 1.0)});
  }
}

}  // namespace bench
