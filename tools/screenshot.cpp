// Renders named situations of the launcher's screen to PNG files with the real
// paintFrame, through SDL's offscreen driver and software renderer: at the
// logical 640 x 400 and at 1280 x 800 (2x) for documentation.
//   screenshot --all DIR [--background PNG]     every situation, DIR/<name>.png and DIR/<name>@2x.png
//   screenshot SITUATION FILE [--background PNG] one situation at 640 x 400 (FILE@2x.png beside it)
//   screenshot --list                            the situations and what they show
// With --presented each picture is put on the screen as the frame loop puts
// it there (drawn and presented, then asked for again, which draws nothing)
// and read back from the screen after the present. With
// --window WxH[,WxH...] each picture is the whole window of each size instead,
// letterbox included, in <name>-WxH.png (FILE-WxH.png).
// Every text on the screen is the launcher's own: each situation is made by
// calling the launcher's functions on a scratch installation (a build log, a
// stand-in interpreter), never by writing a status line here. A running
// build or install is a real `sleep` child, stopped with the launcher's own
// stopTasks before the tool ends.
#include <SDL3/SDL.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/input.h"
#include "settings/settings.h"
#include "state/state.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "tasks/versions.h"
#include "ui/draw.h"
#include "ui/log_view.h"
#include "ui/nearby_status.h"
#include "ui/pages.h"
#include "ui/png.h"

namespace {

constexpr int kLogicalW = 640, kLogicalH = 400;
constexpr uint64_t kNow = 600000;  // the clock every situation is painted at: ten minutes in
constexpr const char* kDemoDisc = "/home/player/Games/Varkona Zelthar Disc 2.iso";

// What a situation sets up beyond LauncherState, to be undone afterwards.
struct Scene {
  LauncherState state;
  SDL_JoystickID virtualPad = 0;
  SDL_Gamepad* pad = nullptr;
};

SDL_Process* harmlessChild() {
  const char* argv[] = {"sleep", "60", nullptr};
  return SDL_CreateProcess(argv, false);
}

// A file of the scene's installation, made with its folders; the first one
// makes the installation itself, a scratch folder the scene's root points at.
void putFile(Scene& scene, const char* relative, std::string_view text, bool executable = false) {
  namespace fs = std::filesystem;
  LauncherState& s = scene.state;
  if (s.rootDir == ".") {
    std::string folder = (fs::temp_directory_path() / "screenshot-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;  // the situation then shows what a missing file gives
    s.rootDir = folder;
  }
  const fs::path path = rootPath(s, relative);
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
}

// A player's installation: a release with the game built from a chosen disc.
void builtRelease(Scene& scene) {
  LauncherState& s = scene.state;
  s.gameBuilt = true;
  s.versionPresent = true;
  s.discPath = kDemoDisc;
}

void gamePage(Scene& scene) { builtRelease(scene); }
void videoPage(Scene& scene) { builtRelease(scene); showRow(scene.state, RowDisplayMode); }
void audioPage(Scene& scene) { builtRelease(scene); showRow(scene.state, RowHitVoices); }
void gameplayPage(Scene& scene) { builtRelease(scene); showRow(scene.state, RowUnlocks); }

void updatesPage(Scene& scene) {
  builtRelease(scene);
  scene.state.availableVersion = "1.4.0";
  showRow(scene.state, RowReleaseCheck);
}

void pageListFocused(Scene& scene) {
  builtRelease(scene);
  scene.state.page = PageGameplay;
  scene.state.rowsFocused = false;
}

// Three minutes into a build, as its log's last line reads.
void buildRunning(Scene& scene) {
  LauncherState& s = scene.state;
  s.discPath = kDemoDisc;
  s.versionPresent = true;
  putFile(scene, kBuildLogFile, "[41/112] Recompiling overlay functions (pass 2 of 3)\n");
  s.buildProcess = harmlessChild();
  s.buildStarted = kNow - 192000;
  pollBuild(s, kNow);
  showRow(s, RowLighting);
}

// Release Check pressed with 1.4.0 known, and a key pressed since. The
// installation's own interpreter stands in for the update script.
void startInstall(Scene& scene) {
  builtRelease(scene);
  LauncherState& s = scene.state;
  s.availableVersion = "1.4.0";
  putFile(scene, kVenvPython, "#!/bin/sh\nexec sleep 60\n", true);
  showRow(s, RowReleaseCheck);
  activateRow(s, RowReleaseCheck, kNow);
  inputPrologue(s, false, kNow);
}

void playStationPrompts(Scene& scene) {
  builtRelease(scene);
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = 0x054C;  // Sony
  desc.product_id = 0x0CE6;  // DualSense
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  scene.virtualPad = SDL_AttachVirtualJoystick(&desc);
  if (scene.virtualPad) scene.pad = SDL_OpenGamepad(scene.virtualPad);
  scene.state.gamepadPrompts = true;
  showRow(scene.state, RowKeyboardPlayer);
}

// A rebuild whose script failed, with a last log line longer than the
// status line's two lines can show.
void longStatus(Scene& scene) {
  builtRelease(scene);
  LauncherState& s = scene.state;
  putFile(scene, kRunnerFile, "");
  putFile(scene, kBuildLogFile, "Build failed: the disc image ends before overlay 17 of 112\n");
  const char* argv[] = {"/bin/sh", "-c", "exit 1", nullptr};
  s.buildProcess = SDL_CreateProcess(argv, false);
  if (s.buildProcess) SDL_WaitProcess(s.buildProcess, true, nullptr);
  pollBuild(s, kNow);
  showRow(s, RowBuildGame);
}

// Reset Defaults clicked once on the Video page.
void resetArmed(Scene& scene) {
  builtRelease(scene);
  LauncherState& s = scene.state;
  showRow(s, RowResolution);
  resetDefaults(s, kNow);
}

void firstRun(Scene& scene) {
  scene.state.versionPresent = true;
  scene.state.selectedRow = rowPosition(scene.state, RowDisc);
}

// Steam Game Mode with the pad alone: the first of three images found
// nearby has just been taken.
void discFound(Scene& scene) {
  LauncherState& s = scene.state;
  s.versionPresent = true;
  s.steamMode = true;
  s.gamepadPrompts = true;
  s.discPath = "/home/deck/Downloads/Disc2.iso";
  showRow(s, RowBuildGame);
  s.status = nearbyStatus("Disc2.iso", "Downloads", 1, 3);
}

// A build that failed, its log open at the first line that looks like an
// error: what a player reads on the couch before pressing Save report.
void buildLog(Scene& scene) {
  LauncherState& s = scene.state;
  s.versionPresent = true;
  s.discPath = kDemoDisc;
  s.logExists = true;
  showRow(s, RowBuildGame);
  std::string log =
      "Varkona Zelthar build (Linux desktop)\n"
      "Installation: /home/player/Games/varkona-zelthar\n"
      "[1/9] Checking disc image\n"
      "Disc image: /home/player/Games/Varkona Zelthar Disc 2.iso\n"
      "[2/9] Reading the game partition\n"
      "  partition at 0x18300000, 7.2 GB\n"
      "[3/9] Reading default.xbe\n"
      "  section .text       0x00011000  1843200 bytes\n"
      "  section .rdata      0x001d3000   262144 bytes\n"
      "  section .data       0x00213000   458752 bytes\n"
      "[4/9] Recompiling functions\n";
  for (int i = 1; i <= 8; ++i)
    log += "  pass " + std::to_string(i) + " of 8: " + std::to_string(1200 * i) + " of 9600 functions\n";
  log +=
      "[5/9] Recompiling overlays\n"
      "  overlay 17: reading 2048 sectors at 0x2a41000\n"
      "error: overlay 17: read failed at sector 51203 (the image ends early)\n"
      "Traceback (most recent call last):\n"
      "  File \"tools/recompile.py\", line 412, in <module>\n"
      "    overlays.recompile(image, out)\n"
      "  File \"tools/overlays.py\", line 88, in recompile\n"
      "    data = image.read(sector, count)\n"
      "OSError: [Errno 5] Input/output error\n"
      "Build failed: recompiler stopped at overlay 17\n";
  // The log in the scene's installation, read as the view reads it.
  putFile(scene, kBuildLogFile, log);
  s.lastBuild = {true, true, static_cast<uint8_t>(BuildEnd::Failed), 1, 83000};
  s.status = buildOutcomeText({BuildEnd::Failed, "Build failed: recompiler stopped at overlay 17"});
  s.buildStatus = s.status;
  s.helperProgram = programBeside(kHelperProgram);
  openLogView(s, kNow);
  // Its follower hands it over as the frames go; here, as soon as it can.
  for (int i = 0; i < 5000 && s.logView.model.received < log.size(); ++i) {
    SDL_Delay(1);
    pollLogView(s, kNow);
  }
  jumpToLogError(s, true);
}

// A game built from 1.3.0, on a release an update has since taken to 1.4.0,
// as the launcher opens on it again.
void rebuildNeededScene(Scene& scene) {
  builtRelease(scene);
  LauncherState& s = scene.state;
  putFile(scene, kVersionFile, "1.3.0\n");
  putFile(scene, kBuiltVersionFile, "1.3.0\n");
  readVersions(s);
  recordInstalledVersion(s, "1.4.0");
  readVersions(s);
  showRow(s, RowBuildGame);
}

// Build pressed in the launcher's own archive, which has no build script;
// not on SteamOS, whatever this machine is.
void launcherOnly(Scene& scene) {
  LauncherState& s = scene.state;
  putFile(scene, "/bin/launcher", "");
  s.osReleasePath = rootPath(s, "/no-os-release");
  s.discPath = kDemoDisc;
  showRow(s, RowBuildGame);
  startBuild(s, kNow);
}

// The Game page where the launcher's look for Steam found an installation
// with an account, the Add to Steam row selected.
void steamFound(Scene& scene) {
  builtRelease(scene);
  LauncherState& s = scene.state;
  s.steamRow = SteamRow::Add;
  s.steamAccounts = "Deck";
  showRow(s, RowAddToSteam);
}

struct Situation {
  const char* name;
  const char* about;
  void (*setUp)(Scene&);
};

constexpr Situation kSituations[] = {
    {"game",         "Game page of a built release",                     gamePage},
    {"video",        "Video page",                                        videoPage},
    {"audio",        "Audio page",                                        audioPage},
    {"gameplay",     "Gameplay page",                                     gameplayPage},
    {"updates",      "Updates page with a newer release available",      updatesPage},
    {"first-run",    "Game page before a disc is chosen",                 firstRun},
    {"page-list",    "Gameplay page with the page list focused",          pageListFocused},
    {"build",        "a build running, seen on the Video page",           buildRunning},
    {"install",      "an update install running",                         startInstall},
    {"playstation",  "gamepad prompts with a PlayStation pad connected",  playStationPrompts},
    {"long-status",  "a status message too long for two lines",           longStatus},
    {"reset-armed",  "Reset Defaults waiting for its confirming click",   resetArmed},
    {"disc-found",   "Steam mode: a disc image found nearby, taken",      discFound},
    {"build-log",    "the log of a failed build, at its first error",    buildLog},
    {"rebuild",      "a game built before the update installed since",    rebuildNeededScene},
    {"launcher-only", "Build in the launcher's own archive (no build script)", launcherOnly},
    {"steam",        "Game page with Steam found, Add to Steam selected", steamFound},
};

void tearDown(Scene& scene) {
  if (scene.state.logView.open) closeLogView(scene.state);
  stopTasks(scene.state);
  if (scene.state.rootDir != ".") {
    std::error_code ignored;
    std::filesystem::remove_all(scene.state.rootDir, ignored);
  }
  if (scene.pad) SDL_CloseGamepad(scene.pad);
  if (scene.virtualPad) SDL_DetachVirtualJoystick(scene.virtualPad);
  scene.pad = nullptr;
  scene.virtualPad = 0;
}

// One window with the launcher's logical presentation, at a whole-number scale.
struct Canvas {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
};

bool openCanvas(Canvas& canvas, int w, int h) {
  if (!SDL_CreateWindowAndRenderer("Varkona Zelthar", w, h, SDL_WINDOW_HIDDEN, &canvas.window,
                                   &canvas.renderer)) {
    return false;
  }
  SDL_SetRenderLogicalPresentation(canvas.renderer, kLogicalW, kLogicalH,
                                   SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
  SDL_SetRenderViewport(canvas.renderer, nullptr);  // SDL 3.2 takes the presentation in only then
  SDL_SetRenderVSync(canvas.renderer, 0);
  SDL_SetRenderDrawBlendMode(canvas.renderer, SDL_BLENDMODE_BLEND);
  return true;
}

void closeCanvas(Canvas& canvas) {
  if (canvas.renderer) SDL_DestroyRenderer(canvas.renderer);
  if (canvas.window) SDL_DestroyWindow(canvas.window);
}

// The whole window, letterbox included.
bool writePng(SDL_Renderer* renderer, const std::string& path) {
  SDL_Surface* raw = readWholeWindow(renderer);
  if (!raw) return false;
  std::string png;
  const bool encoded = encodePng(raw, false, png);
  SDL_DestroySurface(raw);
  if (!encoded) return false;
  SDL_IOStream* file = SDL_IOFromFile(path.c_str(), "wb");
  if (!file) return false;
  const bool written = SDL_WriteIO(file, png.data(), png.size()) == png.size();
  return SDL_CloseIO(file) && written;
}

bool render(const Situation& situation, Canvas& canvas, SDL_Texture* background, bool presented,
            const std::string& path) {
  Scene scene;
  Settings settings;
  settings.height = 1080;  // as start-up leaves it on a 1080-line display
  fillRowValues(settings, settings.height, scene.state.values, scene.state.defaults);
  scene.state.renderer = canvas.renderer;
  scene.state.window = canvas.window;
  scene.state.background = background;
  situation.setUp(scene);
  SDL_PumpEvents();  // lets a virtual pad's arrival reach the gamepad list
  bool drewAgain = false;
  if (presented) {
    drawFrame(scene.state, kNow);               // a new frame: painted and presented
    drewAgain = drawFrame(scene.state, kNow);   // the same again: nothing to draw
  } else {
    paintFrame(scene.state, kNow);
  }
  const bool ok = !drewAgain && writePng(canvas.renderer, path);
  tearDown(scene);
  if (drewAgain) std::fprintf(stderr, "screenshot: %s: an unchanged frame was drawn again\n", path.c_str());
  if (!ok) std::fprintf(stderr, "screenshot: cannot write %s: %s\n", path.c_str(), SDL_GetError());
  return ok;
}

// The file name with `suffix` before its extension.
std::string suffixed(const std::string& path, const std::string& suffix) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

// A window size and the suffix its pictures' names get.
struct CanvasSize {
  int w = 0, h = 0;
  std::string suffix;
};

// "WxH[,WxH...]"; empty when any size is not two positive whole numbers.
std::vector<CanvasSize> parseSizes(const std::string& list) {
  std::vector<CanvasSize> sizes;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    int w = 0, h = 0;
    char rest = 0;
    if (std::sscanf(item.c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w <= 0 || h <= 0) return {};
    sizes.push_back({w, h, "-" + item});
    at = comma + 1;
  }
  return sizes;
}

const Situation* findSituation(std::string_view name) {
  for (const Situation& s : kSituations) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

int usage() {
  std::fprintf(stderr,
               "usage: screenshot --all DIR [--background PNG] [--presented] [--window WxH[,WxH...]]\n"
               "       screenshot SITUATION FILE [--background PNG] [--presented] [--window WxH[,WxH...]]\n"
               "       screenshot --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string backgroundPath;
  const auto presentedFlag = std::find(args.begin(), args.end(), "--presented");
  const bool presented = presentedFlag != args.end();
  if (presented) args.erase(presentedFlag);
  std::vector<CanvasSize> sizes = {{kLogicalW, kLogicalH, ""}, {2 * kLogicalW, 2 * kLogicalH, "@2x"}};
  for (const char* option : {"--background", "--window"}) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] != option) continue;
      if (args[i] == "--background") {
        backgroundPath = args[i + 1];
      } else {
        sizes = parseSizes(args[i + 1]);
        if (sizes.empty()) return usage();
      }
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  if (args.size() == 1 && args[0] == "--list") {
    for (const Situation& s : kSituations) std::printf("%-12s %s\n", s.name, s.about);
    return 0;
  }
  if (args.size() != 2) return usage();
  const bool all = args[0] == "--all";
  const Situation* one = all ? nullptr : findSituation(args[0]);
  if (!all && !one) {
    std::fprintf(stderr, "screenshot: no situation named %s (see --list)\n", args[0].c_str());
    return 2;
  }

  // Pictures come out the same on every machine: no window appears, and the
  // software renderer draws them.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    std::fprintf(stderr, "screenshot: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  std::vector<Canvas> canvases(sizes.size());
  int status = 0;
  for (size_t i = 0; i < sizes.size() && status == 0; ++i) {
    if (!openCanvas(canvases[i], sizes[i].w, sizes[i].h)) {
      std::fprintf(stderr, "screenshot: cannot open a window: %s\n", SDL_GetError());
      status = 1;
    }
  }
  std::vector<SDL_Texture*> backgrounds(sizes.size());
  if (status == 0 && !backgroundPath.empty()) {
    SDL_Surface* picture = loadPng(backgroundPath.c_str());
    if (!picture) {
      std::fprintf(stderr, "screenshot: cannot read %s\n", backgroundPath.c_str());
      status = 1;
    } else {
      for (size_t i = 0; i < sizes.size(); ++i) {
        backgrounds[i] = SDL_CreateTextureFromSurface(canvases[i].renderer, picture);
      }
      SDL_DestroySurface(picture);
    }
  }

  if (status == 0 && all) SDL_CreateDirectory(args[1].c_str());
  if (status == 0) {
    for (const Situation& s : kSituations) {
      if (!all && &s != one) continue;
      const std::string file = all ? args[1] + "/" + s.name + ".png" : args[1];
      for (size_t i = 0; i < sizes.size() && status == 0; ++i) {
        if (!render(s, canvases[i], backgrounds[i], presented, suffixed(file, sizes[i].suffix))) status = 1;
      }
      if (status != 0) break;
    }
  }
  for (SDL_Texture* texture : backgrounds) {
    if (texture) SDL_DestroyTexture(texture);
  }
  for (Canvas& canvas : canvases) closeCanvas(canvas);
  SDL_Quit();
  return status;
}
