// One of the launcher's small programs as the record holds it while it runs
// (the search's children, the build log's follower, the build's guard):
// plain data, so that every layer can keep one. Starting, reading and
// letting go are tasks/helper.h's.
#pragma once

#include <sys/types.h>

#include <string>

struct Helper {
  pid_t pid = -1;           // -1 once let go
  int reports = -1;         // the read end of its pipe, not blocking
  std::string received;     // the start of a record not yet whole
  bool ended = false;       // its pipe has closed, or it was refused: nothing more comes
  bool refused = false;     // it broke the rules of the records and was killed
  bool finished = false;    // its task's last record came: it ends of itself, unkilled
};
