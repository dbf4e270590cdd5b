// Start-up and shutdown. startUp takes the root from the command line, loads
// the settings, starts SDL, opens the window and renderer, loads the icon,
// background, cursors and glyphs and fills the rows; shutDown writes the
// settings back and releases everything in a fixed order. The frame loop
// between them lives in frame_loop.cpp.
#include "app/launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/add_to_steam.h"
#include "app/report.h"
#include "app/signals.h"
#include "tasks/log_feed.h"
#include "settings/settings_file.h"
#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "tasks/helper.h"
#include "tasks/nearby_search.h"
#include "tasks/process.h"
#include "tasks/settings_save.h"
#include "tasks/update.h"
#include "tasks/versions.h"
#include "ui/draw.h"
#include "ui/page_table.h"
#include "ui/png.h"
#include "ui/prompts.h"

namespace {

constexpr const char* kWindowTitle = "Varkona Zelthar";
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
constexpr int kLogicalWidth = 640;   // the screen is drawn in these units
constexpr int kLogicalHeight = 400;
constexpr int32_t kFallbackDisplayHeight = 720;  // when no display mode can be read

DisplaySize primaryDisplaySize() {
  DisplaySize size;
  if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay())) {
    size.w = mode->w;
    size.h = mode->h;
    size.valid = true;
  }
  return size;
}

// Set to anything, even an empty text, either variable means Steam's
// Big Picture mode or a Steam Deck.
bool steamMode() { return SDL_getenv("SteamTenfoot") != nullptr || SDL_getenv("SteamDeck") != nullptr; }

// The root as given, made safe to pass on. An empty argument is the current
// folder, as no argument is, not the filesystem's root ("" + "/private"). A
// root that begins with "-" gets "./" in front, so that setsid and python3,
// which are handed paths under it, never read one as an option.
std::string rootFromArgument(const char* argument) {
  if (!argument || !argument[0]) return ".";
  if (argument[0] == '-') return std::string("./") + argument;
  return argument;
}

void loadIcon(LauncherState& state) {
  std::string path = rootPath(state, kIconFile);
  if (SDL_Surface* icon = loadPng(path.c_str())) {
    SDL_SetWindowIcon(state.window, icon);
    SDL_DestroySurface(icon);
  }
}

// The first picture that loads wins, even when its texture cannot be made.
void loadBackground(LauncherState& state) {
  for (const char* relative : {kBackgroundFile, kBackgroundFile2}) {
    std::string path = rootPath(state, relative);
    if (SDL_Surface* picture = loadPng(path.c_str())) {
      state.background = SDL_CreateTextureFromSurface(state.renderer, picture);
      SDL_DestroySurface(picture);
      return;
    }
  }
}

void closeGamepads() {
  int count = 0;
  if (SDL_JoystickID* ids = SDL_GetGamepads(&count)) {
    for (int i = 0; i < count; ++i)
      if (SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i])) SDL_CloseGamepad(pad);
    SDL_free(ids);
  }
}

// A file dialog that answered after the loop ended left its copied path in
// the queue; SDL_Quit would drop the event but not the copy.
void freePendingDialogResults() {
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_USER, SDL_EVENT_USER) == 1)
    if (event.user.code == kDialogPath || event.user.code == kDialogError) SDL_free(event.user.data1);
}

void releaseSdlObjects(LauncherState& state) {
  if (state.defaultCursor) SDL_DestroyCursor(state.defaultCursor);
  if (state.pointerCursor) SDL_DestroyCursor(state.pointerCursor);
  if (state.background) SDL_DestroyTexture(state.background);
  for (SDL_Texture*& glyph : state.glyphs) {
    if (glyph) SDL_DestroyTexture(glyph);
    glyph = nullptr;
  }
  state.defaultCursor = state.pointerCursor = nullptr;
  state.background = nullptr;
}

// storeRowValues and saveSettings, with the caller's message when the file
// cannot be written; returns the exit status that leaves.
int32_t writeSettings(Launcher& launcher, int32_t status) {
  storeRowValues(launcher.state.values, launcher.state.discPath, status, launcher.startupAspect,
                 launcher.snapshot.screen, primaryDisplaySize(), launcher.settings);
  LauncherState& state = launcher.state;
  if (!saveSettingsAway(state.helperProgram, launcher.settingsPath, launcher.settings, state.leftBehind)) {
    std::fprintf(stderr, "launcher: cannot write %s\n", launcher.settingsPath.c_str());
    status = 1;  // the game is not started on settings it would not find
  }
  return status;
}

// A display library may end the process itself in the middle of the run:
// Xlib calls exit() when the X server goes away (Xvfb killed, gamescope
// ending, Steam leaving Game Mode), so the frame loop never returns and
// shutDown never runs. An exit hook then does what a quit would: writes the
// settings and stops a build under way (an install runs on to its end). The
// run's one save is taken by whoever comes first, the hook or shutDown, and
// the hook saves only on the frame loop's own thread, where SDL makes every
// X call: an exit() from another thread cannot save while the loop may be
// changing what it would save, and only waits for a save under way.
enum SaveStage : int { kSaveOpen, kSaveBusy, kSaveDone };
std::atomic<Launcher*> exitSaveRun{nullptr};
std::atomic<int> saveStage{kSaveDone};
pthread_t loopThread;
pid_t launcherPid = 0;  // a forked child inherits the hook, never the save

bool takeSave() {
  int open = kSaveOpen;
  return saveStage.compare_exchange_strong(open, kSaveBusy);
}

void saveFromExit() {
  Launcher* run = exitSaveRun.load();
  if (!run || getpid() != launcherPid) return;
  if (pthread_equal(pthread_self(), loopThread) && takeSave()) {
    (void)writeSettings(*run, 1);  // exit() decides the status; it is never Play's 0
    saveStage = kSaveDone;
    stopBuild(run->state);
    return;
  }
  const timespec pause{0, 5 * 1000 * 1000};
  while (saveStage.load() == kSaveBusy) nanosleep(&pause, nullptr);
}

void armExitSave(Launcher& launcher) {
  static const bool registered = std::atexit(saveFromExit) == 0;
  if (!registered) return;
  loopThread = pthread_self();
  launcherPid = getpid();
  saveStage = kSaveOpen;
  exitSaveRun = &launcher;
}

void disarmExitSave() { exitSaveRun = nullptr; }

// Descriptors the launcher was handed by whoever started it (a shell's, a
// game store's, a file manager's) are nobody's business here: marked
// close-on-exec, none reaches a build or the game's build tools. And SDL
// refuses to start any child at all while an inheritable descriptor at or
// above the soft open-file limit is open, which a low limit set after the
// descriptor was opened leaves behind.
void keepInheritedDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd > INT_MAX || fd == dirfd(folder))
      continue;
    // Descriptors that a tool running the launcher keeps for itself
    // (Valgrind's) are refused here, and stay as they are.
    const int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) (void)fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(folder);
}

}  // namespace

int32_t startUp(Launcher& launcher, int argc, char** argv) {
  std::string root = rootFromArgument(argc > 1 ? argv[1] : nullptr);
  launcher.settingsPath = root + kSettingsFile;
  launcher.settings = loadSettings(launcher.settingsPath);

  // Before SDL starts: the window's X11 class and Wayland app id come from the
  // identifier, so desktops match the window to the installed entry.
  SDL_SetAppMetadata(LAUNCHER_APP_NAME, LAUNCHER_VERSION, LAUNCHER_APP_ID);
  // The quit signals are the launcher's own (app/signals.h): SDL's would
  // turn SIGTERM into the same quit event as the window's close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    std::fprintf(stderr, "launcher: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  catchQuitSignals();

  DisplaySize display = primaryDisplaySize();
  int32_t displayHeight = display.valid ? display.h : kFallbackDisplayHeight;
  if (launcher.settings.height == 0) launcher.settings.height = displayHeight;
  bool steam = steamMode();

  LauncherState& state = launcher.state;
  // Started afresh in place, with no temporary beside it: of one, GCC 12 at
  // -O3 says falsely that its strings may be destroyed uninitialised.
  std::destroy_at(&state);
  std::construct_at(&state);
  state.rootDir = root;
  state.gameBuilt = pathExists(rootPath(state, kRunnerFile));
  state.versionPresent = pathExists(rootPath(state, kVersionFile));
  state.logExists = pathExists(rootPath(state, kBuildLogFile));
  readVersions(state);
  findBuildScript(state);
  state.gamepadPrompts = steam;
  state.discPath = launcher.settings.game_source;
  state.steamMode = steam;
  state.mediaParents = removableMediaParents();
  state.discSearchProgram = discSearchProgramBeside();
  state.helperProgram = programBeside(kHelperProgram);
  state.discCheckProgram = programBeside(kDiscCheckProgram);

  SDL_WindowFlags flags = steam ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_RESIZABLE;
  if (!SDL_CreateWindowAndRenderer(kWindowTitle, kWindowWidth, kWindowHeight, flags, &state.window,
                                   &state.renderer)) {
    std::fprintf(stderr, "launcher: cannot open a window: %s\n", SDL_GetError());
    releaseQuitSignals();
    SDL_Quit();
    return 1;
  }
  state.defaultCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_DEFAULT);
  state.pointerCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_POINTER);
  loadIcon(state);

  // Whole-number scaling keeps the 8 x 8 debug font crisp.
  SDL_SetRenderLogicalPresentation(state.renderer, kLogicalWidth, kLogicalHeight,
                                   SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
  // SDL 3.2 lays the presentation out for the draws only once the viewport
  // is set again: a window that opened at another size (fullscreen on a
  // larger display) would get its first frame without the letterbox.
  SDL_SetRenderViewport(state.renderer, nullptr);
  SDL_SetRenderDrawBlendMode(state.renderer, SDL_BLENDMODE_BLEND);

  loadBackground(state);
  for (size_t i = 0; i < kGlyphNames.size(); ++i)
    state.glyphs[i] = loadGlyph(state.renderer, state.rootDir, kGlyphNames[i]);

  fillRowValues(launcher.settings, displayHeight, state.values, state.defaults);
  if (state.values[RowCheckAtStartup] != 0 && state.versionPresent) startUpdate(state, true);

  // A game to be built again opens on Build Game, as a failed build leaves it.
  const bool rebuild = rebuildNeeded(state) && !state.discPath.empty();
  state.selectedRow = rowPosition(state, readyToPlay(state) ? RowStartGame : rebuild ? RowBuildGame : RowDisc);
  launcher.snapshot = launcher.settings;
  launcher.startupAspect = state.values[RowAspectRatio];
  launcher.loop = LoopState{};
  launcher.loop.fullscreen = steam;
  launcher.loop.discCheckWaits = !state.discPath.empty();
  setVSync(state, launcher.loop, true);  // paces the loop
  return kKeepRunning;
}

int32_t shutDown(Launcher& launcher) {
  LauncherState& state = launcher.state;
  int32_t status = launcher.loop.exitStatus == 0 ? 0 : 1;

  if (exitSaveRun.load() != &launcher) {
    status = writeSettings(launcher, status);
  } else if (takeSave()) {
    status = writeSettings(launcher, status);
    saveStage = kSaveDone;  // an exit() from here on has nothing left to save
  }

  closeGamepads();
  forgetPadDevices(launcher.loop.padDevices);
  releaseSdlObjects(state);
  stopSteamCommand(state);
  stopReport(state);
  stopLogFeed(state);  // the log view's follower, when it is open
  stopTasks(state);
  stopNearbySearch(state);
  endDiscChecks(state);
  endDiscDialog(state);
  freePendingDialogResults();
  SDL_DestroyRenderer(state.renderer);
  SDL_DestroyWindow(state.window);
  state.renderer = nullptr;
  state.window = nullptr;
  releaseQuitSignals();  // its thread is SDL's, and must be gone before SDL is
  SDL_Quit();
  return status;
}

namespace {

// The version line: the launcher's, and in a port's build the port's
// release before it.
std::string versionLine() {
  std::string line = LAUNCHER_APP_NAME " ";
  if (LAUNCHER_PORT_VERSION[0]) line += LAUNCHER_PORT_VERSION ", ";
  return line + "launcher " LAUNCHER_VERSION "\n";
}

// --help and --version answer on standard output before SDL starts: no
// window, no display needed, nothing read or written. The Steam commands
// (app/add_to_steam.h) are the only other options; any other first argument
// is the root, as always (one named like an option is reached as ./--help).
bool answersOption(const char* argument, int& status) {
  if (!argument) return false;
  std::string text;
  if (std::strcmp(argument, "--version") == 0) {
    text = versionLine();
  } else if (std::strcmp(argument, "--help") == 0) {
    text = "Usage: launcher [ROOT]\n"
           "       launcher --add-to-steam [--close-steam] [ROOT]\n"
           "       launcher --remove-from-steam [ROOT]\n"
           "       launcher --steam-status [ROOT]\n"
           "       launcher --help | --version\n"
           "\n"
           "The " LAUNCHER_APP_NAME " launcher: it opens its window on the installation folder ROOT\n"
           "(by default the current folder), keeps the game's settings in ROOT/private/,\n"
           "builds the game there and exits with status 0 when the player chooses Play.\n"
           "Players start it through the starter script, varkona-zelthar.sh in ROOT\n"
           "(or the varkona-zelthar command), which then starts the game.\n"
           "\n"
           "The Steam commands open no window and say one sentence each: --add-to-steam\n"
           "puts the game in Steam's library with its artwork (with --close-steam it\n"
           "closes a running Steam first and starts it again after), --remove-from-steam\n"
           "takes it out again, and --steam-status says what the Add to Steam row would.\n"
           "Their status is 0 when done, 1 on a failure, 3 when Steam runs, 4 when no\n"
           "Steam with an account is found, 5 when Steam did not close within 30 s.\n";
  } else {
    return false;
  }
  status = std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
  return true;
}

// The executable itself runs the Steam commands of the Add to Steam row: the
// one named by its own argv[0] where that is a path (a tool running it,
// such as Valgrind, is /proc/self/exe then), else the running file.
std::string ownExecutable(const char* argv0) {
  char path[PATH_MAX];
  if (argv0 && std::strchr(argv0, '/') && realpath(argv0, path)) return path;
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int runLauncher(int argc, char** argv) {
  int answered = 0;
  if (answersOption(argc > 1 ? argv[1] : nullptr, answered)) return answered;
  resetInheritedSignals();
  if (const int status = runSteamCommand(argc, argv); status >= 0) return status;
  keepInheritedDescriptors();
  Launcher launcher;
  if (startUp(launcher, argc, argv) != kKeepRunning) return 1;
  launcher.state.steamHelper = ownExecutable(argc > 0 ? argv[0] : nullptr);
  armExitSave(launcher);
  runFrameLoop(launcher.state, launcher.loop);
  const int status = shutDown(launcher);
  disarmExitSave();
  return status;
}
