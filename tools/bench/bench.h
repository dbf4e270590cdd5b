// What every figure of the benchmark shares: the clocks, medians and
// quartiles, the scratch installation, child processes of the bench and their
// report lines, the launcher started in-process, and the table the figures
// add their rows to. Each figure is a file of its own beside this one.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "state/state.h"

namespace bench {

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
// replaces NAME), its standard output collected.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Starts argv in the background, its output thrown away; -1 when it cannot.
pid_t startChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Ends a child started by startChild: SIGTERM (SDL programs take it as a
// quit), then SIGKILL if it has not ended within five seconds; always reaped.
void endChild(pid_t pid);
// CPU time of every thread of a process so far, in ns.
double processCpuNs(pid_t pid);

// "name=value" fields of a child's report line.
std::string field(const std::string& text, const std::string& name);
double number(const std::string& text, const std::string& name);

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

// Frames until the silent start-up check has ended, so it is not measured.
void settleUpdateCheck(RealLauncher& app);

// ---------------------------------------------------------------------------
// the table

struct Row {
  std::string figure, launcher, floor, ratio, goal, met;
};

struct Options {
  std::string source;
  std::string xvfb;  // ":N", empty to leave out the Xvfb figures
  int runs = 21;
};

std::string format(const char* pattern, double value);
std::string ms(double ns);
std::string us(double ns);
std::string times(double ratio);
std::string times(const Spread& r);  // "1.23x (1.10-1.30)"
std::string verdict(bool measured, bool met);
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
void frameRows(const std::string& installation, std::vector<Row>& rows);
void logRefreshRows(const std::string& scratch, std::vector<Row>& rows);          // tasks.cpp
int updateMode(const std::string& root);
void updateRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);
void settingsRows(const std::string& scratch, std::vector<Row>& rows);            // settings.cpp
int logViewMode(const std::string& root);                                         // log_view.cpp
void logViewRows(const Options& o, const std::string& scratch, std::vector<Row>& rows);

}  // namespace bench
