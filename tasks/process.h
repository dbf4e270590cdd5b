// Child processes: the build through its shell wrapper in a process group of
// its own, the update script with pipes, polling without blocking, stopping
// the build with its group, and reaping every child before its handle goes.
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

void stopBuild(LauncherState& state);
// At shutdown: stop the build with its group, kill and reap the update task.
void stopTasks(LauncherState& state);
