// The launcher's benchmark: every figure is measured beside its floor in the
// same run and printed as a ratio, because absolute times on these machines
// drift. Run without a mode it builds scratch installations under /tmp, runs
// each measurement (most in fresh child processes of itself) and prints the
// table; the modes are those children.
//   bench --source DIR [--xvfb :N] [--runs N]   the whole table
//   bench first-frame ROOT FRAMES              start-up to the first frame, then peak memory at 60 Hz
//   bench frames ROOT                          CPU and heap allocations per frame
//   bench update ROOT                          a talkative update script
//   bench log-view ROOT                        the build log view on a 200 MB log, and following one
// The launcher itself is never told it is measured: the children call the
// real startUp, runFrame, pollBuild and settings functions, and only the
// clock readings and the allocation counter (frames.cpp) are the bench's own.
// Each figure is a file of this folder; bench.h is what they share.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/bench/bench.h"

namespace bench {
namespace {

// The whole table, figure by figure in the order it is printed; each
// figure's own file says what it measures against what.
int tableMode(const Options& o) {
  ScratchDir scratch;
  if (scratch.path.empty()) return 1;
  std::vector<Row> rows;
  const std::string installation = scratch.path + "/installation";
  makeInstallation(o.source, installation);
  startUpRows(o, installation, rows);
  idleRows(o, scratch.path, rows);
  frameRows(installation, rows);
  SDL_Init(0);  // the build and update run in this process from here on
  logRefreshRows(scratch.path, rows);
  settingsRows(scratch.path, rows);
  updateRows(o, scratch.path, rows);
  SDL_Quit();
  logViewRows(o, scratch.path, rows);

  printTable(rows);
  std::printf("\nRatios are medians of runs or blocks taken in turn with their floor, with the quartiles in\n"
              "brackets. Floors: first frame and memory, a bare SDL program that starts video and gamepads and shows\n"
              "the same 1280 x 800 window with the background picture, one fill and one text (memory after 20 more\n"
              "frames at 60 Hz in both); idle CPU, the real launcher on its Game page for 5 blocks of 2 s against bare\n"
              "programs that draw that every frame, or only clear and present, all with vsync; frame CPU, clear +\n"
              "present on the same renderer (software, vsync off), and a frame that changes against the same frames\n"
              "painted straight onto the screen without the kept frame; settings, the same bytes read, written to a\n"
              "temporary file, synced and renamed; update, the same script read to its end in one blocking call;\n"
              "longest frame, one 60 Hz refresh; the log view's memory, the 8 MiB it may hold.\n");
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "first-frame") return bench::firstFrameMode(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 2 && args[0] == "frames") return bench::framesMode(args[1]);
  if (args.size() == 2 && args[0] == "update") return bench::updateMode(args[1]);
  if (args.size() == 2 && args[0] == "log-view") return bench::logViewMode(args[1]);

  bench::Options o;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--source") o.source = args[i + 1];
    else if (args[i] == "--xvfb") o.xvfb = args[i + 1];
    else if (args[i] == "--runs") o.runs = std::max(1, std::atoi(args[i + 1].c_str()));
  }
  if (o.source.empty() || args.size() % 2) {
    std::fprintf(stderr, "usage: bench --source DIR [--xvfb :N] [--runs N]\n");
    return 2;
  }
  return bench::tableMode(o);
}
