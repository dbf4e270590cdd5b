// Child processes for the two background tasks: the build through its shell
// wrapper (which puts the script in a process group of its own, so a cancel
// reaches everything it started), the update script with pipes, polls that
// never block, and stopping. Every handle is waited for before
// SDL_DestroyProcess, so no child is ever left behind as a zombie.
#include "tasks/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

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

void killAndRelease(SDL_Process*& process) {
  SDL_KillProcess(process, true);
  waitAndRelease(process);
}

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
  SDL_Process* process = startPipedChild(args);
  if (process) widenOutputPipe(process);
  return process;
}

SDL_Process* startPipedChild(const char* const* args) {
  // Asked for pipes, SDL 3.2 sets SIGPIPE to ignored for the whole process
  // and leaves it so; every build started afterwards would inherit that (a
  // shell cannot undo an ignore it starts with), and `producer | head -n 1`
  // in a build script would then spin instead of ending. The launcher never
  // writes to a child's input, so it needs no such shield.
  struct sigaction brokenPipe;
  const bool saved = sigaction(SIGPIPE, nullptr, &brokenPipe) == 0;
  SDL_Process* process = SDL_CreateProcess(args, true);
  if (saved) sigaction(SIGPIPE, &brokenPipe, nullptr);
  return process;
}

bool pollChild(SDL_Process* process, int* exitCode) {
  return process && SDL_WaitProcess(process, false, exitCode);
}

int32_t childProcessId(SDL_Process* process) {
  return static_cast<int32_t>(
      SDL_GetNumberProperty(SDL_GetProcessProperties(process), SDL_PROP_PROCESS_PID_NUMBER, 0));
}

void stopBuild(LauncherState& state) {
  if (!state.buildProcess) return;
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
  killAndRelease(state.buildProcess);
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
    killAndRelease(state.updateProcess);
    if (state.updateInstalling) state.buildProgress.clear();
    state.updateInstalling = false;
    state.updateOutput.clear();
  }
}
