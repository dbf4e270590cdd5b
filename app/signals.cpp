// Signal dispositions and the quit signals. A handler may only note the
// signal: it sets a flag and writes a byte to a pipe, and a small thread
// that waits on the pipe pushes an SDL event (SDL_PushEvent is not safe in a
// handler, but is from any thread), so a loop waiting for events wakes.
#include "app/signals.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

constexpr std::array kQuitSignals = {SIGTERM, SIGINT, SIGHUP};
// Ignored by shells for reasons of their own (a job in the background): left as they come.
constexpr std::array kJobControlSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t quitPending = 0;
int wakeWrite = -1, wakeRead = -1;
SDL_Thread* waker = nullptr;
bool caught = false;
std::array<struct sigaction, kQuitSignals.size()> previous{};
std::array<bool, kQuitSignals.size()> replaced{};

void noteQuit(int) {
  const int saved = errno;
  quitPending = 1;
  if (wakeWrite >= 0) (void)!write(wakeWrite, "q", 1);
  errno = saved;
}

void ignoreHere(int) {}

bool isOneOf(int signal, const auto& signals) {
  for (int s : signals)
    if (s == signal) return true;
  return false;
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a save under way is not cut short by EINTR
  sigaction(signal, &action, nullptr);
}

// Each byte is one wake; the pipe's end (shutdown) ends the thread.
int SDLCALL wakeLoop(void*) {
  char byte;
  for (;;) {
    const ssize_t n = read(wakeRead, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    SDL_Event event{};
    event.type = SDL_EVENT_USER;
    event.user.code = -1;  // no dialog's answer: the loop ignores it
    SDL_PushEvent(&event);
  }
}

}  // namespace

void resetInheritedSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    // SIGKILL and SIGSTOP have no disposition; glibc keeps the first real-time signals for itself.
    if (signal == SIGKILL || signal == SIGSTOP || (signal >= 32 && signal < SIGRTMIN)) continue;
    if (signal == SIGHUP || isOneOf(signal, kJobControlSignals)) continue;
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_IGN)
      setHandler(signal, SIG_DFL);
  }
  setHandler(SIGPIPE, ignoreHere);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void catchQuitSignals() {
  if (caught) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
    fcntl(wakeRead, F_SETFL, 0);  // the thread waits on it
    waker = SDL_CreateThread(wakeLoop, "launcher signals", nullptr);
  }
  quitPending = 0;
  for (size_t i = 0; i < kQuitSignals.size(); ++i) {
    const int signal = kQuitSignals[i];
    replaced[i] = false;
    if (sigaction(signal, nullptr, &previous[i]) != 0 || (previous[i].sa_flags & SA_SIGINFO)) continue;
    if (previous[i].sa_handler == SIG_DFL) {
      setHandler(signal, noteQuit);
    } else if (signal == SIGHUP && previous[i].sa_handler == SIG_IGN) {
      setHandler(signal, ignoreHere);  // nohup: the launcher outlives its terminal
    } else {
      continue;
    }
    replaced[i] = true;
  }
  caught = true;
}

void releaseQuitSignals() {
  if (!caught) return;
  for (size_t i = 0; i < kQuitSignals.size(); ++i)
    if (replaced[i]) sigaction(kQuitSignals[i], &previous[i], nullptr);
  const int write = wakeWrite;
  wakeWrite = -1;
  if (write >= 0) close(write);  // the thread reads the pipe's end and returns
  if (waker) SDL_WaitThread(waker, nullptr);
  waker = nullptr;
  if (wakeRead >= 0) close(wakeRead);
  wakeRead = -1;
  quitPending = 0;
  caught = false;
}

bool quitSignalNoted() { return quitPending != 0; }

bool takeQuitSignal() {
  if (!quitPending) return false;
  quitPending = 0;
  return true;
}
