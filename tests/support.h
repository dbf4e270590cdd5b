// Shared helpers for the tests: temporary installation roots, files, running
// the real launcher executable (optionally under its own Xvfb display), and
// an offscreen SDL window with a software renderer for in-process tests.
#pragma once

#include <SDL3/SDL.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
// Waits until a window with this name is mapped on the display; its id or "".
std::string waitForWindow(const std::string& display, const std::string& name, double timeoutSeconds);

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

}  // namespace test
