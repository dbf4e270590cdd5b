// The desktop every test process runs on: a home, a runtime folder and a
// session bus address of its own, no display, no file dialog, and in front
// of PATH a stand-in for each of the desktop's helpers that records its start
// and fails, as a missing program does. hermetic.cpp sets it up before any
// test runs; hygiene.cpp fails a test that started one of them.
#pragma once

#include <string>

namespace test {

// The helpers started since the last call, one a line ("zenity --version"),
// and forgets them; empty when none was.
std::string takeUnchosenStarts();

}  // namespace test
