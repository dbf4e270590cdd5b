// Start-up and shutdown: the root directory, the settings, SDL, the window and
// its renderer, pictures, cursors and glyphs, then the frame loop, and on the
// way out the settings written back and everything released in a fixed order.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame_loop.h"
#include "state/state.h"
#include "settings/settings.h"

// Everything the entry function owns for the run.
struct Launcher {
  LauncherState state;
  Settings settings;
  Settings snapshot;            // as loaded; only `screen` is used again, at exit
  int32_t startupAspect = 0;    // the aspect-ratio row's value after start-up
  LoopState loop;
  std::string settingsPath;
};

// Start-up steps in order. Returns kKeepRunning when the frame loop may run,
// or 1 after printing the standard-error line of a failed start.
int32_t startUp(Launcher& launcher, int argc, char** argv);
// Shutdown steps in order; returns the final exit status.
int32_t shutDown(Launcher& launcher);
// The whole run of the executable: start-up, frame loop, shutdown. It alone
// also keeps the descriptors it was started with from its children, and
// saves the settings when a display library ends the process mid-run;
// in-process callers of startUp and shutDown get neither.
int runLauncher(int argc, char** argv);
