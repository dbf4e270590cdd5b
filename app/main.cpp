// The launcher's entry point; everything else lives in the launcher_core library.
#include "app/launcher.h"

int main(int argc, char** argv) { return runLauncher(argc, argv); }
