// The search for disc images nearby, from the key press to the picture: the
// real launcher in a child of the bench (mode search) in Steam mode on the
// offscreen driver's software renderer, vsync on, its home holding 10 or
// 100,000 files and the image in Downloads. Return on the Disc 2 ISO row goes
// through SDL's queue; the real loop runs pass after pass with its sleeps
// until a pass presents the image's name in the footer. Beside each press,
// the floor: listing the home and its Downloads (opendir and readdir of
// every entry), which the search does and more. The goal: the picture within
// one refresh of the listing's own time.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "tools/bench/bench.h"
#include "ui/pages.h"

namespace bench {

namespace {

constexpr int kPresses = 9;
constexpr double kRefreshNs = 1e9 / 60;

double listingNs(const std::string& home) {
  const long long t = wallNs();
  long entries = 0;
  for (const std::string& folder : {home, home + "/Downloads"}) {
    if (DIR* dir = opendir(folder.c_str())) {
      while (readdir(dir)) ++entries;
      closedir(dir);
    }
  }
  const double ns = static_cast<double>(wallNs() - t);
  return entries > 0 ? ns : NAN;
}

// Passes of the real loop with their sleeps until `done` holds after one
// that presented, or `seconds` are up: the tick (ns) of that present, or 0.
uint64_t passesUntil(RealLauncher& app, const std::function<bool()>& done, double seconds) {
  const uint64_t limit = SDL_GetTicks() + static_cast<uint64_t>(seconds * 1000);
  while (SDL_GetTicks() < limit) {
    if (!app.frame()) return 0;
    if (app.launcher.loop.presented && done()) return SDL_GetTicksNS();
    waitForChange(app.state(), app.launcher.loop, limit);
  }
  return 0;
}

}  // namespace

// mode search: presses of Return on the Disc 2 ISO row, each to the picture
int searchMode(const std::string& root, int files) {
  const std::string home = root + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("SteamDeck", "1", 1);
  RealLauncher app(root);
  if (!app.running) return 1;
  LauncherState& state = app.state();
  state.mediaParents.clear();  // the machine's own media are not the bench's
  setVSync(state, app.launcher.loop, true);
  settleUpdateCheck(app);
  std::vector<double> pressNs, floorNs;
  for (int press = 0; press < kPresses; ++press) {
    state.discPath.clear();
    state.nearbyTaken.clear();
    showRow(state, RowDisc);
    passesUntil(app, [] { return false; }, 0.2 + 0.005 * press);  // at rest, at another moment of the refresh
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.key = SDLK_RETURN;
    key.key.down = true;
    const uint64_t pressed = SDL_GetTicksNS();
    SDL_PushEvent(&key);
    const uint64_t shown =
        passesUntil(app, [&] { return state.status.find("Disc2.iso from Downloads") != std::string::npos; }, 30);
    if (shown == 0) return 1;
    pressNs.push_back(static_cast<double>(shown - pressed));
    floorNs.push_back(listingNs(home));
  }
  const Spread press = spreadOf(pressNs);
  std::printf("search files=%d press_ns=%.0f lo=%.0f hi=%.0f floor_ns=%.0f\n", files, press.median, press.lo, press.hi,
              median(floorNs));
  return 0;
}

void searchRows(const Options& o, const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: key press to the image found nearby...\n");
  for (const int files : {10, 100000}) {
    const std::string root = scratch + "/search-" + std::to_string(files);
    makeInstallation(o.source, root);
    std::filesystem::remove(root + "/Disc 2.iso");  // the one image is the one in Downloads
    const std::string home = root + "/home";
    writeFile(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    writeFile(home + "/Downloads/Disc2.iso", std::string(4096, 'x'));
    for (int i = 0; i < files; ++i) writeFile(home + "/file-" + std::to_string(i) + ".txt", "");
    const ChildRun run = runChild({selfPath(), "search", root, std::to_string(files)}, childEnv(kSoftware));
    if (run.status != 0) {
      std::fprintf(stderr, "bench: the search child for %d files exited %d\n", files, run.status);
      continue;
    }
    const Spread press{number(run.out, "press_ns"), number(run.out, "lo"), number(run.out, "hi")};
    const double floor = number(run.out, "floor_ns");
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.2f ms (%.2f-%.2f)", press.median / 1e6, press.lo / 1e6, press.hi / 1e6);
    rows.push_back({"Search nearby, " + std::to_string(files) +
                        " files: key press to picture, offscreen (software), vsync, against listing the home",
                    figure, ms(floor), "", "<= listing + " + ms(kRefreshNs), judge(press, floor + kRefreshNs)});
  }
}

}  // namespace bench
