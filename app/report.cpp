// The report's frame side: its facts taken on the frame's thread when the
// player asks; the rest read, the text composed and the file written
// (tasks/report.h) on a thread of the job's own, which shares nothing with
// the frame but the job record (its results are read only once `done` says
// they are all there). The copy goes to the clipboard from the frame's
// thread, where SDL wants it.
#include "app/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "tasks/build.h"
#include "tasks/log_model.h"
#include "tasks/nearby_search.h"

namespace {

enum Stage : int { Gathering, LookingUp, Writing };

const char* const kPlaceOfStage[] = {"The installation folder", "The home folder", nullptr};

}  // namespace

struct ReportJob {
  ReportUse use = ReportUse::Save;
  ReportFacts facts;
  uint64_t startedAt = 0;
  bool slowSaid = false;             // the frame's own
  std::atomic<int> stage{Gathering};  // `place` is set before Writing
  std::string place;                  // the folder it is to be saved in, as first found
  std::atomic<bool> done{false};      // the fields below are all set
  std::string text, folder, path, error;
};

namespace {

std::string elapsed(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return text;
}

std::string buildFact(const LauncherState& state, uint64_t ticks) {
  if (state.buildProcess) return "running for " + elapsed(ticks > state.buildStarted ? ticks - state.buildStarted : 0);
  const BuildRecord& last = state.lastBuild;
  if (!last.any) return "none in this run";
  const std::string after = " after " + elapsed(last.elapsedMs);
  switch (static_cast<BuildEnd>(last.outcome)) {
    case BuildEnd::Succeeded:     return "completed" + after;
    case BuildEnd::Cancelled:     return "cancelled" + after;
    case BuildEnd::CouldNotStart: return "could not start";
    case BuildEnd::Failed:        break;
  }
  if (last.exitCode < 0) return "failed" + after + ", ended by signal " + std::to_string(-last.exitCode);
  return "failed" + after + " with exit status " + std::to_string(last.exitCode);
}

// The root as an absolute path, without touching the disk: the current
// folder is the kernel's to know.
std::string absoluteFolder(const std::string& root) {
  if (!root.empty() && root.front() == '/') return root;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return root;
  std::string path = cwd;
  std::string_view rest = root;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest == "." || rest.empty()) return path;
  return (path == "/" ? path : path + "/") + std::string(rest);
}

void say(LauncherState& state, std::string text) {
  if (state.logView.open) {
    state.logView.message = std::move(text);
  } else {
    state.status = std::move(text);
  }
}

void makeReport(ReportJob& job) {
  job.text = reportText(job.facts);
  if (job.use == ReportUse::Save) {
    job.stage = LookingUp;
    const std::string named = namedDownloads(job.facts);
    job.place = named.empty() ? reportHome(job.facts) : named;
    job.stage.store(Writing, std::memory_order_release);
    job.folder = folderFor(named, job.facts);
    if (job.folder.empty()) {
      job.error = "there is no home folder";
    } else {
      job.path = saveReportFile(job.folder, job.facts.stamp, job.text, job.error);
    }
  }
  job.done.store(true, std::memory_order_release);
}

}  // namespace

ReportFacts reportFacts(const LauncherState& state, std::time_t now, uint64_t ticks) {
  ReportFacts facts;
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  facts.launcherVersion = LAUNCHER_VERSION;
  facts.made = text;
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  facts.stamp = text;
  facts.root = absoluteFolder(state.rootDir);
  facts.osReleasePath = state.osReleasePath;
  const int version = SDL_GetVersion();
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* renderer = state.renderer ? SDL_GetRendererName(state.renderer) : nullptr;
  facts.sdl = std::to_string(SDL_VERSIONNUM_MAJOR(version)) + "." + std::to_string(SDL_VERSIONNUM_MINOR(version)) +
              "." + std::to_string(SDL_VERSIONNUM_MICRO(version)) + ", video driver " +
              (driver ? driver : "none") + ", renderer " + (renderer ? renderer : "none");
  facts.steamMode = state.steamMode;
  facts.disc = discSummary(state);
  facts.build = buildFact(state, ticks);
  const PlaceNames names = placeNames(state);
  facts.home = names.home;
  facts.configHome = names.configHome;
  return facts;
}

std::string clipboardText(std::string_view text) {
  std::string out;
  asPlainUtf8(text, out);
  return out;
}

void startReport(LauncherState& state, ReportUse use, uint64_t now) {
  if (state.report && !state.report->done.load(std::memory_order_acquire)) {
    say(state, "The last report is still being made");
    return;
  }
  auto job = std::make_shared<ReportJob>();
  job->use = use;
  job->facts = reportFacts(state, std::time(nullptr), now);
  job->startedAt = now;
  try {
    std::thread([job] { makeReport(*job); }).detach();
  } catch (const std::system_error& e) {
    say(state, std::string("Cannot make the report: ") + e.what());
    return;
  }
  state.report = std::move(job);
  say(state, use == ReportUse::Save ? "Saving the report..." : "Copying the report...");
}

void pollReport(LauncherState& state, uint64_t now) {
  if (!state.report) return;
  ReportJob& job = *state.report;
  if (!job.done.load(std::memory_order_acquire)) {
    if (!job.slowSaid && now >= job.startedAt + kReportPatienceMs) {
      job.slowSaid = true;
      const int stage = job.stage.load(std::memory_order_acquire);
      const std::string place = stage == Writing ? job.place : kPlaceOfStage[stage];
      say(state, place + " does not answer yet: the report waits for it");
    }
    return;
  }
  if (job.use == ReportUse::Copy) {
    if (SDL_SetClipboardText(clipboardText(job.text).c_str())) {
      say(state, "Report copied to the clipboard");
    } else {
      say(state, std::string("Cannot copy to the clipboard: ") + SDL_GetError());
    }
  } else if (!job.path.empty()) {
    say(state, "Report saved: " + job.path);
  } else if (job.folder.empty()) {
    say(state, "Cannot save the report: " + job.error);
  } else {
    say(state, "Cannot save the report in " + job.folder + ": " + job.error);
  }
  state.report.reset();
}

std::string fileUrl(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

void openLogFolder(LauncherState& state) {
  const std::string folder = absoluteFolder(state.rootDir) + kPrivateDir;
  if (SDL_OpenURL(fileUrl(folder).c_str())) {
    say(state, "Opened " + folder + " in the file manager");
  } else {
    say(state, std::string("Cannot open the folder: ") + SDL_GetError());
  }
}
