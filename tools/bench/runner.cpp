// The benchmark's shared runner: clocks and medians, the scratch installation
// every figure starts the launcher on, child processes of the bench and their
// report lines, the in-process launcher, and the table. What is measured, and
// against what, is left to the figures' own files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "settings/settings_file.h"
#include "tasks/disc_check.h"
#include "tools/bench/bench.h"
#include "ui/prompts.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

// POSIX leaves this declaration to the program itself; SpawnArgs walks the list up to its null
// end.
extern char** environ;

namespace bench {

namespace {

long long clockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Replaces an existing target, so a root can be filled twice. No error_code is passed, so a
// missing source throws instead of leaving an incomplete installation behind.
void copyFile(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A PNG of w x h with a smooth picture in it, for the glyphs.
void writePng(const std::string& path, int w, int h) {
  std::vector<unsigned char> rgba(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgba[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 160;
      // Alpha cuts out an opaque disc around the centre by comparing squared distances: at 64 x 64
      // the limit is 4096 / 5 = 819, a radius of about 28 pixels, which leaves a transparent
      // margin on every side.
      p[3] = static_cast<unsigned char>((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 5 ? 255 : 0);
    }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
}

// The bench's environment plus `env` ("NAME=value" replaces NAME, "-NAME"
// leaves it out), and argv,
// as the arrays posix_spawn takes; the strings live as long as the object.
struct SpawnArgs {
  // Owns the bytes that args and envp point into, so it must not change once the constructor has
  // taken the pointers.
  std::vector<std::string> strings;
  std::vector<char*> args, envp;
  SpawnArgs(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // Keyed by name, so each variable reaches the child once and a later entry for the same name
    // replaces the earlier one.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : env) {
      if (entry.starts_with("-")) vars.erase(entry.substr(1));
      else vars[entry.substr(0, entry.find('='))] = entry;
    }
    strings = argv;
    for (auto& [name, entry] : vars) strings.push_back(entry);
    // Pointers are taken only after the last push_back, because a growing vector moves its
    // strings. The first argv.size() strings become arguments, the rest the environment.
    for (size_t i = 0; i < strings.size(); ++i) (i < argv.size() ? args : envp).push_back(strings[i].data());
    // posix_spawn finds the end of both arrays by a null pointer.
    args.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// clocks, medians, files

long long wallNs() { return clockNs(CLOCK_MONOTONIC); }
// Counts the calling thread only: time spent asleep or waiting for the disk is left out, and so is
// the work of other threads.
long long cpuNs() { return clockNs(CLOCK_THREAD_CPUTIME_ID); }

// Takes a copy, so the caller's order survives the sort. An even count gives the mean of the
// middle two: 1, 2, 3, 10 gives 2.5. No values give NAN, which the table's formatters print as
// n/a.
double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Quartiles are picked by index, not interpolated: of 9 sorted values they are those at 2 and 6,
// with the median at 4. With a single value all three are that value.
Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {median(values), values[values.size() / 4], values[(values.size() * 3) / 4]};
}
// Divides pair by pair before taking the median, so a slowdown that hits both halves of a pair
// largely cancels out. Values beyond the shorter list are ignored.
Spread ratioSpread(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return spreadOf(r);
}

// The kernel gives the high-water mark in KiB after the six characters of the key; strtol skips
// the blanks. The result is 0 if the line is not found.
long peakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void writeFile(const std::string& path, const std::string& bytes, bool executable) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes have left its buffer
  // before the mode is changed or the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (executable) chmod(path.c_str(), 0755);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

ScratchDir::ScratchDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array. On failure path
  // stays empty, which tableMode checks before doing anything else.
  char name[] = "/tmp/launcher-bench-XXXXXX";
  if (mkdtemp(name)) path = name;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void makeInstallation(const std::string& source, const std::string& root) {
  copyFile(source + "/demo/build_game.sh", root + "/build_game.sh");
  copyFile(source + "/demo/build_steamdeck.sh", root + "/build_steamdeck.sh");
  copyFile(source + "/demo/tools/update.py", root + "/tools/update.py");
  copyFile(source + "/demo/tools/launcher-background.png", root + "/tools/launcher-background.png");
  copyFile(source + "/dist/varkona-zelthar.png", root + kIconFile);
  copyFile(source + "/demo/VERSION", root + kVersionFile);
  for (const char* name : kGlyphNames) writePng(root + kGlyphDir + name + ".png", 64, 64);
  writeFile(root + kRunnerFile, "#!/bin/sh\n", true);
  writeFile(root + "/Disc 2.iso", std::string(4096, 'x'));
  Settings settings;
  // Names the image written just above; searchRows later deletes that image, but the saved setting
  // still points at it.
  settings.game_source = root + "/Disc 2.iso";
  saveSettings(root + kSettingsFile, settings);
}

// ---------------------------------------------------------------------------
// child processes of the bench

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // argv[0] must be a path, since posix_spawn does not search PATH. If the pipe or the spawn
  // fails, run.status keeps its initial value and run.out stays empty.
  SpawnArgs spawnArgs(argv, env);
  std::vector<char*>& args = spawnArgs.args;
  std::vector<char*>& envp = spawnArgs.envp;

  ChildRun run;
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes as its
  // standard output does not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  // Read just before the spawn, so process creation counts towards start-up. The monotonic clock
  // is shared by all processes, so firstFrameRows can subtract this from times the child printed.
  run.startedNs = wallNs();
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading: while it is open, read would never
  // report the end of the output.
  close(out[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(got));
    // The child is reaped only after its output has been drained; waiting first could hang both,
    // with the child blocked on a full pipe.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets 128 plus its number, as in a shell, so SIGSEGV (11) shows as
    // 139 and never passes for success.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out[0]);
  return run;
}

// Returns at once with the child running and its output discarded, or -1 if it could not be
// spawned. The pid is to be given to endChild, which also reaps it.
pid_t startChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  SpawnArgs spawnArgs(argv, env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, spawnArgs.args[0], &actions, nullptr, spawnArgs.args.data(), spawnArgs.envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void endChild(pid_t pid) {
  // kill treats 0 and negative pids as whole groups of processes, so the -1 of a failed start must
  // not get past here.
  if (pid <= 0) return;
  // measureInTurns leaves its processes stopped, and a stopped process would not act on SIGTERM
  // until continued.
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  // Up to 500 waits of 10 ms, about 5 seconds, for an orderly exit before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    SDL_Delay(10);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// From the scheduler's own account (/proc/PID/task/*/schedstat), far finer
// than clock ticks.
double processCpuNs(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    double ns = 0;
    if (stat >> ns) total += ns;
  }
  return total;
}

// Only one of the two processes runs at a time, so neither disturbs the other's figures. Each
// block yields CPU time over wall time: 2 ms of work in a 1000 ms block is 0.002, and several busy
// threads can exceed 1. Both processes are left stopped at the end, for endChild to continue and
// finish.
Turns measureInTurns(const pid_t (&pids)[2], int blocks, unsigned blockMs, unsigned settleMs,
                     const std::function<void(size_t, bool)>& around) {
  Turns turns;
  turns.alive = true;
  for (pid_t pid : pids) {
    // With WNOHANG, 0 means the child exists and has not exited.
    turns.alive = turns.alive && pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    if (pid > 0) kill(pid, SIGSTOP);
  }
  for (int b = 0; turns.alive && b < blocks; ++b) {
    for (size_t p = 0; p < 2; ++p) {
      kill(pids[p], SIGCONT);
      // Called after the process is continued and, at the end of the block, before it is stopped,
      // so whatever the callback does meets a running process.
      if (around) around(p, true);
      // Lets the work that piled up while the process was stopped run off before the clocks are
      // read.
      SDL_Delay(settleMs);
      const double cpu = processCpuNs(pids[p]);
      const long long wall = wallNs();
      SDL_Delay(blockMs);
      turns.share[p].push_back((processCpuNs(pids[p]) - cpu) / static_cast<double>(wallNs() - wall));
      if (around) around(p, false);
      kill(pids[p], SIGSTOP);
    }
  }
  for (pid_t pid : pids) turns.alive = turns.alive && waitpid(pid, nullptr, WNOHANG) == 0;
  // A child that died midway would have contributed blocks of no work, so the shares of both are
  // dropped.
  if (!turns.alive) turns.share[0].clear(), turns.share[1].clear();
  return turns;
}

// Matches a name only at the start of the text or after a space or line break: in "floor_ns=7
// ns=3" the name ns skips the tail of floor_ns and gives 3. The value ends at the next space or
// line break, so values cannot contain spaces. A missing name gives an empty string.
std::string field(const std::string& text, const std::string& name) {
  const std::string key = name + "=";
  size_t at = text.find(key);
  while (at != std::string::npos && at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n')
    at = text.find(key, at + 1);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  return text.substr(from, text.find_first_of(" \n", from) - from);
}
double number(const std::string& text, const std::string& name) {
  const std::string value = field(text, name);
  return value.empty() ? NAN : std::strtod(value.c_str(), nullptr);
}

std::string selfPath() {
  char path[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string besideBench(const std::string& program) {
  const std::string self = selfPath();
  // If selfPath came back empty, rfind gives npos, npos + 1 wraps to 0, and the bare program name
  // remains.
  return self.substr(0, self.rfind('/') + 1) + program;
}

std::vector<std::string> childEnv(std::vector<std::string> video) {
  const char* path = std::getenv("PATH");
  // Appended last, so in SpawnArgs these win over entries of the same name in video. The system
  // folders come first in PATH, ahead of the caller's own.
  video.insert(video.end(), {"SDL_AUDIO_DRIVER=dummy", "DEMO_UPDATE_SECONDS=0",
                             std::string("PATH=/usr/bin:/bin:") + (path ? path : "")});
  return video;
}
std::vector<std::string> xvfbEnv(const Options& o) {
  if (o.xvfb.empty()) return {};
  return {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + o.xvfb};
}
std::vector<std::string> westonEnv(const Options& o) {
  if (o.wayland.empty()) return {};
  // The last entry removes DISPLAY, so the child does not inherit the caller's X display.
  return {"SDL_VIDEO_DRIVER=wayland", "WAYLAND_DISPLAY=" + o.wayland, "XDG_RUNTIME_DIR=" + o.runtimeDir, "-DISPLAY"};
}
// SDL's software renderer presents through the window's own framebuffer on
// X11; Wayland gives a window none, and SDL then shows the software
// renderer's pixels through an OpenGL texture, which
// SDL_FRAMEBUFFER_ACCELERATION=0 would refuse ("software not available").
std::vector<std::string> softwareOn(const std::string& where) {
  if (where == "weston") return {"SDL_RENDER_DRIVER=software"};
  return {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"};
}
const std::vector<std::string> kOpenGl = {"SDL_RENDER_DRIVER=opengl"};

const std::vector<std::string> kSoftware = {"SDL_VIDEO_DRIVER=offscreen", "SDL_RENDER_DRIVER=software",
                                            "SDL_FRAMEBUFFER_ACCELERATION=0"};

// ---------------------------------------------------------------------------
// the launcher started in-process exactly as its executable starts it

RealLauncher::RealLauncher(const std::string& root) {
  // startUp takes writable argument strings, hence the local copies; they live only until this
  // constructor returns.
  std::string program = "launcher", rootArg = root;
  char* argv[] = {program.data(), rootArg.data(), nullptr};
  running = startUp(launcher, 2, argv) == kKeepRunning;
}

RealLauncher::~RealLauncher() {
  // running is true only if startUp asked to keep going, so a launcher that did not start is not
  // shut down here.
  if (running) shutDown(launcher);
}

bool RealLauncher::frame() { return runFrame(launcher.state, launcher.loop); }

// Runs passes until neither an update process nor a disc check is left, so that their work does
// not fall into a measurement. It gives up silently after 10 seconds.
void settleUpdateCheck(RealLauncher& app) {
  const long long deadline = wallNs() + 10000000000LL;
  auto checking = [&] { return app.state().discCheck && app.state().discCheck->running; };
  while ((app.state().updateProcess || checking()) && wallNs() < deadline) app.frame();
}

// ---------------------------------------------------------------------------
// the table

bool wants(const Options& o, const char* group) {
  // Commas around both sides make only whole names match: "art" is not found in ",start,idle,".
  return o.only.empty() || ("," + o.only + ",").find(std::string(",") + group + ",") != std::string::npos;
}

std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}
std::string ms(double ns) { return std::isnan(ns) ? "n/a" : format("%.2f ms", ns / 1e6); }
std::string us(double ns) { return std::isnan(ns) ? "n/a" : format("%.1f us", ns / 1e3); }
std::string times(double ratio) { return std::isnan(ratio) ? "n/a" : format("%.2fx", ratio); }
std::string verdict(bool measured, bool met) { return !measured ? "n/a" : met ? "yes" : "NO"; }
std::string judge(const Spread& s, double goal) {
  if (std::isnan(s.median)) return "n/a";
  if (s.hi - s.lo >= std::fabs(goal - s.median)) return "within spread";
  return s.median <= goal ? "yes" : "NO";
}

std::string times(const Spread& r) {
  if (std::isnan(r.median)) return "n/a";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2fx (%.2f-%.2f)", r.median, r.lo, r.hi);
  return buffer;
}
// Reads three fields sharing a prefix; a missing one becomes NAN, and a NAN median prints as n/a
// in times and judge.
Spread ratioField(const std::string& line, const std::string& prefix) {
  return {number(line, prefix + "ratio"), number(line, prefix + "lo"), number(line, prefix + "hi")};
}

void printTable(const std::vector<Row>& rows) {
  const Row head{"Figure", "Launcher", "Floor", "Ratio", "Goal", "Met"};
  size_t w[6] = {};
  auto widen = [&](const Row& r) {
    // The order of the cells must match the order in which line prints them, since both index w.
    const std::string* cells[] = {&r.figure, &r.launcher, &r.floor, &r.ratio, &r.goal, &r.met};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i]->size());
  };
  widen(head);
  for (const Row& r : rows) widen(r);
  auto line = [&](const Row& r) {
    std::printf("| %-*s | %*s | %*s | %*s | %-*s | %-*s |\n", static_cast<int>(w[0]), r.figure.c_str(),
                static_cast<int>(w[1]), r.launcher.c_str(), static_cast<int>(w[2]), r.floor.c_str(),
                static_cast<int>(w[3]), r.ratio.c_str(), static_cast<int>(w[4]), r.goal.c_str(),
                static_cast<int>(w[5]), r.met.c_str());
  };
  line(head);
  // The colons mark right-aligned columns in Markdown. There one dash gives way to the colon, so
  // each rule is still w + 2 wide, like a cell with its two blanks.
  std::printf("|%s|%s:|%s:|%s:|%s|%s|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 1, '-').c_str(),
              std::string(w[2] + 1, '-').c_str(), std::string(w[3] + 1, '-').c_str(),
              std::string(w[4] + 2, '-').c_str(), std::string(w[5] + 2, '-').c_str());
  for (const Row& r : rows) line(r);
}

}  // namespace bench
