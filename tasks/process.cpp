// STUB: replaced by the child process implementation.
#include "tasks/process.h"

const char kBuildWrapper[] =
    "export PYTHONUNBUFFERED=1 PYTHONIOENCODING=utf-8; log=$1; shift; if command -v setsid "
    ">/dev/null; then exec setsid \"$@\" >\"$log\" 2>&1 </dev/null; fi; exec \"$@\" >\"$log\" 2>&1 "
    "</dev/null";
SDL_Process* startBuildChild(const std::string&, const std::string&, const std::string&) { return nullptr; }
SDL_Process* startUpdateChild(const std::string&, const std::string&, const char*) { return nullptr; }
bool pollChild(SDL_Process*, int*) { return false; }
int32_t childProcessId(SDL_Process*) { return 0; }
void stopBuild(LauncherState&) {}
void stopTasks(LauncherState&) {}
