// The launcher's benchmark: every figure is measured beside its floor in the
// same run and printed as a ratio, because absolute times on these machines
// drift. Run without a mode it builds scratch installations under /tmp, runs
// each measurement (most in fresh child processes of itself) and prints the
// table; the modes are those children.
//   bench --source DIR [--xvfb :N] [--runs N]   the whole table
//   bench first-frame ROOT FRAMES              start-up to the first frame, then peak memory at 60 Hz
//   bench frames ROOT                          CPU and heap allocations per frame
//   bench update ROOT                          a talkative update script
// The launcher itself is never told it is measured: the children call the
// real startUp, runFrame, pollBuild and settings functions, and only the
// clock readings and the allocation counter below are the bench's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/input.h"
#include "app/launcher.h"
#include "app/state.h"
#include "settings/settings_file.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/update.h"
#include "ui/draw.h"
#include "ui/pages.h"
#include "ui/prompts.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

extern char** environ;

// ---------------------------------------------------------------------------
// heap allocations: every malloc of the process (the launcher's strings and
// vectors, SDL, the video driver) passes through here and is counted. A
// sanitizer brings its own allocator, so a sanitized build counts nothing.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BENCH_SANITIZED 1
#endif
#endif

namespace {
std::atomic<long> gAllocations{0};
#ifdef BENCH_SANITIZED
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
void counted() { gAllocations.fetch_add(1, std::memory_order_relaxed); }
#endif
}  // namespace

#ifndef BENCH_SANITIZED
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) noexcept { counted(); return __libc_malloc(size); }
void* calloc(size_t count, size_t size) noexcept { counted(); return __libc_calloc(count, size); }
void* realloc(void* pointer, size_t size) noexcept { counted(); return __libc_realloc(pointer, size); }
void* memalign(size_t alignment, size_t size) noexcept { counted(); return __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { counted(); return __libc_memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  counted();
  void* pointer = __libc_memalign(alignment, size);
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}
void free(void* pointer) noexcept { __libc_free(pointer); }
}
#endif

namespace {

// ---------------------------------------------------------------------------
// clocks, medians, files

constexpr int kWindowW = 1280, kWindowH = 800;
constexpr size_t kGiB = size_t{1} << 30;

long long clockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
long long wallNs() { return clockNs(CLOCK_MONOTONIC); }
long long cpuNs() { return clockNs(CLOCK_THREAD_CPUTIME_ID); }

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A figure taken block by block (or run by run): its median and the
// quartiles around it, which show how far the blocks spread.
struct Spread {
  double median = NAN, lo = NAN, hi = NAN;
};
Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {median(values), values[values.size() / 4], values[(values.size() * 3) / 4]};
}
// Block by block, one series over another.
Spread ratioSpread(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return spreadOf(r);
}

long peakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void writeFile(const std::string& path, const std::string& bytes, bool executable = false) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (executable) chmod(path.c_str(), 0755);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void copyFile(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A directory under /tmp, removed with everything in it.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/launcher-bench-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// A PNG of w x h with a smooth picture in it, for the glyphs.
void writePng(const std::string& path, int w, int h) {
  std::vector<unsigned char> rgba(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgba[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 160;
      p[3] = static_cast<unsigned char>((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 5 ? 255 : 0);
    }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
}

// A player's release installation, as complete as the repo can make one:
// the demo's scripts and background picture, the desktop icon, the four
// glyphs, VERSION (so the silent update check runs at start-up), a built
// game and a chosen disc image.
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
  settings.game_source = root + "/Disc 2.iso";
  saveSettings(root + kSettingsFile, settings);
}

// ---------------------------------------------------------------------------
// child processes of the bench

struct ChildRun {
  int status = -1;
  long long startedNs = 0;  // CLOCK_MONOTONIC just before the spawn
  std::string out;
};

// The bench's environment plus `env` ("NAME=value" replaces NAME), and argv,
// as the arrays posix_spawn takes; the strings live as long as the object.
struct SpawnArgs {
  std::vector<std::string> strings;
  std::vector<char*> args, envp;
  SpawnArgs(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : env) vars[entry.substr(0, entry.find('='))] = entry;
    strings = argv;
    for (auto& [name, entry] : vars) strings.push_back(entry);
    for (size_t i = 0; i < strings.size(); ++i) (i < argv.size() ? args : envp).push_back(strings[i].data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

// Runs argv to its end with the bench's environment plus `env`.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  SpawnArgs spawnArgs(argv, env);
  std::vector<char*>& args = spawnArgs.args;
  std::vector<char*>& envp = spawnArgs.envp;

  ChildRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  run.startedNs = wallNs();
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(got));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out[0]);
  return run;
}

// Starts argv in the background, its output thrown away; -1 when it cannot.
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

// Ends a child started by startChild: SIGTERM (SDL programs take it as a
// quit), then SIGKILL if it has not ended within five seconds; always reaped.
void endChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    SDL_Delay(10);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// CPU time of every thread of a process so far, in ns, from the scheduler's
// own account (/proc/PID/task/*/schedstat), far finer than clock ticks.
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

// "name=value" fields of a child's report line.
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

// ---------------------------------------------------------------------------
// the launcher started in-process exactly as its executable starts it

struct RealLauncher {
  Launcher launcher;
  bool running = false;
  explicit RealLauncher(const std::string& root) {
    std::string program = "launcher", rootArg = root;
    char* argv[] = {program.data(), rootArg.data(), nullptr};
    running = startUp(launcher, 2, argv) == kKeepRunning;
  }
  ~RealLauncher() {
    if (running) shutDown(launcher);
  }
  RealLauncher(const RealLauncher&) = delete;
  RealLauncher& operator=(const RealLauncher&) = delete;
  LauncherState& state() { return launcher.state; }
  bool frame() { return runFrame(launcher.state, launcher.loop); }
};

// Frames until the silent start-up check has ended, so it is not measured.
void settleUpdateCheck(RealLauncher& app) {
  const long long deadline = wallNs() + 10000000000LL;
  while (app.state().updateProcess && wallNs() < deadline) app.frame();
}

// ---------------------------------------------------------------------------
// mode first-frame: process start to the first presented frame, then peak
// memory after a few frames of every page at 60 Hz

constexpr long long kRefreshNs = 16666667;  // one refresh at 60 Hz

// Sleeps to the next 60 Hz tick after `since`, as vsync would wait: where a
// driver cannot pace frames (OpenGL on the offscreen driver), memory would
// otherwise grow with the number of frames drawn, whatever draws them.
void paceFrom(long long since) {
  const long long left = since + kRefreshNs - wallNs();
  if (left > 0) SDL_DelayPrecise(static_cast<Uint64>(left));
}

int firstFrameMode(const std::string& root, int frames) {
  RealLauncher app(root);
  if (!app.running) return 1;
  const long long ready = wallNs();  // start-up done, before the first frame
  // With the software renderer SDL simulates vsync by sleeping to the next
  // 60 Hz tick after the present; the bare program presents without vsync,
  // so both are timed on the present itself.
  setVSync(app.state(), app.launcher.loop, false);
  app.frame();
  const long long firstFrame = wallNs();
  for (int i = 0; i < frames; ++i) {
    if (i > 0 && i % (frames / kPageCount + 1) == 0) switchPage(app.state(), 1);
    const long long start = wallNs();
    app.frame();
    paceFrom(start);
  }
  std::printf("first_frame_ns=%lld ready_ns=%lld peak_kib=%ld renderer=%s\n", firstFrame, ready,
              peakResidentKib(), SDL_GetRendererName(app.state().renderer));
  return 0;
}

// ---------------------------------------------------------------------------
// mode frames: CPU per frame on each page and during a build, against
// clearing and presenting alone and against clearing, drawing the picture
// and presenting, on the same renderer, interleaved in blocks

void clearAndPresent(SDL_Renderer* renderer) {
  SDL_SetRenderDrawColor(renderer, 14, 16, 24, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

void clearPictureAndPresent(SDL_Renderer* renderer, SDL_Texture* picture) {
  SDL_SetRenderDrawColor(renderer, 14, 16, 24, 255);
  SDL_RenderClear(renderer);
  SDL_RenderTexture(renderer, picture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

// CPU per frame of each contender, block after block in turn, so that a
// change of the machine's load falls on all of them alike.
struct Blocks {
  std::vector<std::vector<double>> ns;  // [contender][block]
  long allocations = 0;                 // in the first contender's frames
};

template <class... Frame>
Blocks interleave(int blocks, int framesPerBlock, Frame... frame) {
  Blocks out;
  out.ns.resize(sizeof...(frame));
  for (int b = 0; b < blocks; ++b) {
    size_t who = 0;
    auto run = [&](auto& one) {
      const long before = gAllocations.load();
      const long long t = cpuNs();
      for (int i = 0; i < framesPerBlock; ++i) one();
      const long long spent = cpuNs() - t;
      if (who == 0) out.allocations += gAllocations.load() - before;
      out.ns[who++].push_back(static_cast<double>(spent) / framesPerBlock);
    };
    (run(frame), ...);
  }
  return out;
}

// Median and quartiles of a contender's time over another's, block by block.
std::string ratioLine(const std::vector<double>& a, const std::vector<double>& b, const std::string& prefix = "") {
  const Spread r = ratioSpread(a, b);
  char line[128];
  std::snprintf(line, sizeof line, "%sratio=%.4f %slo=%.4f %shi=%.4f", prefix.c_str(), r.median, prefix.c_str(),
                r.lo, prefix.c_str(), r.hi);
  return line;
}

constexpr int kBlocks = 25, kFramesPerBlock = 20;

void steadyFrames(RealLauncher& app, const char* page) {
  for (int i = 0; i < 30; ++i) app.frame();  // warm: textures, scratch strings, caches
  SDL_Renderer* renderer = app.state().renderer;
  SDL_Texture* picture = app.state().background;
  const Blocks b = interleave(
      kBlocks, kFramesPerBlock, [&] { app.frame(); }, [&] { clearAndPresent(renderer); },
      [&] { clearPictureAndPresent(renderer, picture); });
  std::printf("frame page=%s launcher_ns=%.0f floor_ns=%.0f picture_ns=%.0f %s %s allocations=%ld frames=%d\n",
              page, median(b.ns[0]), median(b.ns[1]), median(b.ns[2]), ratioLine(b.ns[0], b.ns[1]).c_str(),
              ratioLine(b.ns[2], b.ns[1], "picture_").c_str(), kCountsAllocations ? b.allocations : -1,
              kBlocks * kFramesPerBlock);
}

// Frames that all differ from the one before (the mouse moves between two
// rows), through the kept frame, against the same frames painted straight
// onto the screen as every frame was before there was a kept frame.
void changingFrames(RealLauncher& app) {
  LauncherState& state = app.state();
  SDL_Window* window = state.window;
  bool upper = false;
  auto hoverNext = [&] {
    const SDL_FRect& row = state.rowRects[upper ? 0 : 1];
    upper = !upper;
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.windowID = SDL_GetWindowID(window);
    motion.motion.x = 2 * (row.x + row.w / 2);  // window units: the screen at scale 2
    motion.motion.y = 2 * (row.y + row.h / 2);
    SDL_PushEvent(&motion);
    app.frame();
  };
  int w = 0, h = 0;
  SDL_GetRenderOutputSize(state.renderer, &w, &h);
  // Without a kept frame (as where no render target can be made) every
  // frame is painted straight onto the screen.
  auto keepFrames = [&](bool keep) {
    releaseKeptFrame(state);
    state.keptFrameRefused = keep ? SDL_Point{-1, -1} : SDL_Point{w, h};
    hoverNext();  // makes the kept frame again outside the timed frames
  };
  std::vector<double> kept, direct;
  for (int block = 0; block < kBlocks; ++block) {
    for (const bool keep : {true, false}) {
      keepFrames(keep);
      const long long t = cpuNs();
      for (int i = 0; i < kFramesPerBlock; ++i) hoverNext();
      (keep ? kept : direct).push_back(static_cast<double>(cpuNs() - t) / kFramesPerBlock);
    }
  }
  keepFrames(true);
  std::printf("changing launcher_ns=%.0f straight_ns=%.0f %s\n", median(kept), median(direct),
              ratioLine(kept, direct).c_str());
}

int framesMode(const std::string& root) {
  RealLauncher app(root);
  if (!app.running) return 1;
  setVSync(app.state(), app.launcher.loop, false);
  settleUpdateCheck(app);
  for (int32_t page = 0; page < kPageCount; ++page) {
    steadyFrames(app, pageDef(page).name);
    switchPage(app.state(), 1);
  }
  changingFrames(app);
  // A running build on the Game page: the demo's build script, its log
  // read every 500 ms by the real pollBuild.
  startBuild(app.state(), SDL_GetTicks());
  if (!app.state().buildProcess) return 1;
  steadyFrames(app, "build");
  std::printf("build progress=%d\n", app.state().buildProgress.rfind("BUILDING ", 0) == 0);
  stopBuild(app.state());
  return 0;
}

// ---------------------------------------------------------------------------
// mode update: a script that prints 64 MiB before its version line, run
// through the real frame loop at the launcher's own vsync pacing

constexpr const char* kTalkativeScript =
    "import sys\n"
    "line = 'x' * 1023 + '\\n'\n"
    "block = line * 1024\n"
    "for _ in range(64):\n"
    "    sys.stdout.write(block)\n"
    "sys.stdout.write('9.9.9\\n')\n";

int updateMode(const std::string& root) {
  RealLauncher app(root);
  if (!app.running) return 1;
  settleUpdateCheck(app);
  LauncherState& state = app.state();
  state.availableVersion.clear();
  state.updateMessage.clear();
  writeFile(root + kUpdateScript, kTalkativeScript);

  // The floor: the same script, its output read to the end in one blocking call.
  const std::string script = root + kUpdateScript;
  const char* args[] = {"python3", script.c_str(), "check", nullptr};
  long long t = wallNs();
  SDL_Process* bare = SDL_CreateProcess(args, true);
  size_t bareBytes = 0;
  if (bare) {
    void* everything = SDL_ReadProcess(bare, &bareBytes, nullptr);
    SDL_free(everything);
    SDL_DestroyProcess(bare);
  }
  const double floorNs = static_cast<double>(wallNs() - t);

  const long peakBefore = peakResidentKib();
  t = wallNs();
  startUpdate(state, false);
  double longest = 0;
  int frames = 0;
  while (state.updateProcess) {
    const long long frameStart = wallNs();
    app.frame();
    longest = std::max(longest, static_cast<double>(wallNs() - frameStart));
    ++frames;
  }
  const double resultNs = static_cast<double>(wallNs() - t);
  std::printf("update result_ns=%.0f floor_ns=%.0f longest_frame_ns=%.0f frames=%d version=%s "
              "floor_bytes=%zu peak_growth_kib=%ld\n",
              resultNs, floorNs, longest, frames, state.availableVersion.c_str(), bareBytes,
              peakResidentKib() - peakBefore);
  return 0;
}

// ---------------------------------------------------------------------------
// in the bench's own process: a build-progress refresh against the log's
// size, and settings load plus save against the number of unknown keys

// The last `bytes` of a build log: whole lines like a real build's.
std::string logText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "  [" + std::to_string(i % 6 + 1) + "/6] Building CXX object translated_" + std::to_string(i) + ".cpp.o\n";
  return text.substr(text.size() - bytes);
}

// A build (a script that only sleeps) on `root`, its log then replaced by
// one of `size` bytes, sparse but for its text at the end.
bool buildWithLog(LauncherState& state, const std::string& root, size_t size, const std::string& tail) {
  state.rootDir = root;
  state.discPath = root + "/Disc 2.iso";
  writeFile(state.discPath, "x");
  writeFile(root + kBuildScript, "#!/bin/sh\nexec sleep 600\n", true);
  startBuild(state, SDL_GetTicks());
  if (!state.buildProcess) return false;
  const std::string log = root + kBuildLogFile;
  // The wrapper truncates the log as it starts the script; wait for that.
  for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) SDL_Delay(10);
  SDL_Delay(50);
  const std::string next = log + ".next";
  const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, static_cast<off_t>(size - tail.size())) == 0 &&
                  pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                      static_cast<ssize_t>(tail.size());
  close(fd);
  return ok && rename(next.c_str(), log.c_str()) == 0;
}

struct LogFigures {
  double bigNs = NAN, smallNs = NAN;
  Spread ratio;
  bool sameText = false;
};

LogFigures measureLogRefresh(const std::string& scratch) {
  LogFigures figures;
  // The floor is a log no longer than what a refresh reads, so both read the
  // same bytes and any difference is the log's size alone.
  const std::string tail = logText(kLogTailBytes);
  LauncherState big, small;
  if (buildWithLog(big, scratch + "/log-big", kGiB, tail) &&
      buildWithLog(small, scratch + "/log-small", kLogTailBytes, tail)) {
    std::vector<double> bigTimes, smallTimes;
    for (int block = 0; block < 200; ++block) {
      for (auto [state, times] : {std::pair{&big, &bigTimes}, std::pair{&small, &smallTimes}}) {
        const long long t = wallNs();
        for (int i = 0; i < 50; ++i) {
          state->nextLogPoll = 0;  // every poll refreshes
          pollBuild(*state, SDL_GetTicks());
        }
        times->push_back(static_cast<double>(wallNs() - t) / 50);
      }
    }
    figures.bigNs = median(bigTimes);
    figures.smallNs = median(smallTimes);
    figures.ratio = ratioSpread(bigTimes, smallTimes);
    figures.sameText = !big.buildProgress.empty() && big.buildProgress.substr(15) == small.buildProgress.substr(15) &&
                       big.buildProgress.find("translated_") != std::string::npos;
  }
  stopBuild(big);
  stopBuild(small);
  return figures;
}

// A settings file with `unknown` keys of other programs before the launcher's.
std::string settingsWithUnknownKeys(int unknown) {
  std::string text = "{\n";
  for (int i = 0; i < unknown; ++i) {
    text += "  \"mods.entry" + std::to_string(i) + "\": ";
    switch (i % 4) {
      case 0: text += std::to_string(i * 7); break;
      case 1: text += "\"texture pack " + std::to_string(i) + "\""; break;
      case 2: text += i % 8 == 2 ? "true" : "false"; break;
      default: text += "{\"order\": [" + std::to_string(i) + ", 2, 3], \"name\": \"a, {b}\"}"; break;
    }
    text += ",\n";
  }
  KeyValueList launcherKeys;
  mergeSettings(launcherKeys, Settings{});
  const std::string own = formatSettingsFile(launcherKeys);  // "{\n  ...\n}\n"
  return text + own.substr(2);
}

struct SettingsFigures {
  int keys = 0;
  size_t bytes = 0;
  double launcherNs = 0, floorNs = 0;        // wall time, fsync included
  double launcherCpuNs = 0, floorCpuNs = 0;  // the work alone, without the waits for the disk
  Spread ratio;                              // of the wall times, repetition by repetition
  bool kept = false;
};

// The floor: the same bytes read whole and replaced as durably as the
// launcher replaces them (temporary file, fsync, rename, fsync of the folder).
bool copyDurably(const std::string& path) {
  const std::string bytes = readFile(path);
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(tmp.c_str(), path.c_str()) != 0) return false;
  const int dir = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

SettingsFigures measureSettings(const std::string& dir, int unknown, int reps) {
  SettingsFigures f;
  f.keys = unknown;
  const std::string path = dir + kSettingsFile;
  const std::string original = settingsWithUnknownKeys(unknown);
  f.bytes = original.size();
  writeFile(path, original);
  std::vector<double> launcher, floor, launcherCpu, floorCpu;
  for (int r = 0; r < reps; ++r) {
    long long t = wallNs(), c = cpuNs();
    const Settings s = loadSettings(path);
    const bool saved = saveSettings(path, s);
    launcher.push_back(static_cast<double>(wallNs() - t));
    launcherCpu.push_back(static_cast<double>(cpuNs() - c));
    t = wallNs();
    c = cpuNs();
    const bool copied = copyDurably(path);
    floor.push_back(static_cast<double>(wallNs() - t));
    floorCpu.push_back(static_cast<double>(cpuNs() - c));
    if (!saved || !copied) return f;
  }
  f.kept = readFile(path) == original;  // every unknown pair back, byte for byte
  f.launcherNs = median(launcher);
  f.floorNs = median(floor);
  f.ratio = ratioSpread(launcher, floor);
  f.launcherCpuNs = median(launcherCpu);
  f.floorCpuNs = median(floorCpu);
  return f;
}

// ---------------------------------------------------------------------------
// the table

struct Row {
  std::string figure, launcher, floor, ratio, goal, met;
};

std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}
std::string ms(double ns) { return std::isnan(ns) ? "n/a" : format("%.2f ms", ns / 1e6); }
std::string us(double ns) { return std::isnan(ns) ? "n/a" : format("%.1f us", ns / 1e3); }
std::string times(double ratio) { return std::isnan(ratio) ? "n/a" : format("%.2fx", ratio); }
std::string verdict(bool measured, bool met) { return !measured ? "n/a" : met ? "yes" : "NO"; }

std::string times(const Spread& r) {
  if (std::isnan(r.median)) return "n/a";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2fx (%.2f-%.2f)", r.median, r.lo, r.hi);
  return buffer;
}
// The spread of a child's "ratio=… lo=… hi=…" fields.
Spread ratioField(const std::string& line, const std::string& prefix = "") {
  return {number(line, prefix + "ratio"), number(line, prefix + "lo"), number(line, prefix + "hi")};
}

void printTable(const std::vector<Row>& rows) {
  const Row head{"Figure", "Launcher", "Floor", "Ratio", "Goal", "Met"};
  size_t w[6] = {};
  auto widen = [&](const Row& r) {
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
  std::printf("|%s|%s:|%s:|%s:|%s|%s|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 1, '-').c_str(),
              std::string(w[2] + 1, '-').c_str(), std::string(w[3] + 1, '-').c_str(),
              std::string(w[4] + 2, '-').c_str(), std::string(w[5] + 2, '-').c_str());
  for (const Row& r : rows) line(r);
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct Options {
  std::string source;
  std::string xvfb;  // ":N", empty to leave out the Xvfb figures
  int runs = 21;
};

// What every child gets besides its video settings: no sound, the demo's
// update check without its pretend delay, and the system's python3 ahead of
// any shim (a pyenv shim is a shell script that costs more than the check).
std::vector<std::string> childEnv(std::vector<std::string> video) {
  const char* path = std::getenv("PATH");
  video.insert(video.end(), {"SDL_AUDIO_DRIVER=dummy", "DEMO_UPDATE_SECONDS=0",
                             std::string("PATH=/usr/bin:/bin:") + (path ? path : "")});
  return video;
}
const std::vector<std::string> kSoftware = {"SDL_VIDEO_DRIVER=offscreen", "SDL_RENDER_DRIVER=software",
                                            "SDL_FRAMEBUFFER_ACCELERATION=0"};

// First frame and peak memory of the launcher against the bare program that
// shows the same picture, one fill and one text, run after run in turn.
void firstFrameRows(const Options& o, const std::string& root, const std::string& driver,
                    std::vector<std::string> env, std::vector<Row>& rows) {
  const std::string self = selfPath();
  const std::string bare = self.substr(0, self.rfind('/') + 1) + "bench_bare";
  const std::string picture = root + kBackgroundFile2;
  constexpr int kFramesAfter = 20;  // a few frames of every page before memory is read
  env = childEnv(env);
  std::vector<double> launcherMs, bareMs, ratios, launcherKib, bareKib, extraKib;
  std::vector<double> launcherReady, bareReady, readyRatios, launcherDraw, bareDraw;
  std::string renderer;
  for (int run = -1; run < o.runs; ++run) {  // run -1 warms the caches and writes the settings
    const ChildRun a = runChild({self, "first-frame", root, std::to_string(kFramesAfter)}, env);
    const ChildRun b = runChild({bare, "--picture", picture, std::to_string(kFramesAfter)}, env);
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "bench: first frame under %s: the launcher exited %d, the bare program %d\n",
                   driver.c_str(), a.status, b.status);
      return;
    }
    if (run < 0) continue;
    const double l = number(a.out, "first_frame_ns") - static_cast<double>(a.startedNs);
    const double f = number(b.out, "first_frame_ns") - static_cast<double>(b.startedNs);
    launcherMs.push_back(l);
    bareMs.push_back(f);
    ratios.push_back(l / f);
    const double lr = number(a.out, "ready_ns") - static_cast<double>(a.startedNs);
    const double fr = number(b.out, "ready_ns") - static_cast<double>(b.startedNs);
    launcherReady.push_back(lr);
    bareReady.push_back(fr);
    readyRatios.push_back(lr / fr);
    launcherDraw.push_back(l - lr);
    bareDraw.push_back(f - fr);
    launcherKib.push_back(number(a.out, "peak_kib"));
    bareKib.push_back(number(b.out, "peak_kib"));
    extraKib.push_back(launcherKib.back() - bareKib.back());
    renderer = field(a.out, "renderer") + (field(a.out, "renderer") == field(b.out, "renderer") ? "" : "/" + field(b.out, "renderer"));
  }
  const Spread ratio = spreadOf(ratios);
  rows.push_back({"First frame, " + driver + " (" + renderer + "), median of " + std::to_string(o.runs),
                  ms(median(launcherMs)), ms(median(bareMs)), times(ratio), "<= 1.20x",
                  verdict(true, ratio.median <= 1.2)});
  // Where the time goes: start-up up to the first frame, then that frame.
  const Spread ready = spreadOf(readyRatios);
  rows.push_back({"  of which start-up before the first frame", ms(median(launcherReady)), ms(median(bareReady)),
                  times(ready), "", ""});
  rows.push_back({"  of which painting and presenting the first frame", ms(median(launcherDraw)),
                  ms(median(bareDraw)), "", "", ""});
  const Spread extra = spreadOf(extraKib);
  char more[64];
  std::snprintf(more, sizeof more, "+%.1f MiB (%.1f-%.1f)", extra.median / 1024, extra.lo / 1024, extra.hi / 1024);
  rows.push_back({"Peak resident memory (VmHWM), " + driver + " (" + renderer + "), 60 Hz",
                  format("%.1f MiB", median(launcherKib) / 1024), format("%.1f MiB", median(bareKib) / 1024), more,
                  "<= +10 MiB", verdict(true, extra.median <= 10 * 1024)});
}

// Idle CPU at 60 Hz on an X server: the real launcher resting on its Game
// page, against the bare program that clears and presents every frame and
// the one that shows the picture, a fill and a text every frame. All three
// run at once; each is measured in 2 s blocks in turn while the other two
// are stopped, five blocks each, so that all see the same machine.
void idleRows(const Options& o, const std::string& source, const std::string& scratch,
              const std::string& renderer, std::vector<std::string> env, std::vector<Row>& rows) {
  const std::string self = selfPath();
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  const std::string root = scratch + "/idle-" + renderer;
  makeInstallation(source, root);
  env.insert(env.end(), {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + o.xvfb});
  env = childEnv(env);
  const std::string picture = root + kBackgroundFile2;
  const pid_t pids[3] = {startChild({dir + "launcher", root}, env), startChild({dir + "bench_bare", "--idle"}, env),
                         startChild({dir + "bench_bare", "--picture", picture, "--idle"}, env)};
  SDL_Delay(3000);  // windows open, the launcher's start-up update check ends
  bool alive = true;
  for (pid_t pid : pids) {
    alive = alive && pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    if (pid > 0) kill(pid, SIGSTOP);
  }
  constexpr int kIdleBlocks = 5;
  constexpr unsigned kBlockMs = 2000, kSettleMs = 300;
  std::vector<double> share[3];  // of one core, block by block
  for (int b = 0; alive && b < kIdleBlocks; ++b) {
    for (size_t p = 0; p < 3; ++p) {
      kill(pids[p], SIGCONT);
      SDL_Delay(kSettleMs);
      const double cpu = processCpuNs(pids[p]);
      const long long wall = wallNs();
      SDL_Delay(kBlockMs);
      share[p].push_back((processCpuNs(pids[p]) - cpu) / static_cast<double>(wallNs() - wall));
      kill(pids[p], SIGSTOP);
    }
  }
  for (pid_t pid : pids) endChild(pid);
  if (!alive) {
    std::fprintf(stderr, "bench: idle CPU with %s: a program did not start\n", renderer.c_str());
    return;
  }
  auto ratios = [&](size_t floor) { return ratioSpread(share[0], share[floor]); };
  auto percent = [](const std::vector<double>& v) { return format("%.1f %%", median(v) * 100); };
  // The goals are the software renderer's, the one a machine without a GPU
  // driver ends up with; Mesa's OpenGL is shown beside it.
  const Spread picturePart = ratios(2), clearPart = ratios(1);
  const bool goals = renderer == "software";
  rows.push_back({"Idle CPU at 60 Hz, Xvfb (" + renderer + "), against picture + fill + text", percent(share[0]),
                  percent(share[2]), times(picturePart), goals ? "<= 1.00x" : "",
                  goals ? verdict(true, picturePart.median <= 1.0) : ""});
  rows.push_back({"Idle CPU at 60 Hz, Xvfb (" + renderer + "), against clear + present", percent(share[0]),
                  percent(share[1]), times(clearPart), goals ? "<= 1.50x" : "",
                  goals ? verdict(true, clearPart.median <= 1.5) : ""});
}

int tableMode(const Options& o) {
  ScratchDir scratch;
  if (scratch.path.empty()) return 1;
  const std::string self = selfPath();
  std::vector<Row> rows;

  // 1 and 3: start-up and memory, fresh processes, offscreen and Xvfb.
  const std::string installation = scratch.path + "/installation";
  makeInstallation(o.source, installation);
  // Each driver with the renderer SDL picks for it (OpenGL through Mesa where
  // it is installed) and with the software renderer.
  std::vector<std::pair<std::string, std::vector<std::string>>> drivers = {
      {"offscreen", {"SDL_VIDEO_DRIVER=offscreen"}}};
  if (!o.xvfb.empty()) drivers.push_back({"Xvfb", {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + o.xvfb}});
  for (const auto& [driver, env] : drivers) {
    std::fprintf(stderr, "bench: first frame and memory, %s...\n", driver.c_str());
    firstFrameRows(o, installation, driver, env, rows);
    std::vector<std::string> software = env;
    software.insert(software.end(), {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"});
    firstFrameRows(o, installation, driver, software, rows);
  }

  // Idle CPU, the real launcher beside bare programs on the X server.
  if (!o.xvfb.empty()) {
    std::fprintf(stderr, "bench: idle CPU...\n");
    idleRows(o, o.source, scratch.path, "software",
             {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}, rows);
    idleRows(o, o.source, scratch.path, "opengl", {"SDL_RENDER_DRIVER=opengl"}, rows);
  }

  // 2 and 3: frame cost and allocations, software renderer, vsync off.
  std::fprintf(stderr, "bench: frames...\n");
  std::vector<std::string> env = kSoftware;
  env.push_back("DEMO_BUILD_SECONDS=600");
  const ChildRun frames = runChild({self, "frames", installation}, childEnv(env));
  if (frames.status != 0) std::fprintf(stderr, "bench: the frames child exited %d\n", frames.status);
  double allocations = 0, measuredFrames = 0;
  bool allCounted = true;
  size_t from = 0;
  std::string pictureLine;
  while ((from = frames.out.find("frame page=", from)) != std::string::npos) {
    const std::string line = frames.out.substr(from, frames.out.find('\n', from) - from);
    from += line.size();
    const Spread r = ratioField(line);
    const std::string page = field(line, "page");
    rows.push_back({"Frame CPU, " + (page == "build" ? std::string("Game page, build running") : page + " page") +
                        ", steady",
                    us(number(line, "launcher_ns")), us(number(line, "floor_ns")), times(r), "<= 1.50x",
                    verdict(true, r.median <= 1.5)});
    allCounted = allCounted && number(line, "allocations") >= 0;
    allocations += number(line, "allocations");
    measuredFrames += number(line, "frames");
    if (pictureLine.empty()) pictureLine = line;
  }
  if (!pictureLine.empty()) {
    rows.push_back({"Frame CPU floor: clear + picture + present (Game page's blocks)",
                    us(number(pictureLine, "picture_ns")), us(number(pictureLine, "floor_ns")),
                    times(ratioField(pictureLine, "picture_")), "", ""});
  }
  const std::string changing = frames.out.substr(std::min(frames.out.find("changing "), frames.out.size()));
  const Spread changed = ratioField(changing);
  rows.push_back({"Frame CPU, a frame that changes (hover), against painted straight", us(number(changing, "launcher_ns")),
                  us(number(changing, "straight_ns")), times(changed), "<= 1.00x",
                  verdict(!std::isnan(changed.median), changed.median <= 1.0)});
  rows.push_back({"Heap allocations in " + format("%.0f", measuredFrames) + " steady frames (all of the above)",
                  allCounted ? format("%.0f", allocations) : "n/a", "0", "", "0",
                  verdict(measuredFrames > 0 && allCounted, allocations == 0)});

  // 4: growth.
  std::fprintf(stderr, "bench: build log refresh...\n");
  SDL_Init(0);
  const LogFigures log = measureLogRefresh(scratch.path);
  rows.push_back({"Build-progress refresh, 1 GiB log vs " + std::to_string(kLogTailBytes / 1024) +
                      " KiB log (the tail read)",
                  us(log.bigNs), us(log.smallNs),
                  times(log.ratio), "<= 1.10x", verdict(log.sameText, log.ratio.median <= 1.1)});

  std::fprintf(stderr, "bench: settings...\n");
  std::vector<SettingsFigures> settings;
  for (auto [keys, reps] : {std::pair{0, 501}, std::pair{1000, 501}, std::pair{100000, 21}})
    settings.push_back(measureSettings(scratch.path + "/settings-" + std::to_string(keys), keys, reps));
  for (const SettingsFigures& s : settings) {
    const bool last = s.keys == 100000;
    rows.push_back({"Settings load + save, " + std::to_string(s.keys) + " unknown keys (" +
                        format("%.0f KiB", static_cast<double>(s.bytes) / 1024) + ")",
                    ms(s.launcherNs), ms(s.floorNs), times(s.ratio),
                    last ? "< 100 ms" : "", last ? verdict(s.kept, s.launcherNs < 100e6) : verdict(s.kept, true)});
  }
  // Linear: one more key costs about as much at 100,000 keys as at 1,000. A
  // lookup that scanned the list for every key would make it some 100 times
  // dearer; caches make even the plain copy's cost per key grow a little.
  auto perKeyGrowth = [&](double SettingsFigures::*ns) {
    return ((settings[2].*ns - settings[0].*ns) / 100000) / ((settings[1].*ns - settings[0].*ns) / 1000);
  };
  const double growth = perKeyGrowth(&SettingsFigures::launcherCpuNs);
  const double floorGrowth = perKeyGrowth(&SettingsFigures::floorCpuNs);
  // The plain copy of 37 KiB costs next to nothing over an empty file, so its
  // own growth can come out as noise (even negative): then it has no ratio.
  const bool floorMeasurable = floorGrowth > 0;
  rows.push_back({"Settings CPU per unknown key, at 100,000 against at 1,000", times(growth),
                  floorMeasurable ? times(floorGrowth) : "noise",
                  floorMeasurable ? times(growth / floorGrowth) : "", "linear (<= 3x)", verdict(true, growth <= 3)});

  std::fprintf(stderr, "bench: update script printing 64 MiB...\n");
  const std::string updateRoot = scratch.path + "/update";
  makeInstallation(o.source, updateRoot);
  const ChildRun update = runChild({self, "update", updateRoot}, childEnv(kSoftware));
  const bool gotVersion = field(update.out, "version") == "9.9.9";
  const double result = number(update.out, "result_ns"), floorResult = number(update.out, "floor_ns");
  const double longest = number(update.out, "longest_frame_ns");
  rows.push_back({"Update script printing 64 MiB: time to the result (vsync on), one run", ms(result), ms(floorResult),
                  times(result / floorResult), "", verdict(gotVersion, true)});
  rows.push_back({"Update script printing 64 MiB: longest frame (" + field(update.out, "frames") + " frames)",
                  ms(longest), "16.67 ms", times(longest / 16.67e6), "<= 20 ms",
                  verdict(gotVersion, longest <= 20e6)});
  SDL_Quit();

  printTable(rows);
  std::printf("\nRatios are medians of runs or blocks taken in turn with their floor, with the quartiles in\n"
              "brackets. Floors: first frame and memory, a bare SDL program that starts video and gamepads and shows\n"
              "the same 1280 x 800 window with the background picture, one fill and one text (memory after 20 more\n"
              "frames at 60 Hz in both); idle CPU, the real launcher on its Game page for 5 blocks of 2 s against bare\n"
              "programs that draw that every frame, or only clear and present, all with vsync; frame CPU, clear +\n"
              "present on the same renderer (software, vsync off), and a frame that changes against the same frames\n"
              "painted straight onto the screen without the kept frame; settings, the same bytes read, written to a\n"
              "temporary file, synced and renamed; update, the same script read to its end in one blocking call;\n"
              "longest frame, one 60 Hz refresh.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "first-frame") return firstFrameMode(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 2 && args[0] == "frames") return framesMode(args[1]);
  if (args.size() == 2 && args[0] == "update") return updateMode(args[1]);

  Options o;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--source") o.source = args[i + 1];
    else if (args[i] == "--xvfb") o.xvfb = args[i + 1];
    else if (args[i] == "--runs") o.runs = std::max(1, std::atoi(args[i + 1].c_str()));
  }
  if (o.source.empty() || args.size() % 2) {
    std::fprintf(stderr, "usage: bench --source DIR [--xvfb :N] [--runs N]\n");
    return 2;
  }
  return tableMode(o);
}
