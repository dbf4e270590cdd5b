// Shared helpers for the tests: temporary installation roots, files, running
// the real launcher executable (optionally under its own Xvfb display), and
// an offscreen SDL window with a software renderer for in-process tests.
#pragma once

#include <SDL3/SDL.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/launcher.h"
#include "app/state.h"

namespace test {

// A fresh directory under /tmp, removed with its contents at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

void writeFile(const std::string& path, const std::string& bytes, bool executable = false);
std::string readFile(const std::string& path);  // empty when missing
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);
// Copies the repo's demo installation (demo/) into `root`, without the
// private/ and build/ folders a local run may have left there.
void copyDemoRoot(const std::string& root);
// The last non-blank line of a text, carriage returns removed: what the
// launcher shows of a build log.
std::string lastLine(std::string text);

// A child program run to its end, with what it printed.
struct RunResult {
  int status = -1;      // exit status, or 128 + signal
  std::string out;      // standard output
  std::string err;      // standard error
  bool timedOut = false;
};
// argv[0] is searched in PATH. `env` entries "NAME=value" are added to (or,
// with an empty value after "=", override) the test's environment; an entry
// "-NAME" removes NAME.
RunResult runProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {}, double timeoutSeconds = 60);

// A child started in the background, in a process group of its own.
struct Spawned {
  pid_t pid = -1;
  std::string outPath, errPath;  // where its output goes
};
Spawned spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Waits for the child; returns its exit status (128 + signal), or -1 on time-out
// (the child's group is then killed).
int waitProgram(Spawned& child, double timeoutSeconds);

// True once the child has ended (it is then reaped, with its status as
// waitProgram gives it); false at once while it runs.
bool programEnded(Spawned& child, int* status);

// An Xvfb server on a free display, for as long as the object lives.
struct Xvfb {
  explicit Xvfb(const char* screen = "1280x800x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  std::string display;  // ":N", empty when the server did not start
  pid_t pid = -1;
};
// Runs xdotool on a display; returns its exit status.
int xdotool(const std::string& display, const std::vector<std::string>& args);
// Asks a window to close the way a window manager does (WM_DELETE_WINDOW);
// false when the display cannot be opened.
bool closeWindow(const std::string& display, const std::string& windowId);
// Whether some pixel of the window shows exactly this colour (a 24-bit
// display); false when the display or the window cannot be read.
bool windowHasColour(const std::string& display, const std::string& windowId, uint8_t r, uint8_t g, uint8_t b);
// Waits until a window with this name is mapped on the display; its id or "".
std::string waitForWindow(const std::string& display, const std::string& name, double timeoutSeconds);

// Waits until the process has installed a handler for `signal` (read from
// /proc/PID/status): for SDL programs, a sign that SDL_Init has run.
bool waitForSignalHandler(pid_t pid, int signal, double timeoutSeconds);

// The real launcher executable on a root, on an Xvfb display of its own,
// driven with xdotool as a player would. A launcher still running at the end
// is killed (the test has failed then); its output files are removed.
struct LauncherOnDisplay {
  LauncherOnDisplay() = default;
  ~LauncherOnDisplay();
  LauncherOnDisplay(const LauncherOnDisplay&) = delete;
  LauncherOnDisplay& operator=(const LauncherOnDisplay&) = delete;
  // Starts it, waits for its window and gives that window the keyboard.
  bool start(const std::string& root);
  bool keys(const std::vector<std::string>& names);  // xdotool key names
  bool close() { return closeWindow(x.display, window); }
  // Polls for the end for up to `seconds`; the exit status then in `status`.
  bool ended(double seconds, int* status);
  Xvfb x;
  Spawned child;
  std::string window;
};

// Processes whose parent is `pid` (from /proc), and whether a pid is alive
// (a zombie counts as alive).
std::vector<pid_t> childrenOf(pid_t pid);
bool processAlive(pid_t pid);
// Whether a process exists and has not ended (a zombie has ended).
bool stillRunning(pid_t pid);
// Number of zombie children of this test process.
int zombieChildren();

// SDL started with video and gamepads, an offscreen 1280 x 800 window and a
// software renderer with the launcher's 640 x 400 logical presentation.
struct SdlWindow {
  SdlWindow();
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // Fills the state's window and renderer fields.
  void attach(LauncherState& state) const;
};

// The rendered target read back as 640 x 400 logical pixels (sampled at the
// centre of each logical unit), before presenting.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA
  uint32_t at(int x, int y) const { return rgba[static_cast<size_t>(y * w + x)]; }
  // Colour at a logical point as r, g, b.
  std::array<int, 3> rgb(int x, int y) const;
};
Pixels readLogicalPixels(SDL_Renderer* renderer);

// The colour a fill of (r, g, b) at `alpha` gives over (br, bg, bb).
std::array<int, 3> blend(std::array<int, 3> over, int alpha, std::array<int, 3> base);
bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance = 2);

// Process ids written one a line to a file (by a fixture script).
std::vector<pid_t> readPids(const std::string& path);
// The ids of this test process's children that are still running.
std::vector<pid_t> runningChildren();
// Polls `done` every few milliseconds until it holds or the time is up.
template <class Done>
bool waitUntil(Done done, double timeoutSeconds) {
  const uint64_t deadline = SDL_GetTicks() + static_cast<uint64_t>(timeoutSeconds * 1000);
  while (!done()) {
    if (SDL_GetTicks() >= deadline) return done();
    SDL_Delay(5);
  }
  return true;
}
// A FIFO at `path`, and a guard for code that must never wait on it: from
// `seconds` on, for as long as the object lives, it keeps opening the FIFO's
// other end (draining what is written, closing at once so a reader sees the
// end), which frees code blocked in opening, reading or writing it, and notes
// that it had to (`released`), so the test fails instead of hanging.
struct FifoGuard {
  explicit FifoGuard(const std::string& path, double seconds = 5);
  ~FifoGuard();
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;
  std::string path;
  std::atomic<bool> released{false};
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
};

// Sets (or with a null value, removes) an environment variable in this
// process, SDL's copy included, and restores the old value at the end.
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  std::string name, old;
  bool hadOld = false;
};

// The launcher started in-process on a root, exactly as the executable starts
// (startUp with argv {"launcher", root}), with vsync turned off so frames do
// not wait. Events pushed with push() get the window's id, so coordinates
// are converted like real ones (window units: the 640 x 400 screen at scale 2).
// The destructor shuts down if the test did not, and reaps any child left.
struct InProcessLauncher {
  explicit InProcessLauncher(const std::string& root);
  ~InProcessLauncher();
  InProcessLauncher(const InProcessLauncher&) = delete;
  InProcessLauncher& operator=(const InProcessLauncher&) = delete;

  LauncherState& state() { return launcher.state; }
  LoopState& loop() { return launcher.loop; }
  bool frame();                            // one pass of the real frame loop
  void push(SDL_Event event);              // windowID filled in
  void key(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE);
  void mouseMove(float windowX, float windowY);
  void click(float windowX, float windowY, Uint8 button = SDL_BUTTON_LEFT);
  int32_t shutDown();                      // the real shutdown; once

  Launcher launcher;
  int32_t startStatus = 1;
  bool down = false;
};

// A harmless long-running child (sleep) for the build or update slot; the
// caller owns it. reapChild kills, waits for and destroys one and nulls it.
SDL_Process* startSleeper();
void reapChild(SDL_Process*& process);

// The settings file a save makes where none existed, for the defaults on a
// display of `height` lines with no disc chosen.
std::string freshSettingsFile(int height);

}  // namespace test
