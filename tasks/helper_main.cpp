// launcher-helper: the launcher's own small program for work that may wait
// on a file system, or must outlive the launcher (tasks/helper.h names its
// roles). It is started for one role, with its standard input a pipe the
// launcher holds and never writes: the end of that pipe means the launcher
// is gone. It prints nothing for people; its standard error is /dev/null.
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
#include "tasks/helper.h"

namespace {

// Writes everything; a launcher that has closed its end ends the helper
// (SIGPIPE, at its default here).
void writeAll(const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    at += n;
    size -= static_cast<size_t>(n);
  }
}

void sendRecord(FollowRecord kind, const void* payload, size_t length) {
  FollowHeader header{};
  header.kind = static_cast<uint8_t>(kind);
  header.length = static_cast<uint32_t>(length);
  writeAll(&header, sizeof header);
  if (length > 0) writeAll(payload, length);
}

uint64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Waits up to `ms` for the launcher's end of the pipe to close; true then.
bool launcherGone(int ms) {
  pollfd life{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&life, 1, ms);
  if (ready <= 0) return false;
  char byte;
  const ssize_t n = read(STDIN_FILENO, &byte, 1);
  return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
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
  sendRecord(FollowRecord::Start, &skipped, sizeof skipped);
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
    sendRecord(FollowRecord::Data, chunk, static_cast<size_t>(n));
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
  std::string ended(sizeof startNs, '\0');
  std::memcpy(ended.data(), &startNs, sizeof startNs);
  for (const char* p : watched) {
    struct stat st;
    ended.push_back(stat(p, &st) == 0 ? 1 : 0);
  }
  sendRecord(FollowRecord::Look, ended.data(), ended.size());
}

int follow(const char* path, const std::vector<const char*>& watched) {
  Followed log;
  do {
    look(log, path, watched);
  } while (!launcherGone(kFollowLookMs));
  return 0;
}

// ---------------------------------------------------------------------------
// save PATH (set|heal KEY VALUE)...

int save(const char* path, char** args, int count) {
  if (count % 3 != 0) return 2;
  std::vector<SettingWrite> writes;
  for (int i = 0; i < count; i += 3) {
    const std::string_view mode = args[i];
    if (mode != "set" && mode != "heal") return 2;
    writes.push_back({args[i + 1], args[i + 2], mode == "set"});
  }
  writeAll(&kSaveStarted, 1);
  // Any answer (even "no such file") shows the file system answers.
  struct stat st;
  (void)stat(path, &st);
  writeAll(&kSaveAnswered, 1);
  const bool saved = saveSettingWrites(path, writes);
  writeAll(saved ? &kSaveSucceeded : &kSaveNotWritten, 1);
  return saved ? 0 : 1;
}

// ---------------------------------------------------------------------------
// guard GROUP

// Touches no file system: only the pipe and signals. Dismissed with SIGKILL
// by a launcher that saw the build end or stopped it itself; the pipe's end
// before that means the launcher was killed outright.
int guard(const char* groupText) {
  char* end = nullptr;
  const long group = std::strtol(groupText, &end, 10);
  if (end == groupText || *end != '\0' || group <= 1) return 2;
  while (!launcherGone(-1)) {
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc > 1 ? argv[1] : "";
  if (role == "follow" && argc >= 3) return follow(argv[2], std::vector<const char*>(argv + 3, argv + argc));
  if (role == "save" && argc >= 3) return save(argv[2], argv + 3, argc - 3);
  if (role == "guard" && argc == 3) return guard(argv[2]);
  return 2;
}
