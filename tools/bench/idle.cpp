// Idle CPU over 20 s on a display: the real launcher executable resting on
// its Game page beside its floor, a bare program (bench_bare --on-change)
// that shows the same window once and then presents again only when the
// window asks, sleeping in SDL's wait: what any program that draws nothing
// while idle costs. Under the bench's Xvfb and on its weston, each with the
// software renderer and with Mesa's OpenGL; under Xvfb also with a gamepad
// plugged in (the tests' preload gives the launcher a virtual one), once
// with a device node that wakes the loop as a real pad's evdev node does and
// once without one, and with a build running (the demo's, its progress
// strip renewed on each second and log line) against the same floor.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/bench.h"

namespace bench {

namespace {

constexpr int kIdleBlocks = 5;
constexpr unsigned kBlockMs = 4000, kSettleMs = 300;

struct IdleCase {
  std::string what;               // the row's words for the launcher's situation
  std::vector<std::string> extra;  // the launcher's environment besides the display's
  bool pad = false;               // a virtual pad, through the preload
  bool node = false;              // and a device node for it
  bool build = false;             // a build running, started with Return on Build Game
  std::string goal;               // empty: no goal
};

void idleRow(const Options& o, const std::string& root, const std::string& where, const std::string& renderer,
             const std::vector<std::string>& video, const IdleCase& c, std::vector<Row>& rows) {
  std::vector<std::string> env = childEnv(video), launcherEnv = env;
  launcherEnv.insert(launcherEnv.end(), c.extra.begin(), c.extra.end());
  if (c.pad) {
    // The preload's FIFO for presses is never written: the pad rests.
    const std::string presses = root + "/pad-presses", node = root + "/pad-node";
    mkfifo(presses.c_str(), 0600);
    launcherEnv.push_back("LD_PRELOAD=" + besideBench("liblauncher_test_pad.so"));
    launcherEnv.push_back("LAUNCHER_TEST_PAD=" + presses);
    if (c.node) {
      mkfifo(node.c_str(), 0600);
      launcherEnv.push_back("LAUNCHER_TEST_PAD_NODE=" + node);
    }
  }
  const std::string picture = root + kBackgroundFile2;
  const pid_t pids[2] = {startChild({o.launcher, root}, launcherEnv),
                         startChild({besideBench("bench_bare"), "--picture", picture, "--on-change"}, env)};
  SDL_Delay(3000);  // windows open, the launcher's start-up update check ends
  bool building = !c.build;
  if (c.build && pids[0] > 0) {
    // The Game page opens on Start Game with the game built: Build Game is
    // one row up. The key goes to the launcher's window through the X server.
    const ChildRun found = runChild({"/usr/bin/env", "xdotool", "search", "--pid", std::to_string(pids[0])}, env);
    const std::string id = found.out.substr(0, found.out.find('\n'));
    runChild({"/usr/bin/env", "xdotool", "windowfocus", "--sync", id, "key", "Up", "key", "Return"}, env);
    SDL_Delay(1000);
    building = !readFile(root + kBuildLogFile).empty();
  }
  const Turns turns = measureInTurns(pids, kIdleBlocks, kBlockMs, kSettleMs);
  for (pid_t pid : pids) endChild(pid);
  if (!turns.alive || !building) {
    std::fprintf(stderr, "bench: idle CPU on %s with %s%s: a program did not start\n", where.c_str(),
                 renderer.c_str(), c.what.c_str());
    return;
  }
  const Spread launcher = spreadOf(turns.share[0]);
  auto percent = [](double v) { return format("%.3f %%", v * 100); };
  rows.push_back({"CPU over 20 s, Game page, " + where + " (" + renderer + ")" + c.what +
                      ", against present on change (bench_bare --on-change)",
                  percent(launcher.median) + " (" + format("%.3f", launcher.lo * 100) + "-" +
                      format("%.3f", launcher.hi * 100) + ")",
                  percent(median(turns.share[1])), times(ratioSpread(turns.share[0], turns.share[1])),
                  c.goal.empty() ? "" : c.goal, c.goal.empty() ? kNoGoal : judge(launcher, 0.002)});
}

}  // namespace

void idleRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: idle CPU...\n");
  const std::string goal = "<= 0.200 %";
  const std::vector<std::pair<std::string, std::vector<std::string>>> displays = {{"Xvfb", xvfbEnv(o)},
                                                                                   {"weston", westonEnv(o)}};
  for (const auto& [where, display] : displays) {
    if (display.empty()) continue;
    for (const auto& [renderer, driver] :
         {std::pair{std::string("software"), softwareOn(where)}, std::pair{std::string("opengl"), kOpenGl}}) {
      std::vector<std::string> video = display;
      video.insert(video.end(), driver.begin(), driver.end());
      std::vector<IdleCase> cases = {{", idle", {}, false, false, false, goal}};
      if (where == "Xvfb") {
        cases.push_back({", idle, a pad with a device node", {}, true, true, false, goal});
        cases.push_back({", idle, a pad without one (looked at every 4 ms)", {}, true, false, false, goal});
        cases.push_back({", a build running", {"DEMO_BUILD_SECONDS=600"}, false, false, true, ""});
      }
      for (const IdleCase& c : cases) {
        if (!wants(o, c.build ? "build" : "idle")) continue;
        const std::string root = scratch + "/idle-" + where + "-" + renderer + "-" + std::to_string(rows.size());
        makeInstallation(o.source, root);
        idleRow(o, root, where, renderer, video, c, rows);
      }
    }
  }
}

}  // namespace bench
