// Child processes for the two background tasks: the build through its shell
// wrapper (which puts the script in a process group of its own, so a cancel
// reaches everything it started), the update script with pipes, polls that
// never block, and stopping. Every handle is waited for before
// SDL_DestroyProcess, so no child is left behind as a zombie; only one that
// a killing does not end (stuck in a file system that does not answer) is
// let go after a short wait, and reaped in a later frame once it ends.
#include "tasks/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tasks/build.h"
#include "tasks/helper.h"

const char kBuildWrapper[] =
    "export PYTHONUNBUFFERED=1 PYTHONIOENCODING=utf-8; log=$1; shift; if command -v setsid "
    ">/dev/null; then exec setsid \"$@\" >\"$log\" 2>&1 </dev/null; fi; exec \"$@\" >\"$log\" 2>&1 "
    "</dev/null";
static_assert(sizeof(kBuildWrapper) == 182 + 1, "the wrapper text is fixed, byte for byte");

namespace {

// Blocks until the child has ended, then releases its handle.
void waitAndRelease(SDL_Process*& process) {
  SDL_WaitProcess(process, true, nullptr);
  SDL_DestroyProcess(process);
  process = nullptr;
}

// A killed child that has not ended by then is stuck in a file system that
// does not answer (no signal ends such a wait): it is let go, and reaped
// once it ends.
constexpr uint64_t kKilledExitWaitMs = 100;

}  // namespace

std::string programBeside(const char* name) {
  const char* folder = SDL_GetBasePath();  // with its trailing slash
  return folder ? std::string(folder) + name : std::string();
}

void stopChild(LauncherState& state, SDL_Process*& process) {
  SDL_KillProcess(process, true);
  const uint64_t until = SDL_GetTicks() + kKilledExitWaitMs;
  while (!SDL_WaitProcess(process, false, nullptr)) {
    if (SDL_GetTicks() >= until) {
      state.leftBehind.push_back({childProcessId(process), std::string()});
      break;  // destroying the handle neither kills nor waits
    }
    SDL_Delay(1);
  }
  SDL_DestroyProcess(process);
  process = nullptr;
}

namespace {

// A 1 MiB pipe lets a talkative script write for a whole frame between two
// drains instead of stalling every 64 KiB; refused sizes keep the default.
void widenOutputPipe(SDL_Process* process) {
  SDL_IOStream* output = SDL_GetProcessOutput(process);
  if (!output) return;
  const auto fd = static_cast<int>(
      SDL_GetNumberProperty(SDL_GetIOProperties(output), SDL_PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER, -1));
  if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

SDL_Process* startBuildChild(const std::string& logPath, const std::string& scriptPath,
                             const std::string& discPath) {
  // Each path is its own argument: the shell expands "$@", never the texts.
  // SDL closes every descriptor above 2 in the child (it walks /proc/self/fd),
  // so a build gets only standard input, output and error.
  const char* args[] = {"/bin/sh", "-c", kBuildWrapper, "sh",
                        logPath.c_str(), scriptPath.c_str(), discPath.c_str(), nullptr};
  return SDL_CreateProcess(args, false);
}

SDL_Process* startUpdateChild(const std::string& interpreter, const std::string& scriptPath,
                              const char* mode) {
  const char* args[] = {interpreter.c_str(), scriptPath.c_str(), mode, nullptr};
  // Asked for pipes, SDL 3.2 sets SIGPIPE to ignored for the whole process
  // and leaves it so; every build started afterwards would inherit that (a
  // shell cannot undo an ignore it starts with), and `producer | head -n 1`
  // in a build script would then spin instead of ending. The launcher never
  // writes to the update script's input, so it needs no such shield.
  struct sigaction brokenPipe;
  const bool saved = sigaction(SIGPIPE, nullptr, &brokenPipe) == 0;
  SDL_Process* process = SDL_CreateProcess(args, true);
  if (saved) sigaction(SIGPIPE, &brokenPipe, nullptr);
  if (process) widenOutputPipe(process);
  return process;
}

bool pollChild(SDL_Process* process, int* exitCode) {
  return process && SDL_WaitProcess(process, false, exitCode);
}

int32_t childProcessId(SDL_Process* process) {
  return static_cast<int32_t>(
      SDL_GetNumberProperty(SDL_GetProcessProperties(process), SDL_PROP_PROCESS_PID_NUMBER, 0));
}

namespace {

// Every process as /proc shows it: its id, its parent's, its name and
// whether it has ended (a zombie waits only to be reaped).
struct ProcessEntry {
  pid_t pid, parent;
  std::string name;
  bool ended;
};

std::vector<ProcessEntry> processTable() {
  std::vector<ProcessEntry> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    char path[64], stat[512];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const char* open = std::strchr(stat, '(');
    const char* close = std::strrchr(stat, ')');
    if (!open || !close || close < open || close[1] != ' ' || !close[2]) continue;
    ProcessEntry row{static_cast<pid_t>(pid), static_cast<pid_t>(std::strtol(close + 4, nullptr, 10)),
                     std::string(open + 1, close), close[2] == 'Z' || close[2] == 'X'};
    table.push_back(std::move(row));
  }
  closedir(proc);
  return table;
}

bool running(pid_t pid) {
  for (const ProcessEntry& p : processTable())
    if (p.pid == pid) return !p.ended;
  return false;
}

}  // namespace

bool endChildProcesses(const char* name, uint64_t graceMs) {
  const std::vector<ProcessEntry> table = processTable();
  std::vector<pid_t> tree;
  for (const ProcessEntry& p : table)
    if (p.parent == getpid() && p.name == name && !p.ended) tree.push_back(p.pid);
  if (tree.empty()) return false;
  // Everything they started, found parent by parent.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const ProcessEntry& p : table)
      if (p.parent == tree[i] && !p.ended) tree.push_back(p.pid);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  const uint64_t until = SDL_GetTicks() + graceMs;
  while (SDL_GetTicks() < until && std::any_of(tree.begin(), tree.end(), running)) SDL_Delay(5);
  for (pid_t pid : tree)
    if (running(pid)) kill(pid, SIGKILL);  // one that ignores SIGTERM
  return true;
}

void stopBuild(LauncherState& state) {
  if (!state.buildProcess) return;
  endBuildWatch(state);
  if (state.buildGroup > 0) {
    // "--" ends kill's options, so "-PGID" names the build's process group.
    // The signal goes as "-TERM": newer procps kills (4.0.7 in Debian
    // unstable, and 4.0.2 for a group id of two digits) answer
    // "-s TERM -- -PGID" with their usage text and signal nothing.
    char group[16];
    SDL_snprintf(group, sizeof group, "-%d", static_cast<int>(state.buildGroup));
    const char* args[] = {"kill", "-TERM", "--", group, nullptr};
    if (SDL_Process* signal = SDL_CreateProcess(args, false)) waitAndRelease(signal);
  }
  stopChild(state, state.buildProcess);
  // What ignored SIGTERM (a `trap '' TERM` step, or every child of a script
  // that ignores it) would run on with no one to wait for it. The group's id
  // stays taken while any member lives, so this reaches only the build's
  // leftovers, and it returns at once. A group that is already empty, or
  // was never made (no setsid), answers ESRCH.
  if (state.buildGroup > 0) kill(-static_cast<pid_t>(state.buildGroup), SIGKILL);
  state.buildProgress.clear();
  state.quitArmed = false;
}

void stopTasks(LauncherState& state) {
  stopBuild(state);
  if (state.updateProcess) {
    // Only the interpreter is signalled; an install never gets here (quitting is refused).
    stopChild(state, state.updateProcess);
    if (state.updateInstalling) state.buildProgress.clear();
    state.updateInstalling = false;
    state.updateOutput.clear();
  }
  stopBuildLog(state);  // one that follows the log for a view of it
  letLeftBehindGo(state.leftBehind);
}
