// The launcher's small programs, both sides: starting one with posix_spawn,
// its counted records written and read under their limits, and letting it
// go, with those a file system holds left behind and reaped when they end.
// The tasks that use them (the disc search) say what they run and what their
// records mean.
#include "tasks/helper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Enough for any length up to kHelperRecordBytes; longer runs of digits,
// leading zeros too, are no record of ours.
constexpr size_t kLengthDigits = 6;

// Hands each whole record of `received` to `take` and keeps the rest, which
// is then the start of one within the limits; false when a record breaks them.
bool takeRecords(Helper& helper, const std::function<bool(std::string_view)>& take) {
  std::string_view rest = helper.received;
  while (!rest.empty()) {
    size_t length = 0, i = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      length = length * 10 + static_cast<size_t>(rest[i] - '0');
      if (i >= kLengthDigits || length > kHelperRecordBytes) return false;
    }
    if (i == rest.size()) break;  // its length is not whole yet
    if (i == 0 || rest[i] != ':') return false;
    if (rest.size() - i - 1 < length) break;  // nor are its bytes
    if (!take(rest.substr(i + 1, length))) return false;
    rest.remove_prefix(i + 1 + length);
  }
  helper.received.erase(0, helper.received.size() - rest.size());
  return true;
}

}  // namespace

bool joinLauncher(int argc, char** argv) {
  if (argc < 2) return false;
  char* end = nullptr;
  const long launcher = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || launcher <= 0) return false;
  // Ends with the launcher, once the file system it may be held in lets it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return getppid() == static_cast<pid_t>(launcher) && fcntl(kHelperReportFd, F_GETFD) != -1;
}

void putCounted(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out.append(text);
}

bool takeCounted(std::string_view& in, std::string_view& text) {
  size_t length = 0, i = 0;
  for (; i < in.size() && i < 10 && in[i] >= '0' && in[i] <= '9'; ++i) length = length * 10 + static_cast<size_t>(in[i] - '0');
  if (i == 0 || i >= in.size() || in[i] != ':' || in.size() - i - 1 < length) return false;
  text = in.substr(i + 1, length);
  in.remove_prefix(i + 1 + length);
  return true;
}

void writeRecord(int fd, std::string_view body) {
  if (fd < 0) return;
  std::string record;
  putCounted(record, body);
  for (std::string_view rest = record; !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // nobody reads any more
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

int startHelper(Helper& helper, const std::string& program, const std::vector<std::string>& args,
                int handOver) {
  if (program.empty()) return ENOENT;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  // Everything the child is given is made here, before the spawn.
  std::string launcher = std::to_string(getpid());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(launcher.data());
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The launcher's environment, but for the libraries preloaded into it
  // (Steam's overlay, say): a helper draws nothing, and they would only
  // swell each child.
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) envp.push_back(*entry);
  envp.push_back(nullptr);

  // The report pipe first: the launcher may have been started with a
  // standard stream closed, which the pipe then took.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kHelperReportFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int first = kHelperReportFd + 1;
  if (handOver >= 0) posix_spawn_file_actions_adddup2(&actions, handOver, first++);
  // A window connection, a task's pipe or an inherited descriptor held by a
  // helper stuck for minutes would outlive the launcher.
  posix_spawn_file_actions_addclosefrom_np(&actions, first);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    return failed;
  }
  helper = Helper{};
  helper.pid = pid;
  helper.reports = fds[0];
  if (fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
    const int error = errno;
    refuseHelper(helper);
    return error;
  }
  return 0;
}

void readHelper(Helper& helper, const std::function<bool(std::string_view)>& take) {
  if (helper.ended) return;
  char buffer[16384];
  bool closed = false;
  for (size_t total = 0; total < kHelperReadBytes;) {
    const ssize_t n = read(helper.reports, buffer, std::min(sizeof buffer, kHelperReadBytes - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // nothing more yet
    if (n == 0) {
      closed = true;  // gone, said so or not: what it reported stands
      break;
    }
    total += static_cast<size_t>(n);
    helper.received.append(buffer, static_cast<size_t>(n));
    // Taken as they come, so that no more than one record's start is held.
    if (!takeRecords(helper, take)) {
      refuseHelper(helper);
      return;
    }
  }
  if (closed) {
    close(helper.reports);
    helper.reports = -1;
    helper.ended = true;
    helper.received = std::string();
  }
}

void refuseHelper(Helper& helper) {
  if (helper.pid > 0) kill(helper.pid, SIGKILL);
  if (helper.reports >= 0) close(helper.reports);
  helper.reports = -1;
  helper.ended = helper.refused = true;
  helper.received = std::string();
}

namespace {

// Reaps the child if it ends within `waitMs` (at once when 0).
bool reapedWithin(pid_t pid, uint64_t waitMs) {
  const timespec pause{0, 1000 * 1000};
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return true;  // reaped, or not ours any more
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited = (int64_t{now.tv_sec} - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= static_cast<int64_t>(waitMs)) return false;
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

void letHelperGo(Helper& helper, std::vector<LeftBehind>& leftBehind, std::string stuckIn, uint64_t waitMs) {
  if (helper.pid <= 0) return;
  if (helper.reports >= 0) close(helper.reports);
  // Until it is reaped its id stays ours, so the signal reaches nothing else.
  // One on its way out is not stopped there (where a sanitizer's exit checks
  // run, say).
  const bool ending = helper.ended || helper.finished;
  if (!ending) kill(helper.pid, SIGKILL);
  if (!reapedWithin(helper.pid, waitMs))
    leftBehind.push_back({static_cast<int32_t>(helper.pid), ending ? std::string() : std::move(stuckIn)});
  helper = Helper{};
}

void reapLeftBehind(std::vector<LeftBehind>& leftBehind) {
  std::erase_if(leftBehind, [](const LeftBehind& child) {
    return waitpid(static_cast<pid_t>(child.pid), nullptr, WNOHANG) != 0;  // reaped, or not ours any more
  });
}

void letLeftBehindGo(std::vector<LeftBehind>& leftBehind) {
  for (const LeftBehind& child : leftBehind) kill(static_cast<pid_t>(child.pid), SIGKILL);
  reapLeftBehind(leftBehind);
}
