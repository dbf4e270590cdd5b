// The search for disc images nearby, measured where it hurts: a home folder
// of 100,000 files and a 40 GB sparse image in Downloads, searched while the
// real frame loop runs (in-process, Steam mode, software renderer, vsync off).
// Prints the longest frame while the search runs beside the longest of as many
// idle frames, in the benchmark's table form. Everything it makes is in a
// scratch folder under /tmp, removed at the end.
//   bench_scan [--files N] [--rounds N]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/input.h"
#include "app/launcher.h"
#include "app/state.h"
#include "ui/pages.h"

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
  std::fprintf(stderr, "bench_scan: making a home of %d files and a 40 GB sparse image...\n", files);
  int status = 1;
  if (makeHome(home, files)) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("SteamDeck", "1", 1);
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);

    Launcher launcher;
    std::string program = "launcher", rootArg = root;
    char* args[] = {program.data(), rootArg.data(), nullptr};
    if (startUp(launcher, 2, args) == kKeepRunning) {
      LauncherState& state = launcher.state;
      setVSync(state, launcher.loop, false);
      state.mediaParents.clear();  // the machine's own media are not the bench's
      for (int i = 0; i < 30; ++i) runFrame(state, launcher.loop);

      std::vector<double> searching, idle, searchNs;
      bool found = true;
      for (int round = 0; round < rounds && found; ++round) {
        state.discPath.clear();
        state.nearbyTaken.clear();
        showRow(state, RowDisc);
        const long long asked = wallNs();
        chooseDisc(state);  // as the Disc 2 ISO row asks
        while (state.discPath.empty() && wallNs() - asked < 60000000000LL) searching.push_back(timedFrame(launcher));
        searchNs.push_back(static_cast<double>(wallNs() - asked));
        found = state.discPath == home + "/Downloads/Disc2.iso";
      }
      const size_t idleFrames = std::max<size_t>(searching.size(), 200);
      for (size_t i = 0; i < idleFrames; ++i) idle.push_back(timedFrame(launcher));
      shutDown(launcher);

      const Frames s = summarize(searching), q = summarize(idle);
      std::sort(searchNs.begin(), searchNs.end());
      const double median = searchNs.empty() ? 0 : searchNs[searchNs.size() / 2];
      std::printf("| Figure | Launcher | Floor | Ratio | Goal | Met |\n|---|---:|---:|---:|---|---|\n");
      std::printf("| Longest frame while searching %d files and a 40 GB image (%d frames, %d searches) "
                  "vs longest idle frame (%d) | %.2f ms | %.2f ms | %.2fx | <= 50 ms | %s |\n",
                  files, s.count, rounds, q.count, s.longestNs / 1e6, q.longestNs / 1e6,
                  q.longestNs > 0 ? s.longestNs / q.longestNs : 0.0, !found ? "n/a" : s.longestNs <= kGoalNs ? "yes" : "NO");
      std::printf("| Median frame while searching vs idle | %.2f ms | %.2f ms | %.2fx | | |\n", s.medianNs / 1e6,
                  q.medianNs / 1e6, q.medianNs > 0 ? s.medianNs / q.medianNs : 0.0);
      std::printf("| Search, request to image taken (median of %d, on its own thread) | %.1f ms | | | | %s |\n",
                  rounds, median / 1e6, found ? "found" : "NOT FOUND");
      status = found ? 0 : 1;
    }
  }
  std::filesystem::remove_all(scratch, error);
  return status;
}
