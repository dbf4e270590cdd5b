// STUB: replaced by the start-up and shutdown implementation.
#include "app/launcher.h"

int32_t startUp(Launcher&, int, char**) { return 1; }
int32_t shutDown(Launcher& launcher) { return launcher.loop.exitStatus; }
int runLauncher(int argc, char** argv) {
  Launcher launcher;
  if (startUp(launcher, argc, argv) != kKeepRunning) return 1;
  runFrameLoop(launcher.state, launcher.loop);
  return shutDown(launcher);
}
