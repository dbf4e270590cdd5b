// Starting the launcher's helper (launcher-helper) and letting it go. The
// helper is started with posix_spawn rather than through SDL: every signal
// at its default and none blocked whatever the launcher inherited, no pipe
// SDL would make (which sets SIGPIPE to ignored for the whole process), and
// a session of its own where asked. Nothing here ever waits on the helper
// for longer than its caller allows.
#include "tasks/helper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

extern char** environ;

namespace {

constexpr const char* kHelperName = "launcher-helper";

// The program the launcher runs as, read once: after an update has replaced
// it, /proc/self/exe names a deleted file.
const std::string& besideExecutable() {
  static const std::string path = [] {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    std::string beside(exe, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + kHelperName;
    return access(beside.c_str(), X_OK) == 0 ? beside : std::string();
  }();
  return path;
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string helperProgram(const std::string& configured) {
  return configured.empty() ? besideExecutable() : configured;
}

bool startHelper(const std::string& program, const std::vector<std::string>& args, bool withOutput,
                 bool newSession, HelperChild& child, int handOver) {
  child = {};
  if (program.empty()) return false;
  int input[2], output[2] = {-1, -1};
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (withOutput && pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  if (withOutput) posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int first = STDERR_FILENO + 1;
  if (handOver >= 0) posix_spawn_file_actions_adddup2(&actions, handOver, first++);
  posix_spawn_file_actions_addclosefrom_np(&actions, first);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  // posix_spawn waits until the child has exec'd; /bin/sh is exec'd at once,
  // and the helper's own exec (from an installation that may have stopped
  // answering) happens in the child alone.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\"", program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  if (withOutput) close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    if (withOutput) close(output[0]);
    return false;
  }
  if (withOutput) fcntl(output[0], F_SETFL, O_NONBLOCK);
  child = {pid, input[1], withOutput ? output[0] : -1};
  return true;
}

bool helperEnded(HelperChild& child, int* status) {
  if (child.pid <= 0) return true;
  int raw = 0;
  const pid_t got = waitpid(child.pid, &raw, WNOHANG);
  if (got == 0 || (got < 0 && errno == EINTR)) return false;
  if (status) {
    // Reaped by the kernel where an embedder ignores SIGCHLD (ECHILD): no status.
    *status = got < 0 ? -1 : WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  }
  child.pid = -1;
  return true;
}

namespace {

// Reaps the helper if it ends within `waitMs`.
bool reapedWithin(HelperChild& child, uint64_t waitMs) {
  const timespec pause{0, 1000 * 1000};
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (helperEnded(child)) return true;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited = (int64_t{now.tv_sec} - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= static_cast<int64_t>(waitMs)) return false;
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

bool letHelperGo(HelperChild& child, uint64_t waitMs, std::vector<pid_t>& leftBehind) {
  if (child.pid > 0) kill(child.pid, SIGKILL);
  closeFd(child.input);
  closeFd(child.output);
  if (child.pid <= 0 || reapedWithin(child, waitMs)) return true;
  // Stuck in a file system that does not answer: it ends when it answers.
  leftBehind.push_back(child.pid);
  child.pid = -1;
  return false;
}

bool waitForHelper(HelperChild& child, uint64_t waitMs, std::vector<pid_t>& leftBehind) {
  closeFd(child.input);
  closeFd(child.output);
  if (child.pid <= 0 || reapedWithin(child, waitMs)) return true;
  return letHelperGo(child, 0, leftBehind);
}

void reapLeftBehind(std::vector<pid_t>& leftBehind) {
  std::erase_if(leftBehind, [](pid_t pid) {
    const pid_t got = waitpid(pid, nullptr, WNOHANG);
    return got == pid || (got < 0 && errno == ECHILD);
  });
}
