// What every figure of the benchmark shares: the clocks, medians and
// quartiles, the scratch installation, child processes of the bench and their
// report lines, the launcher started in-process, and the table the figures
// add their rows to. Each figure is a file of its own beside this one.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "state/state.h"

namespace bench {

struct Options;  // the table's, below

// ---------------------------------------------------------------------------
// clocks, medians, files

long long wallNs();  // CLOCK_MONOTONIC
long long cpuNs();   // this thread's CPU time

double median(std::vector<double> values);

// A figure taken block by block (or run by run): its median and the
// quartiles around it, which show how far the blocks spread.
struct Spread {
  double median = NAN, lo = NAN, hi = NAN;
};
Spread spreadOf(std::vector<double> values);
// Block by block, one series over another.
Spread ratioSpread(const std::vector<double>& a, const std::vector<double>& b);

long peakResidentKib();  // VmHWM of this process

void writeFile(const std::string& path, const std::string& bytes, bool executable = false);
std::string readFile(const std::string& path);

// A directory under /tmp, removed with everything in it.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// A player's release installation, as complete as the repo can make one:
// the demo's scripts and background picture, the desktop icon, the four
// glyphs, VERSION (so the silent update check runs at start-up), a built
// game and a chosen disc image.
void makeInstallation(const std::string& source, const std::string& root);

// ---------------------------------------------------------------------------
// child processes of the bench

struct ChildRun {
  int status = -1;
  long long startedNs = 0;  // CLOCK_MONOTONIC just before the spawn
  std::string out;
};

// Runs argv to its end with the bench's environment plus `env` ("NAME=value"
// replaces NAME, "-NAME" leaves NAME out), its standard output collected.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Starts argv in the background, its output thrown away; -1 when it cannot.
pid_t startChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Ends a child started by startChild: SIGTERM (SDL programs take it as a
// quit), then SIGKILL if it has not ended within five seconds; always reaped.
void endChild(pid_t pid);
// CPU time of every thread of a process so far, in ns.
double processCpuNs(pid_t pid);

// Two programs running at once, measured in turn: each block one of them
// runs for `blockMs` (after `settleMs`) while the other is stopped, so that
// both see the same machine. `around(p, starting)` is called as program p's
// block begins (before the settling) and as it ends. The share of one core
// each had, block by block; empty when a program had ended before the first.
struct Turns {
  std::vector<double> share[2];
  bool alive = false;
};
Turns measureInTurns(const pid_t (&pids)[2], int blocks, unsigned blockMs, unsigned settleMs,
                     const std::function<void(size_t, bool)>& around = {});

// "name=value" fields of a child's report line.
std::string field(const std::string& text, const std::string& name);
double number(const std::string& text, const std::string& name);

// The X and Wayland environments of the bench's own servers, empty where it
// has none; software and OpenGL renderers for each.
std::vector<std::string> xvfbEnv(const Options& o);
std::vector<std::string> westonEnv(const Options& o);
std::vector<std::string> softwareOn(const std::string& where);
extern const std::vector<std::string> kOpenGl;

// This program, and a program built beside it (the launcher, bench_bare).
std::string selfPath();
std::string besideBench(const std::string& program);

// What every child gets besides its video settings: no sound, the demo's
// update check without its pretend delay, and the system's python3 ahead of
// any shim (a pyenv shim is a shell script that costs more than the check).
std::vector<std::string> childEnv(std::vector<std::string> video);
// The offscreen driver with SDL's software renderer.
extern const std::vector<std::string> kSoftware;

// ---------------------------------------------------------------------------
// the launcher started in-process exactly as its executable starts it

struct RealLauncher {
  Launcher launcher;
  bool running = false;
  explicit RealLauncher(const std::string& root);
  ~RealLauncher();
  RealLauncher(const RealLauncher&) = delete;
  RealLauncher& operator=(const RealLauncher&) = delete;
  LauncherState& state() { return launcher.state; }
  bool frame();
};

// Frames until the silent start-up checks (for updates, and of the saved
// disc) have ended, so they are not measured.
void settleUpdateCheck(RealLauncher& app);

// ---------------------------------------------------------------------------
// the table

struct Row {
  std::string figure, launcher, floor, ratio, goal, met;
};

struct Options {
  std::string source;
  std::string xvfb;  // ":N", empty to leave out the Xvfb figures
  std::string wayland;     // a weston socket's name, empty to leave out the weston figures
  std::string runtimeDir;  // its XDG_RUNTIME_DIR
  std::string launcher;    // the executable measured as the player runs it (default: beside the bench)
  std::string only;        // the groups of rows to measure, comma-separated; empty: all
  int runs = 21;
};

// Whether the run measures that group of rows (--only).
bool wants(const Options& o, const char* group);

std::string format(const char* pattern, double value);
std::string ms(double ns);
std::string us(double ns);
std::string times(double ratio);
std::string times(const Spread& r);  // "1.23x (1.10-1.30)"
std::string verdict(bool measured, bool met);
// A figure with a goal it must stay at or under, by its median and quartiles:
// "yes" or "NO" only where the goal lies farther from the median than the
// quartiles lie apart; else "within spread", which is no verdict.
std::string judge(const Spread& s, double goal);
// What a row without a goal says in place of a verdict.
inline const char* const kNoGoal = "no goal";
// The spread of a child's "ratio=... lo=... hi=..." fields.
Spread ratioField(const std::string& line, const std::string& prefix = "");
void printTable(const std::vector<Row>& rows);

// ---------------------------------------------------------------------------
// the figures, each in its own file: a mode the bench runs as its own child
// where the figure needs a fresh process, and the rows it adds to the table

int firstFrameMode(const std::string& root, int frames);                          // startup.cpp
void startUpRows(const Options& o, const std::string& installation, std::vector<Row>& rows);
void idleRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);  // idle.cpp
int framesMode(const std::string& root);                                          // frames.cpp
void frameRows(const Options& o, const std::string& installation, std::vector<Row>& rows);
int repaintMode(const std::string& root);                                         // held.cpp
void heldKeyRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);
int searchMode(const std::string& root, int files);                               // search.cpp
void searchRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);
void logRefreshRows(const std::string& scratch, std::vector<Row>& rows);          // tasks.cpp
int updateMode(const std::string& root);
void updateRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);
void settingsRows(const std::string& scratch, std::vector<Row>& rows);            // settings.cpp
int discMode(const std::string& root, const std::string& image);                  // disc.cpp
void discCheckRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);
int logViewMode(const std::string& root);                                         // log_view.cpp
void logViewRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);

}  // namespace bench
