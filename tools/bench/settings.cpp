// Settings: loading and saving the settings file with 0, 1,000 and 100,000
// keys of other programs in it, against a plain durable copy of the same
// bytes, every unknown pair kept byte for byte, and the cost per key at
// 100,000 against at 1,000 (linear, not quadratic). In the bench's own process.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "tools/bench/bench.h"

namespace bench {

namespace {

// A settings file with `unknown` keys of other programs before the launcher's.
std::string settingsWithUnknownKeys(int unknown) {
  std::string text = "{\n";
  for (int i = 0; i < unknown; ++i) {
    text += "  \"mods.entry" + std::to_string(i) + "\": ";
    switch (i % 4) {
      case 0: text += std::to_string(i * 7); break;
      case 1: text += "\"texture pack " + std::to_string(i) + "\""; break;
      case 2: text += i % 8 == 2 ? "true" : "false"; break;
      default: text += "{\"order\": [" + std::to_string(i) + ", 2, 3], \"name\": \"a, {b}\"}"; break;
    }
    text += ",\n";
  }
  KeyValueList launcherKeys;
  mergeSettings(launcherKeys, Settings{});
  const std::string own = formatSettingsFile(launcherKeys);  // "{\n  ...\n}\n"
  return text + own.substr(2);
}

struct SettingsFigures {
  int keys = 0;
  size_t bytes = 0;
  double launcherNs = 0, floorNs = 0;        // wall time, fsync included
  double launcherCpuNs = 0, floorCpuNs = 0;  // the work alone, without the waits for the disk
  Spread ratio;                              // of the wall times, repetition by repetition
  Spread launcherSpread;                     // the launcher's wall times
  bool kept = false;
};

// The floor: the same bytes read whole and replaced as durably as the
// launcher replaces them (temporary file, fsync, rename, fsync of the folder).
bool copyDurably(const std::string& path) {
  const std::string bytes = readFile(path);
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(tmp.c_str(), path.c_str()) != 0) return false;
  const int dir = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

SettingsFigures measureSettings(const std::string& dir, int unknown, int reps) {
  SettingsFigures f;
  f.keys = unknown;
  const std::string path = dir + kSettingsFile;
  const std::string original = settingsWithUnknownKeys(unknown);
  f.bytes = original.size();
  writeFile(path, original);
  std::vector<double> launcher, floor, launcherCpu, floorCpu;
  for (int r = 0; r < reps; ++r) {
    long long t = wallNs(), c = cpuNs();
    const Settings s = loadSettings(path);
    const bool saved = saveSettings(path, s);
    launcher.push_back(static_cast<double>(wallNs() - t));
    launcherCpu.push_back(static_cast<double>(cpuNs() - c));
    t = wallNs();
    c = cpuNs();
    const bool copied = copyDurably(path);
    floor.push_back(static_cast<double>(wallNs() - t));
    floorCpu.push_back(static_cast<double>(cpuNs() - c));
    if (!saved || !copied) return f;
  }
  f.kept = readFile(path) == original;  // every unknown pair back, byte for byte
  f.launcherNs = median(launcher);
  f.launcherSpread = spreadOf(launcher);
  f.floorNs = median(floor);
  f.ratio = ratioSpread(launcher, floor);
  f.launcherCpuNs = median(launcherCpu);
  f.floorCpuNs = median(floorCpu);
  return f;
}

}  // namespace

void settingsRows(const std::string& scratch, std::vector<Row>& rows) {
  std::fprintf(stderr, "bench: settings...\n");
  std::vector<SettingsFigures> settings;
  for (auto [keys, reps] : {std::pair{0, 501}, std::pair{1000, 501}, std::pair{100000, 21}})
    settings.push_back(measureSettings(scratch + "/settings-" + std::to_string(keys), keys, reps));
  for (const SettingsFigures& s : settings) {
    const bool last = s.keys == 100000;
    const std::string kept = s.kept ? "" : " (KEYS LOST)";
    rows.push_back({"Settings load + save, " + std::to_string(s.keys) + " unknown keys (" +
                        format("%.0f KiB", static_cast<double>(s.bytes) / 1024) +
                        "), against a durable copy of the same bytes",
                    ms(s.launcherNs), ms(s.floorNs), times(s.ratio), last ? "< 100 ms" : "",
                    (last ? judge(s.launcherSpread, 100e6) : std::string(kNoGoal)) + kept});
  }
  // Linear: one more key costs about as much at 100,000 keys as at 1,000. A
  // lookup that scanned the list for every key would make it some 100 times
  // dearer; caches make even the plain copy's cost per key grow a little.
  auto perKeyGrowth = [&](double SettingsFigures::*ns) {
    return ((settings[2].*ns - settings[0].*ns) / 100000) / ((settings[1].*ns - settings[0].*ns) / 1000);
  };
  const double growth = perKeyGrowth(&SettingsFigures::launcherCpuNs);
  const double floorGrowth = perKeyGrowth(&SettingsFigures::floorCpuNs);
  // The plain copy of 37 KiB costs next to nothing over an empty file, so its
  // own growth can come out as noise (even negative): then it has no ratio.
  const bool floorMeasurable = floorGrowth > 0;
  rows.push_back({"Settings CPU per unknown key, at 100,000 against at 1,000 (the copy's own growth beside it)",
                  times(growth),
                  floorMeasurable ? times(floorGrowth) : "noise",
                  floorMeasurable ? times(growth / floorGrowth) : "", "linear (<= 3x)", verdict(true, growth <= 3)});
}

}  // namespace bench
