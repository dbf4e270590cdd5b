// The launcher's benchmark: every figure is measured beside its floor in the
// same run and printed as a ratio, because absolute times on these machines
// drift. Run without a mode it builds scratch installations under /tmp, runs
// each measurement (most in fresh child processes of itself) and prints the
// table; the modes are those children.
//   bench --source DIR [--xvfb :N] [--wayland SOCKET --runtime-dir DIR] [--runs N] [--launcher EXE]
//                                              the whole table; --launcher measures another build's
//                                              executable in the rows that run it as the player does;
//                                              --only start,idle,build,held,frames,search,tasks,disc,log some of them
//   bench first-frame ROOT FRAMES              start-up to the first frame, then peak memory at 60 Hz
//   bench frames ROOT                          CPU and heap allocations per drawn frame
//   bench repaint ROOT                         the launcher repainting every frame (a held key's floor)
//   bench search ROOT FILES                    key press to the picture of an image found nearby
//   bench update ROOT                          a talkative update script
//   bench disc ROOT IMAGE                      the disc check of a large image beside sha1sum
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
  auto wanted = [&](const char* group) { return wants(o, group); };
  if (wanted("start")) startUpRows(o, installation, rows);
  if (wanted("idle") || wanted("build")) idleRows(o, scratch.path, rows);
  if (wanted("held")) heldKeyRows(o, scratch.path, rows);
  if (wanted("frames")) frameRows(o, installation, rows);
  if (wanted("search")) searchRows(o, scratch.path, rows);
  SDL_Init(0);  // the build and update run in this process from here on
  if (wanted("tasks")) {
    logRefreshRows(scratch.path, rows);
    settingsRows(scratch.path, rows);
    updateRows(o, scratch.path, rows);
  }
  if (wanted("disc")) discCheckRows(o, scratch.path, rows);
  SDL_Quit();
  if (wanted("log")) logViewRows(o, scratch.path, rows);

  printTable(rows);
  std::printf("\nEach row names its floor: a program doing strictly less than the launcher must, built and run in\n"
              "the same run, taken in turn with it. Ratios are medians of runs or blocks with the quartiles in\n"
              "brackets. A verdict is given only where the goal lies farther from the median than the quartiles lie\n"
              "apart (else \"within spread\"); rows without a goal say \"no goal\". Frames are drawn with vsync on,\n"
              "as the player runs the launcher.\n");
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "first-frame") return bench::firstFrameMode(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 2 && args[0] == "frames") return bench::framesMode(args[1]);
  if (args.size() == 2 && args[0] == "update") return bench::updateMode(args[1]);
  if (args.size() == 2 && args[0] == "repaint") return bench::repaintMode(args[1]);
  if (args.size() == 3 && args[0] == "search") return bench::searchMode(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 3 && args[0] == "disc") return bench::discMode(args[1], args[2]);
  if (args.size() == 2 && args[0] == "log-view") return bench::logViewMode(args[1]);

  bench::Options o;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--source") o.source = args[i + 1];
    else if (args[i] == "--xvfb") o.xvfb = args[i + 1];
    else if (args[i] == "--wayland") o.wayland = args[i + 1];
    else if (args[i] == "--runtime-dir") o.runtimeDir = args[i + 1];
    else if (args[i] == "--runs") o.runs = std::max(1, std::atoi(args[i + 1].c_str()));
    else if (args[i] == "--launcher") o.launcher = args[i + 1];
    else if (args[i] == "--only") o.only = args[i + 1];
  }
  if (o.launcher.empty()) o.launcher = bench::besideBench("launcher");
  if (o.source.empty() || args.size() % 2) {
    std::fprintf(stderr, "usage: bench --source DIR [--xvfb :N] [--wayland SOCKET --runtime-dir DIR] [--runs N] "
                         "[--launcher EXE] [--only GROUPS]\n");
    return 2;
  }
  return bench::tableMode(o);
}
