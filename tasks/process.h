// Child processes: the build through its shell wrapper in a process group of
// its own, the update script with pipes, polling without blocking, stopping
// the build with its group, and reaping every child before its handle goes
// (or, where one is stuck in a file system, once it ends); and the children
// a library started (the file dialog), ended by name.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>

#include "state/state.h"

// The shell wrapper the build script runs under (182 bytes).
extern const char kBuildWrapper[];

SDL_Process* startBuildChild(const std::string& logPath, const std::string& scriptPath,
                             const std::string& discPath);
SDL_Process* startUpdateChild(const std::string& interpreter, const std::string& scriptPath,
                              const char* mode);
// True once the child has ended and been reaped, with its exit code.
bool pollChild(SDL_Process* process, int* exitCode);
int32_t childProcessId(SDL_Process* process);

// One of the launcher's small programs, by its file name: beside the
// launcher's own executable.
std::string programBeside(const char* name);
inline constexpr const char* kHelperProgram = "launcher-helper";  // tasks/helper_main.cpp

// Kills a child and releases its handle. One that has not ended 100 ms
// later is stuck in a file system that does not answer (no signal ends such
// a wait): its pid goes to `leftBehind`, reaped once it ends.
void stopChild(LauncherState& state, SDL_Process*& process);
// Ends this process's children of that name, and everything they started:
// SIGTERM, then SIGKILL for what is still there after `graceMs`. They are
// not reaped here (they may be another thread's to wait for). False when
// there were none.
bool endChildProcesses(const char* name, uint64_t graceMs);

void stopBuild(LauncherState& state);
// At shutdown: stop the build with its group, kill and reap the update task.
void stopTasks(LauncherState& state);
