// The report's frame side: its facts taken on the frame's thread when the
// player asks, and launcher-helper's "report" (tasks/report.h) started with
// them and read once a frame, a bounded share at a time, never waited for. What it
// says goes to the view (or the status line once the view is closed); the
// copy goes to the clipboard from the frame's thread, where SDL wants it. A
// program still held by a folder that does not answer when the launcher
// ends is left behind, and ends once the folder lets it.
#include "app/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tasks/build.h"
#include "tasks/helper.h"
#include "tasks/log_model.h"
#include "tasks/nearby_search.h"
#include "tasks/process.h"

// One report being made: its program, what it has said so far, and for a
// copy the text as it comes.
struct ReportJob {
  Helper helper;
  ReportUse use = ReportUse::Save;
  uint64_t startedAt = 0;
  bool slowSaid = false;
  std::string stage, place;  // what it started on last, and where
  std::string text;          // of a copy
  bool done = false;         // its outcome came
  std::string outcome, detail, folder;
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

// A record of the report program; false for one it does not send.
bool takeRecord(ReportJob& job, std::string_view record) {
  if (record.empty()) return false;
  const char kind = record.front();
  std::string_view fields = record.substr(1), a, b, c;
  switch (kind) {
    case kReportStage:
      if (!takeCounted(fields, a) || !takeCounted(fields, b)) return false;
      job.stage = a;
      job.place = b;
      return true;
    case kReportText:
      if (job.use != ReportUse::Copy || !takeCounted(fields, a) || job.text.size() > 2 * kReportLogBytes) return false;
      job.text.append(a);
      return true;
    case kReportDone:
      if (!takeCounted(fields, a) || !takeCounted(fields, b) || !takeCounted(fields, c)) return false;
      job.done = true;
      job.outcome = a;
      job.detail = b;
      job.folder = c;
      return true;
    case kReportEnded:
      job.helper.finished = true;
      return true;
    default:
      return false;
  }
}

// What the player is told once it has ended.
std::string outcomeText(const ReportJob& job) {
  if (!job.done) return "The report could not be made";
  if (job.outcome == "saved") return "Report saved: " + job.detail;
  if (job.outcome == "copied") {
    if (SDL_SetClipboardText(clipboardText(job.text).c_str())) return "Report copied to the clipboard";
    return std::string("Cannot copy to the clipboard: ") + SDL_GetError();
  }
  if (job.folder.empty()) return "Cannot save the report: " + job.detail;
  return "Cannot save the report in " + job.folder + ": " + job.detail;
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
  if (state.report) {
    say(state, "The last report is still being made");
    return;
  }
  auto job = std::make_shared<ReportJob>();
  job->use = use;
  job->startedAt = now;
  const ReportFacts facts = reportFacts(state, std::time(nullptr), now);
  if (const int error = startHelper(job->helper, state.helperProgram, reportArguments(use, facts)); error != 0) {
    say(state, std::string("Cannot make the report: ") + kHelperProgram + ": " + std::strerror(error));
    return;
  }
  state.report = std::move(job);
  say(state, use == ReportUse::Save ? "Saving the report..." : "Copying the report...");
}

void pollReport(LauncherState& state, uint64_t now) {
  if (!state.report) return;
  ReportJob& job = *state.report;
  readHelper(job.helper, [&](std::string_view record) { return takeRecord(job, record); });
  if (!job.helper.ended && !job.helper.finished) {
    if (!job.slowSaid && now >= job.startedAt + kReportPatienceMs && !job.place.empty()) {
      job.slowSaid = true;
      say(state, job.place + " does not answer yet: the report waits for it");
    }
    return;
  }
  say(state, outcomeText(job));
  letHelperGo(job.helper, state.leftBehind, {});
  state.report.reset();
}

void stopReport(LauncherState& state) {
  if (state.report) letHelperGo(state.report->helper, state.leftBehind, state.report->place);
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
