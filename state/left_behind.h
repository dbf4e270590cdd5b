// The children of the launcher's small programs that it has let go and not
// yet reaped, as the record holds them: plain data, no SDL, so that the
// programs themselves can share the type. Making and reaping them is
// tasks/helper.h's.
#pragma once

#include <cstdint>
#include <string>

struct LeftBehind {
  int32_t pid = 0;
  std::string stuckIn;  // the place it was last reading, empty when it was in none
};
