// launcher-helper: the launcher's small program for the work on its root
// that a file system which stops answering must hold up in a child, never in
// the launcher, and for what must outlive the launcher. It reports on
// descriptor 3 in the records of tasks/helper.h:
//   launcher-helper LAUNCHER_PID follow LOG [PATH...]
//       what is appended to the build log, as it grows, and after each look
//       whether each PATH exists (the records of tasks/build_log.h)
//   launcher-helper LAUNCHER_PID save PATH (set|heal KEY VALUE)...
//       saves the settings (settings/settings_file.h's writes), saying how far
//       it got (the records of tasks/settings_save.h)
//   launcher-helper LAUNCHER_PID guard GROUP
//       waits for the launcher's end and then stops the build's process
//       group, holding the build's lock (descriptor 4) until then; the
//       launcher kills it once the build has ended or been stopped
//   launcher-helper LAUNCHER_PID report save|copy FACTS...
//       makes the report the build log view saves into Downloads or copies,
//       saying what it starts on, the text for a copy and how it ended (the
//       records of tasks/report.h)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"
#include "tasks/build_log.h"
#include "tasks/helper.h"
#include "tasks/report.h"
#include "tasks/settings_save.h"

namespace {

constexpr int kUsage = 2;

uint64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void report(char kind, std::string_view rest = {}) {
  std::string body(1, kind);
  body.append(rest);
  writeRecord(kHelperReportFd, body);
}

// ---------------------------------------------------------------------------
// follow LOG [PATH...]

// The log as the follower has it: the file it reads, how far, and the last
// bytes before that point, which show a log rewritten in place (truncated,
// then written past where it was read to) as surely as a shorter one does.
struct Followed {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t offset = 0;
  char boundary[64];
  size_t boundaryBytes = 0;
};

char chunk[kFollowDataBytes];

// Starts the file anew from its last kFollowTailBytes.
void begin(Followed& log, uint64_t size) {
  const uint64_t skipped = size > kFollowTailBytes ? size - kFollowTailBytes : 0;
  log.offset = skipped;
  log.boundaryBytes = 0;
  std::string counted;
  putCounted(counted, std::to_string(skipped));
  report(kFollowStart, counted);
}

bool boundaryHolds(const Followed& log) {
  if (log.boundaryBytes == 0) return true;
  char now[sizeof log.boundary];
  const off_t at = static_cast<off_t>(log.offset - log.boundaryBytes);
  return pread(log.fd, now, log.boundaryBytes, at) == static_cast<ssize_t>(log.boundaryBytes) &&
         std::memcmp(now, log.boundary, log.boundaryBytes) == 0;
}

void keepBoundary(Followed& log, const char* bytes, size_t n) {
  const size_t room = sizeof log.boundary;
  if (n >= room) {
    std::memcpy(log.boundary, bytes + n - room, room);
    log.boundaryBytes = room;
    return;
  }
  const size_t kept = std::min(log.boundaryBytes, room - n);
  std::memmove(log.boundary, log.boundary + log.boundaryBytes - kept, kept);
  std::memcpy(log.boundary + kept, bytes, n);
  log.boundaryBytes = kept + n;
}

void readTo(Followed& log, uint64_t end) {
  while (log.offset < end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, end - log.offset));
    const ssize_t n = pread(log.fd, chunk, want, static_cast<off_t>(log.offset));
    if (n <= 0) return;
    report(kFollowData, std::string_view(chunk, static_cast<size_t>(n)));
    keepBoundary(log, chunk, static_cast<size_t>(n));
    log.offset += static_cast<uint64_t>(n);
  }
}

// One look: the file the name stands for now, what was appended to it, and
// whether each watched path exists.
void look(Followed& log, const char* path, const std::vector<const char*>& watched) {
  const uint64_t startNs = monotonicNs();
  struct stat named;
  const bool present = stat(path, &named) == 0 && S_ISREG(named.st_mode);
  if (log.fd >= 0 && (!present || named.st_dev != log.device || named.st_ino != log.inode)) {
    close(log.fd);  // replaced or removed: the next file is another log
    log.fd = -1;
  }
  if (log.fd < 0 && present) {
    // Never blocks in the open, and never reads what is no regular file.
    log.fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    if (log.fd >= 0 && (fstat(log.fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      close(log.fd);
      log.fd = -1;
    }
    if (log.fd >= 0) {
      log.device = opened.st_dev;
      log.inode = opened.st_ino;
      begin(log, static_cast<uint64_t>(opened.st_size));
    }
  }
  struct stat now;
  if (log.fd >= 0 && fstat(log.fd, &now) == 0) {
    const uint64_t size = static_cast<uint64_t>(now.st_size);
    if (size < log.offset || !boundaryHolds(log)) begin(log, size);
    readTo(log, size);
  }
  std::string ended;
  putCounted(ended, std::to_string(startNs));
  for (const char* p : watched) {
    struct stat st;
    ended.push_back(stat(p, &st) != 0 ? '0' : S_ISREG(st.st_mode) ? '1' : '2');
  }
  report(kFollowLook, ended);
}

// Looks until the launcher, which it ends with, lets it go.
int follow(const char* path, const std::vector<const char*>& watched) {
  Followed log;
  const timespec pause{0, kFollowLookMs * 1000 * 1000};
  for (;;) {
    look(log, path, watched);
    nanosleep(&pause, nullptr);
  }
}

// ---------------------------------------------------------------------------
// save PATH (set|heal KEY VALUE)...

int save(const char* path, char** args, int count) {
  if (count % 3 != 0) return kUsage;
  std::vector<SettingWrite> writes;
  for (int i = 0; i < count; i += 3) {
    const std::string_view mode = args[i];
    if (mode != "set" && mode != "heal") return kUsage;
    writes.push_back({args[i + 1], args[i + 2], mode == "set"});
  }
  report(kSaveStarted);
  // Any answer (even "no such file") shows the file system answers.
  struct stat st;
  (void)stat(path, &st);
  report(kSaveAnswered);
  const bool saved = saveSettingWrites(path, writes);
  report(saved ? kSaveSucceeded : kSaveNotWritten);
  return saved ? 0 : 1;
}

// ---------------------------------------------------------------------------
// guard GROUP

// Touches no file system: only the report pipe and signals. It is not tied
// to the launcher as the other roles are: it is to outlive it, in a session
// of its own, out of reach of what signals the launcher's group. The read
// end of its report pipe closes with the launcher; closed before it is
// killed means the launcher went without stopping the build.
int guard(const char* groupText) {
  char* end = nullptr;
  const long group = std::strtol(groupText, &end, 10);
  if (end == groupText || *end != '\0' || group <= 1) return kUsage;
  (void)setsid();
  pollfd pipe{kHelperReportFd, 0, 0};
  while (poll(&pipe, 1, -1) < 0 && errno == EINTR) {
  }
  const pid_t members = static_cast<pid_t>(-group);
  if (kill(members, SIGTERM) != 0) return 0;  // the group has gone
  const timespec pause{0, 10 * 1000 * 1000};
  for (int waited = 0; waited < kGuardGraceMs; waited += 10) {
    nanosleep(&pause, nullptr);
    if (kill(members, 0) != 0) return 0;
  }
  kill(members, SIGKILL);
  return 0;
}

// Whether the launcher that argv[1] names started this process and still
// runs: the guard's check, without the tie to the launcher's end.
bool startedByLauncher(int argc, char** argv) {
  char* end = nullptr;
  const long launcher = argc > 1 ? std::strtol(argv[1], &end, 10) : 0;
  return end && end != argv[1] && *end == '\0' && launcher > 0 && getppid() == static_cast<pid_t>(launcher) &&
         fcntl(kHelperReportFd, F_GETFD) != -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc > 2 ? argv[2] : "";
  if (role == "guard") return argc == 4 && startedByLauncher(argc, argv) ? guard(argv[3]) : kUsage;
  if (!joinLauncher(argc, argv) || argc < 4) return kUsage;
  if (role == "follow") return follow(argv[3], std::vector<const char*>(argv + 4, argv + argc));
  if (role == "save") return save(argv[3], argv + 4, argc - 4);
  if (role == "report") {
    ReportUse use = ReportUse::Save;
    ReportFacts facts;
    if (!readReportArguments(argc - 3, argv + 3, use, facts)) return kUsage;
    makeReport(use, facts, kHelperReportFd);
    // Said all it will: it ends at once, as the launcher, which may let it
    // go now, expects.
    _exit(0);
  }
  return kUsage;
}
