// Release updates through the installation's update script: one action
// checks while no newer version is known and installs once one is; the
// start-up check runs silently. The outcome is the script's exit status and
// the last line it printed.
//
// The script's output is drained in every poll, not read once at the end, so
// a script that prints more than a pipe holds never stalls. Of what it
// prints only the part the result line can still come from is kept (the
// last non-blank line and the blanks after it, each capped), so memory stays
// small however much arrives; each poll reads a bounded amount, and the read
// after the exit takes what is buffered without waiting for the pipe to
// close, so a process the script left running cannot freeze the frame.
#include "tasks/update.h"

#include <cstring>

#include "settings/utf8.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tasks/versions.h"

namespace {

constexpr size_t kReadChunkBytes = 64 * 1024;
constexpr size_t kDrainBytesPerPoll = 2 * 1024 * 1024;  // a few milliseconds of copying at most
constexpr size_t kKeptLineBytes = 64 * 1024;            // a longer result line keeps its start
constexpr size_t kFailureMaxBytes = 72;

bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

// What the result line can still be formed from, whatever follows: the last
// line holding a non-blank byte (without the line feed before it) and the
// blanks after it, of which only the last line feed and what follows it can
// matter.
void keepResultTail(std::string& text) {
  size_t lineEnd = text.size();  // one past the last non-blank byte
  while (lineEnd > 0 && isBlank(text[lineEnd - 1])) --lineEnd;

  const size_t runFeed = text.rfind('\n');
  if (runFeed != std::string::npos && runFeed >= lineEnd) text.erase(lineEnd, runFeed - lineEnd);
  const size_t runStart = runFeed != std::string::npos && runFeed >= lineEnd ? lineEnd + 1 : lineEnd;
  if (text.size() - runStart > kKeptLineBytes) text.resize(runStart + kKeptLineBytes);

  if (lineEnd == 0) return;
  const size_t lineFeed = text.rfind('\n', lineEnd - 1);
  if (lineFeed != std::string::npos) {
    text.erase(0, lineFeed + 1);
    lineEnd -= lineFeed + 1;
  }
  if (lineEnd > kKeptLineBytes) text.erase(kKeptLineBytes, lineEnd - kKeptLineBytes);
}

namespace {

// Reads what the script has printed, up to this poll's share, without waiting.
void drainOutput(LauncherState& state) {
  SDL_IOStream* output = SDL_GetProcessOutput(state.updateProcess);
  if (!output) return;
  char chunk[kReadChunkBytes];
  state.updateOutputFlowing = false;
  for (size_t total = 0; total < kDrainBytesPerPoll;) {
    const size_t got = SDL_ReadIO(output, chunk, sizeof chunk);
    if (got == 0) return;  // nothing buffered yet, the end, or an error
    total += got;
    state.updateOutputFlowing = true;
    if (state.updateOutputEnded) continue;
    // The output is text up to its first NUL byte, as a zero-terminated
    // block is read; whatever follows cannot change the result line.
    const char* nul = static_cast<const char*>(std::memchr(chunk, '\0', got));
    state.updateOutputEnded = nul != nullptr;
    state.updateOutput.append(chunk, nul ? static_cast<size_t>(nul - chunk) : got);
    keepResultTail(state.updateOutput);
  }
}

void showMessage(LauncherState& state, std::string_view message, bool onStatusLine) {
  state.updateMessage.assign(message);
  if (onStatusLine) state.status.assign(message);
}

void finishUpdate(LauncherState& state, int exitCode, bool wasInstall) {
  const std::string_view line = updateResultLine(state.updateOutput);
  std::string message;
  if (exitCode != 0) {
    if (state.updateAutomatic) return;  // a failed start-up check leaves no trace
    if (line.empty()) {
      message = "Update failed (exit " + std::to_string(exitCode) + ")";
    } else {
      message.assign(truncateUtf8(line, kFailureMaxBytes));
    }
    showMessage(state, message, true);  // availableVersion stays: the next try installs again
  } else if (wasInstall) {
    state.availableVersion.clear();
    if (!line.empty()) recordInstalledVersion(state, line);
    message = line.empty() ? std::string("You have the latest version")
                           : "Updated to " + std::string(line) + "; reopen to rebuild before starting";
    showMessage(state, message, true);
  } else {
    state.availableVersion.assign(line);
    message = line.empty() ? std::string("You have the latest version")
                           : "Version " + state.availableVersion + " is available. Choose Install";
    showMessage(state, message, !state.updateAutomatic);
  }
}

}  // namespace

void startUpdate(LauncherState& state, bool automatic) {
  if (state.updateProcess) return;
  if (!state.versionPresent) {
    if (!automatic) state.status = updatesSummary(state);
    return;
  }
  const bool install = !state.availableVersion.empty();
  if (install && state.buildProcess) {
    state.status = kWaitForBuildText;
    return;
  }
  state.updateAutomatic = automatic;

  const std::string venvPython = rootPath(state, kVenvPython);
  const std::string interpreter = pathExists(venvPython) ? venvPython : std::string("python3");
  state.updateOutput.clear();
  state.updateOutputEnded = false;
  state.updateOutputFlowing = false;
  if (install) keepBuiltVersion(state);  // before the script changes the root's release
  state.updateProcess =
      startUpdateChild(interpreter, rootPath(state, kUpdateScript), install ? "install" : "check");
  state.updateInstalling = install && state.updateProcess;
  if (state.updateInstalling) state.buildProgress = "Downloading update " + state.availableVersion + "...";
  if (automatic) return;

  std::string message;
  if (!state.updateProcess) {
    message = std::string("Cannot run python3: ") + SDL_GetError();
  } else if (install) {
    message = "Downloading " + state.availableVersion;
  } else {
    message = "Checking for updates";
  }
  showMessage(state, message, true);
}

bool installRunning(const LauncherState& state) {
  return state.updateProcess != nullptr && state.updateInstalling;
}

void pollUpdate(LauncherState& state) {
  if (!state.updateProcess) return;
  drainOutput(state);
  int exitCode = 0;
  if (!pollChild(state.updateProcess, &exitCode)) return;
  drainOutput(state);  // what it printed last; a pipe still held open is not waited for

  SDL_DestroyProcess(state.updateProcess);
  state.updateProcess = nullptr;
  const bool wasInstall = state.updateInstalling;
  state.updateInstalling = false;
  if (!state.buildProcess) state.buildProgress.clear();  // a running build keeps its own text

  finishUpdate(state, exitCode, wasInstall);
  state.updateOutput.clear();
  state.updateOutputEnded = false;
  state.updateOutputFlowing = false;
}

std::string_view updateResultLine(std::string_view output) {
  size_t end = output.size();
  while (end > 0 && isBlank(output[end - 1])) --end;
  const std::string_view text = output.substr(0, end);
  const size_t lastFeed = text.rfind('\n');
  return lastFeed == std::string_view::npos ? text : text.substr(lastFeed + 1);
}

void appendUpdatesSummary(const LauncherState& state, std::string& out) {
  if (!state.versionPresent && state.buildScriptMissing) {
    appendLauncherOnlyText(state, out);
  } else if (!state.versionPresent) {
    out.append("Updates are for the release ZIP; this is a source checkout");
  } else if (!state.updateMessage.empty()) {
    out.append(state.updateMessage);
  } else if (!state.availableVersion.empty()) {
    out.append("Version ").append(state.availableVersion).append(" is available. Choose Install");
  } else {
    out.append("Checks GitHub for a newer release and installs it");
  }
}

std::string updatesSummary(const LauncherState& state) {
  std::string summary;
  appendUpdatesSummary(state, summary);
  return summary;
}
