// launcher-report: the report the build log view saves or copies, made as a
// small program of the launcher's own (tasks/report.h), so that a folder
// that does not answer holds up only this child, which the launcher leaves
// behind. It reports on descriptor 3 (tasks/helper.h) what it starts on, the
// text for a copy, and how it ended.
//   launcher-report LAUNCHER_PID save|copy VERSION MADE STAMP ROOT OS_RELEASE SDL STEAM DISC BUILD HOME CONFIG_HOME
#include <unistd.h>

#include "tasks/helper.h"
#include "tasks/report.h"

int main(int argc, char** argv) {
  ReportUse use = ReportUse::Save;
  ReportFacts facts;
  if (!joinLauncher(argc, argv) || !readReportArguments(argc, argv, use, facts)) return 2;
  makeReport(use, facts, kHelperReportFd);
  // Said all it will: it ends at once, as the launcher, which may let it go
  // now, expects.
  _exit(0);
}
