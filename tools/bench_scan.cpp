// The search for disc images nearby, measured where it hurts: a home folder
// of 100,000 files and a 40 GB sparse image in Downloads, searched while the
// real frame loop runs (in-process, Steam mode, software renderer, vsync off),
// and a home whose Downloads does not answer (the stuck stand-in of
// tools/stuck_place, built beside it where libfuse3 is; root only). Prints
// the longest frame while the search runs beside the longest of as many
// idle frames, the longest frame around a request whose Downloads blocks
// and how long the image from elsewhere takes then, and the time from a quit
// during such a stuck search to the end of the process, in the benchmark's
// table form. Everything it makes is in a scratch folder under /tmp,
// removed at the end.
//   bench_scan [--files N] [--rounds N]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/frame_loop.h"
#include "app/input.h"
#include "app/launcher.h"
#include "state/state.h"
#include "ui/pages.h"

extern char** environ;

namespace {

constexpr double kGoalNs = 50e6;                   // no frame over 50 ms
constexpr long long kImageBytes = 40LL << 30;      // a full dual-layer image, sparse
constexpr long long kDescriptorAt = 0x18300000 + 0x10000;

long long wallNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

// The player's home: user-dirs.dirs naming Downloads, `files` empty files
// beside it, and the sparse image with the Xbox descriptor of a full image.
bool makeHome(const std::string& home, int files) {
  std::error_code error;
  std::filesystem::create_directories(home + "/.config", error);
  std::filesystem::create_directories(home + "/Downloads", error);
  if (!writeFile(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n")) return false;
  for (int i = 0; i < files; ++i)
    if (!writeFile(home + "/file-" + std::to_string(i) + ".txt", "")) return false;
  const int fd = open((home + "/Downloads/Disc2.iso").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = pwrite(fd, "MICROSOFT*XBOX*MEDIA", 20, kDescriptorAt) == 20 && ftruncate(fd, kImageBytes) == 0;
  return close(fd) == 0 && ok;
}

struct Frames {
  double longestNs = 0;
  double medianNs = 0;
  int count = 0;
};

Frames summarize(std::vector<double> ns) {
  Frames f;
  if (ns.empty()) return f;
  std::sort(ns.begin(), ns.end());
  f.longestNs = ns.back();
  f.medianNs = ns[ns.size() / 2];
  f.count = static_cast<int>(ns.size());
  return f;
}

double timedFrame(Launcher& launcher) {
  const long long t = wallNs();
  runFrame(launcher.state, launcher.loop);
  return static_cast<double>(wallNs() - t);
}

// The environment a launcher started here sees, for a home.
void useHome(const std::string& home) {
  for (const auto& [name, value] : {std::pair<const char*, std::string>{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}}) {
    setenv(name, value.c_str(), 1);
    SDL_setenv_unsafe(name, value.c_str(), 1);  // SDL's copy, once it has one
  }
}

// A home whose Downloads does not answer, with the image on its Desktop.
struct StuckHome {
  std::string home, gate;
  pid_t server = -1;
  bool mounted = false;
};

bool mountedOn(const std::string& path) {
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string table;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) table.append(buffer, static_cast<size_t>(n));
  close(fd);
  return table.find(" " + path + " ") != std::string::npos;
}

StuckHome makeStuckHome(const std::string& scratch) {
  StuckHome stuck;
  stuck.home = scratch + "/stuck-home";
  stuck.gate = scratch + "/released";
#ifdef LAUNCHER_STUCK_PLACE
  std::error_code error;
  std::filesystem::create_directories(stuck.home + "/.config", error);
  std::filesystem::create_directories(stuck.home + "/Downloads", error);
  std::filesystem::create_directories(stuck.home + "/Desktop", error);
  if (!writeFile(stuck.home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n") ||
      !writeFile(stuck.home + "/Desktop/Disc2.iso", "an image"))
    return stuck;
  std::string program = LAUNCHER_STUCK_PLACE, mountPoint = stuck.home + "/Downloads", gate = stuck.gate,
              mode = "listing";
  char* args[] = {program.data(), mountPoint.data(), gate.data(), mode.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&stuck.server, args[0], &actions, nullptr, args, environ) != 0) stuck.server = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 500 && stuck.server > 0 && !stuck.mounted; ++i) {
    usleep(10000);
    stuck.mounted = mountedOn(mountPoint);
  }
#else
  (void)scratch;
#endif
  return stuck;
}

// Lets whatever waits in it go, unmounts it and ends its server.
void releaseStuckHome(StuckHome& stuck) {
  if (stuck.server <= 0) return;
  writeFile(stuck.gate, "");
  const std::string mountPoint = stuck.home + "/Downloads";
  for (int i = 0; i < 500 && umount2(mountPoint.c_str(), 0) != 0 && errno == EBUSY; ++i) usleep(10000);
  umount2(mountPoint.c_str(), MNT_DETACH);  // the last resort; nothing when it is gone
  kill(stuck.server, SIGTERM);
  waitpid(stuck.server, nullptr, 0);
  stuck.server = -1;
}

bool startLauncher(Launcher& launcher, const std::string& root) {
  std::string program = "launcher", rootArg = root;
  char* args[] = {program.data(), rootArg.data(), nullptr};
  if (startUp(launcher, 2, args) != kKeepRunning) return false;
  setVSync(launcher.state, launcher.loop, false);
  launcher.state.mediaParents.clear();  // the machine's own media are not the bench's
  return true;
}

// A quit 300 ms into a search held in the stuck Downloads, in a process of
// its own started before anything else here: the nanoseconds from the quit
// request to the moment that process has ended, or -1.
long long quitDuringStuckSearchNs(const std::string& root) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    Launcher launcher;
    int status = 1;
    if (startLauncher(launcher, root)) {
      showRow(launcher.state, RowDisc);
      chooseDisc(launcher.state, SDL_GetTicks());  // as the Disc 2 ISO row asks
      for (const long long until = wallNs() + 300000000LL; wallNs() < until;) runFrame(launcher.state, launcher.loop);
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      const long long asked = wallNs();
      SDL_PushEvent(&quit);
      while (runFrame(launcher.state, launcher.loop)) {
      }
      status = shutDown(launcher);
      if (write(pipeFds[1], &asked, sizeof asked) != static_cast<ssize_t>(sizeof asked)) status = 1;
    }
    std::exit(status);  // as the launcher's main returns
  }
  close(pipeFds[1]);
  long long asked = -1;
  const bool told = child > 0 && read(pipeFds[0], &asked, sizeof asked) == static_cast<ssize_t>(sizeof asked);
  close(pipeFds[0]);
  int raw = 0;
  if (child > 0) waitpid(child, &raw, 0);
  const long long ended = wallNs();
  return told ? ended - asked : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 100000, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--files") files = std::max(0, std::atoi(argv[i + 1]));
    else if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  char pattern[] = "/tmp/bench-scan-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string scratch = pattern, home = scratch + "/home", root = scratch + "/Games/Varkona";
  std::error_code error;
  std::filesystem::create_directories(root + "/private", error);
  setenv("SteamDeck", "1", 1);
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);

  // First, while this process has no threads to fork with: the quit.
  StuckHome stuck = makeStuckHome(scratch);
  long long quitNs = -1;
  if (stuck.mounted) {
    useHome(stuck.home);
    quitNs = quitDuringStuckSearchNs(root);
  }

  std::fprintf(stderr, "bench_scan: making a home of %d files and a 40 GB sparse image...\n", files);
  int status = 1;
  if (makeHome(home, files)) {
    useHome(home);
    Launcher launcher;
    if (startLauncher(launcher, root)) {
      LauncherState& state = launcher.state;
      for (int i = 0; i < 30; ++i) runFrame(state, launcher.loop);

      std::vector<double> searching, idle, searchNs, stuckFrames;
      bool found = true;
      for (int round = 0; round < rounds && found; ++round) {
        state.discPath.clear();
        state.nearbyTaken.clear();
        showRow(state, RowDisc);
        const long long asked = wallNs();
        chooseDisc(state, SDL_GetTicks());  // as the Disc 2 ISO row asks
        while (state.discPath.empty() && wallNs() - asked < 60000000000LL) searching.push_back(timedFrame(launcher));
        searchNs.push_back(static_cast<double>(wallNs() - asked));
        found = state.discPath == home + "/Downloads/Disc2.iso";
      }
      const size_t idleFrames = std::max<size_t>(searching.size(), 200);
      for (size_t i = 0; i < idleFrames; ++i) idle.push_back(timedFrame(launcher));

      // A request while Downloads does not answer: 10 idle frames before it,
      // every frame until the image on the Desktop is taken, 10 after.
      double stuckTakenNs = -1;
      bool stuckFound = false;
      if (stuck.mounted) {
        useHome(stuck.home);
        state.discPath.clear();
        state.nearbyTaken.clear();
        showRow(state, RowDisc);
        for (int i = 0; i < 10; ++i) stuckFrames.push_back(timedFrame(launcher));
        const long long asked = wallNs();
        chooseDisc(state, SDL_GetTicks());
        while (state.discPath.empty() && wallNs() - asked < 30000000000LL) stuckFrames.push_back(timedFrame(launcher));
        stuckTakenNs = static_cast<double>(wallNs() - asked);
        stuckFound = state.discPath == stuck.home + "/Desktop/Disc2.iso";
        for (int i = 0; i < 10; ++i) stuckFrames.push_back(timedFrame(launcher));
      }
      shutDown(launcher);

      const Frames s = summarize(searching), q = summarize(idle), b = summarize(stuckFrames);
      std::sort(searchNs.begin(), searchNs.end());
      const double median = searchNs.empty() ? 0 : searchNs[searchNs.size() / 2];
      std::printf("| Figure | Launcher | Floor | Ratio | Goal | Met |\n|---|---:|---:|---:|---|---|\n");
      std::printf("| Longest frame while searching %d files and a 40 GB image (%d frames, %d searches) "
                  "vs longest idle frame (%d) | %.2f ms | %.2f ms | %.2fx | <= 50 ms | %s |\n",
                  files, s.count, rounds, q.count, s.longestNs / 1e6, q.longestNs / 1e6,
                  q.longestNs > 0 ? s.longestNs / q.longestNs : 0.0, !found ? "n/a" : s.longestNs <= kGoalNs ? "yes" : "NO");
      std::printf("| Median frame while searching vs idle | %.2f ms | %.2f ms | %.2fx | | |\n", s.medianNs / 1e6,
                  q.medianNs / 1e6, q.medianNs > 0 ? s.medianNs / q.medianNs : 0.0);
      std::printf("| Search, request to image taken (median of %d, in a process of its own) | %.1f ms | | | | %s |\n",
                  rounds, median / 1e6, found ? "found" : "NOT FOUND");
      if (stuck.mounted) {
        std::printf("| Longest frame around a request while Downloads does not answer (%d frames) vs longest idle "
                    "frame | %.2f ms | %.2f ms | %.2fx | <= 50 ms | %s |\n",
                    b.count, b.longestNs / 1e6, q.longestNs / 1e6, q.longestNs > 0 ? b.longestNs / q.longestNs : 0.0,
                    !stuckFound ? "n/a" : b.longestNs <= kGoalNs ? "yes" : "NO");
        std::printf("| Request to the image elsewhere taken, Downloads not answering | %.1f ms | | | 2 s deadline | %s |\n",
                    stuckTakenNs / 1e6, stuckFound ? "found" : "NOT FOUND");
        std::printf("| Quit during a search stuck in Downloads, to the end of the process | %s | | | < 1000 ms | %s |\n",
                    quitNs < 0 ? "n/a" : (std::to_string(static_cast<long long>(quitNs / 1000000)) + " ms").c_str(),
                    quitNs < 0 ? "n/a" : quitNs < 1000000000LL ? "yes" : "NO");
      } else {
        std::printf("| Frames and quit while Downloads does not answer | n/a | | | | no stuck place (libfuse3, root) |\n");
      }
      status = found && (!stuck.mounted || (stuckFound && quitNs >= 0)) ? 0 : 1;
    }
  }
  releaseStuckHome(stuck);
  std::filesystem::remove_all(scratch, error);
  return status;
}
