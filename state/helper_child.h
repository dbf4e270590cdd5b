// A child of the launcher's own helper program as the record holds it:
// plain data, so that every layer can keep one. Starting and letting it go
// is tasks/helper.h's.
#pragma once

#include <sys/types.h>

// A helper started by the launcher. `input` is the write end of its standard
// input, which the launcher never writes: its end (the launcher's exit or
// death) tells the helper that nobody waits for it any more. `output` is the
// read end of its standard output (non-blocking), or -1.
struct HelperChild {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};
