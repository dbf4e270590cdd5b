// Add to Steam, put together: which starter script Steam is to run, the
// Steam folder and accounts, our entry written into each account's
// shortcuts.vdf (with the file before it kept as shortcuts.vdf.bak) and our
// pictures into its grid/ folder, Steam closed first and started again
// where the player asked for it. The executable runs these as commands; the
// window starts them as a child and polls it, so nothing here ever runs on
// the frame's thread but the flow at the end of the file.
#include "app/add_to_steam.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "settings/file_read.h"
#include "settings/settings_file.h"
#include "tasks/process.h"
#include "tasks/steam.h"
#include "ui/png.h"
#include "ui/steam_art.h"

extern char** environ;

namespace {

// The starter script, as the installation's folder holds it; the starter
// itself says where it is (and its icon) when it runs the launcher.
constexpr const char* kStarterFile = "/varkona-zelthar.sh";
constexpr const char* kStarterVariable = "VARKONA_STARTER";
constexpr const char* kIconVariable = "VARKONA_ICON";
// Beside the starter: the installed icon, or a checkout's.
constexpr const char* kInstalledIcons[] = {"/share/icons/hicolor/256x256/apps/varkona-zelthar.png",
                                           "/varkona-zelthar.png"};
constexpr size_t kShippedArtMaxBytes = size_t{32} << 20;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

constexpr const char* kSteamCommand[] = {"steam"};
constexpr const char* kFlatpakSteamCommand[] = {"flatpak", "run", "com.valvesoftware.Steam"};
constexpr long kCloseCheckMs = 100;

constexpr const char* kRunningText =
    "Steam is running and would undo the change when it exits: close it first (Steam > Exit, or steam "
    "-shutdown), then try again";
constexpr const char* kStayedText = "Steam did not close within 30 seconds: nothing was changed";
constexpr const char* kNoSteamText = "No Steam installation found";
constexpr const char* kNoAccountText = "Steam has no account here yet: log in to Steam once, then add the game";
constexpr const char* kCloseFirstText = "Steam must close to add the game: press again to close and reopen it";
constexpr const char* kWaitingText = "Waiting for Steam to close...";
constexpr const char* kBusyText = "Wait for Steam to finish";
constexpr size_t kKeptOutputBytes = 1024;

struct Target {
  std::string root;
  std::string home;
  std::string starter;
  ShortcutFields fields;
  SteamChoice steam;
};

void say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string realPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

bool regularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The starter Steam is to run: the one that ran us, or the installation's.
std::string findStarter(const std::string& root) {
  const char* given = std::getenv(kStarterVariable);
  if (given && given[0] == '/' && regularFile(given)) return realPath(given);
  const std::string beside = root + kStarterFile;
  return regularFile(beside) ? realPath(beside) : std::string();
}

std::string findIcon(const std::string& starter) {
  const char* given = std::getenv(kIconVariable);
  if (given && given[0] == '/' && regularFile(given)) return given;
  for (const char* relative : kInstalledIcons) {
    const std::string path = folderOf(starter) + relative;
    if (regularFile(path)) return path;
  }
  return {};
}

// Fills the target: 0, or the status to end with (1 for this installation's
// fault, kNoSteamStatus where there is no Steam with an account) and the
// sentence to say.
int findTarget(const std::string& root, Target& target, std::string& why) {
  target.root = root;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    why = "HOME is not an absolute path: cannot find Steam";
    return 1;
  }
  target.home = home;
  target.starter = findStarter(root);
  if (target.starter.empty()) {
    why = std::string("No starter script for Steam to run (") + kStarterFile + " in the installation folder)";
    return 1;
  }
  // Steam keeps Exe in double quotes, so one inside cannot stand there; the
  // file is UTF-8 text without control characters.
  if (target.starter.find('"') != std::string::npos || !plainText(target.starter)) {
    why = "Steam cannot start the game from a folder whose path holds a double quote, a control character or "
          "bytes that are not UTF-8: rename the folder";
    return 1;
  }
  target.fields = shortcutFields(target.starter, findIcon(target.starter));
  target.steam = chooseSteam(target.home);
  why = !target.steam.found ? kNoSteamText : target.steam.accounts.empty() ? kNoAccountText : "";
  return why.empty() ? 0 : kNoSteamStatus;
}

bool pathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ---------------------------------------------------------------------------
// Steam closed and started again

std::vector<const char*> steamCommand(const SteamPlace& place, const char* option) {
  std::vector<const char*> args;
  if (place.flatpak) {
    args.assign(std::begin(kFlatpakSteamCommand), std::end(kFlatpakSteamCommand));
  } else {
    args.assign(std::begin(kSteamCommand), std::end(kSteamCommand));
  }
  if (option) args.push_back(option);
  args.push_back(nullptr);
  return args;
}

// Started in a session of its own with every signal at its default and
// nothing of ours open: no signal to the launcher's group or a build's
// reaches it, and it holds no pipe of ours.
bool spawnDetached(const std::vector<const char*>& args, pid_t& pid) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int failed = posix_spawnp(&pid, args[0], &actions, &attr, const_cast<char* const*>(args.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) errno = failed;  // posix_spawn returns its error, and leaves errno as it was
  return failed == 0;
}

void napMs(long ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// Asks Steam to shut down and waits for it to be gone, at most 30 s.
bool closeSteam(const SteamPlace& place, std::string& why) {
  pid_t asker = 0;
  if (!spawnDetached(steamCommand(place, "-shutdown"), asker)) {
    why = std::string("Cannot run ") + steamCommand(place, nullptr)[0] + " -shutdown: " + std::strerror(errno);
    return false;
  }
  bool closed = false;
  for (long waited = 0; waited <= static_cast<long>(kSteamCloseWaitMs); waited += kCloseCheckMs) {
    if (asker > 0 && waitpid(asker, nullptr, WNOHANG) == asker) asker = 0;
    if (runningSteam(place) == 0) {
      closed = true;
      break;
    }
    napMs(kCloseCheckMs);
  }
  if (asker > 0) {
    kill(asker, SIGKILL);
    waitpid(asker, nullptr, 0);
  }
  if (!closed) why = kStayedText;
  return closed;
}

// ---------------------------------------------------------------------------
// the pictures

bool pngFile(const std::string& path, std::string& bytes) {
  return readRegularFile(path, kShippedArtMaxBytes, bytes) == FileRead::Read && bytes.starts_with(kPngSignature);
}

SDL_Surface* loadBackgroundPicture(const std::string& root) {
  for (const char* relative : {kBackgroundFile, kBackgroundFile2})
    if (SDL_Surface* picture = loadPng((root + relative).c_str())) return picture;
  return nullptr;
}

// Each picture: the port's own where it ships one, the installed icon for
// the icon, else drawn. Empty when one could not be drawn.
std::vector<std::string> steamPictures(const Target& target) {
  std::vector<std::string> pictures;
  SDL_Surface* background = nullptr;
  bool loaded = false;
  for (const SteamArtFile& art : kSteamArt) {
    std::string& png = pictures.emplace_back();
    if (pngFile(target.root + art.shipped, png)) continue;
    if (&art == &kSteamArt[std::size(kSteamArt) - 1] && !target.fields.icon.empty() && pngFile(target.fields.icon, png))
      continue;
    if (!loaded) {
      background = loadBackgroundPicture(target.root);
      loaded = true;
    }
    if (!drawSteamArt(art, background, png)) {
      pictures.clear();
      break;
    }
  }
  if (background) SDL_DestroySurface(background);
  return pictures;
}

// ---------------------------------------------------------------------------
// the files of one account

struct AccountResult {
  bool ok = false;
  std::string why;
};

bool writeShortcuts(ConfigFolder& config, const ShortcutEdit& edit, const std::string& old, bool hadFile,
                    std::string& why) {
  if (!edit.changed) return true;
  if (hadFile && !replaceInFolder(config.fd, kShortcutsBackup, old, why)) return false;
  return replaceInFolder(config.fd, kShortcutsFile, edit.bytes, why);
}

AccountResult addForAccount(const Target& target, const SteamAccount& account, const std::vector<std::string>& pictures) {
  AccountResult result;
  ConfigFolder config;
  if (!openConfigFolder(target.steam.place.folder, account.id, config)) {
    result.why = config.why;
    return result;
  }
  std::string old;
  bool missing = false;
  if (!readInFolder(config.fd, kShortcutsFile, old, missing, result.why)) return result;
  const ShortcutEdit edit = addShortcut(old, target.fields, pathExists);
  if (!edit.ok) {
    result.why = "Steam's shortcuts file for " + account.persona + " does not parse (" + edit.why + "): it was left as it is";
    return result;
  }
  // The pictures first: a shortcut never points at half of them.
  if (!openGridFolder(config)) {
    result.why = config.why;
    return result;
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string name = steamArtFile(target.fields.appId, kSteamArt[i]);
    std::string present;
    bool absent = false;
    if (readInFolder(config.gridFd, name, present, absent, result.why) && !absent && present == pictures[i]) continue;
    if (!replaceInFolder(config.gridFd, name, pictures[i], result.why)) return result;
  }
  result.ok = writeShortcuts(config, edit, old, !missing, result.why);
  return result;
}

AccountResult removeForAccount(const Target& target, const SteamAccount& account) {
  AccountResult result;
  ConfigFolder config;
  if (!openConfigFolder(target.steam.place.folder, account.id, config)) {
    result.why = config.why;
    return result;
  }
  std::string old;
  bool missing = false;
  if (!readInFolder(config.fd, kShortcutsFile, old, missing, result.why)) return result;
  const ShortcutEdit edit = removeShortcut(old, target.fields);
  if (!edit.ok) {
    result.why = "Steam's shortcuts file for " + account.persona + " does not parse (" + edit.why + "): it was left as it is";
    return result;
  }
  if (!writeShortcuts(config, edit, old, !missing, result.why)) return result;
  const int grid = openat(config.fd, "grid", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  result.ok = true;
  if (grid >= 0) {
    for (const SteamArtFile& art : kSteamArt)
      if (!removeInFolder(grid, steamArtFile(target.fields.appId, art), result.why)) result.ok = false;
    close(grid);
  }
  return result;
}

// ---------------------------------------------------------------------------
// the commands

int addCommand(const std::string& root, bool mayCloseSteam) {
  Target target;
  std::string why;
  if (const int status = findTarget(root, target, why); status != 0) {
    say(why);
    return status;
  }
  bool reopen = false;
  if (runningSteam(target.steam.place) != 0) {
    if (!mayCloseSteam) {
      say(kRunningText);
      return kSteamRunningStatus;
    }
    if (!closeSteam(target.steam.place, why)) {
      say(why);
      return why == kStayedText ? kSteamStayedStatus : 1;
    }
    reopen = true;
  }
  const std::vector<std::string> pictures = steamPictures(target);
  std::string failure;
  if (pictures.empty()) failure = std::string("Cannot draw the pictures for Steam: ") + SDL_GetError();
  for (const SteamAccount& account : target.steam.accounts) {
    if (!failure.empty()) break;
    const AccountResult result = addForAccount(target, account, pictures);
    if (!result.ok) failure = result.why;
  }
  if (reopen) {
    pid_t steam = 0;
    if (!spawnDetached(steamCommand(target.steam.place, nullptr), steam) && failure.empty())
      failure = std::string("Added, but Steam could not be started again: ") + std::strerror(errno);
  }
  if (!failure.empty()) {
    say(failure);
    return 1;
  }
  say("Added to Steam for " + personaList(target.steam.accounts));
  return 0;
}

// Where there is no Steam to look in, or no entry of ours could be named,
// there is nothing of ours to remove: --remove-desktop-entry goes on.
int removeCommand(const std::string& root) {
  Target target;
  std::string why;
  if (findTarget(root, target, why) != 0) {
    say(why + ": nothing to remove");
    return 0;
  }
  if (runningSteam(target.steam.place) != 0) {
    say(kRunningText);
    return kSteamRunningStatus;
  }
  for (const SteamAccount& account : target.steam.accounts) {
    const AccountResult result = removeForAccount(target, account);
    if (!result.ok) {
      say(result.why);
      return 1;
    }
  }
  say("Removed from Steam for " + personaList(target.steam.accounts));
  return 0;
}

// What the row shows, one "name: value" line each, for the window and for a
// player who asks.
int statusCommand(const std::string& root) {
  Target target;
  std::string why;
  if (const int status = findTarget(root, target, why); status != 0) {
    say("steam: none (" + why + ")");
    return status;
  }
  ShortcutState state = ShortcutState::Same;
  for (const SteamAccount& account : target.steam.accounts) {
    ConfigFolder config;
    std::string old;
    bool missing = true;
    if (openConfigFolder(target.steam.place.folder, account.id, config))
      readInFolder(config.fd, kShortcutsFile, old, missing, why);
    const ShortcutEdit edit = addShortcut(old, target.fields, pathExists);
    // A file that does not parse holds no entry the row could call ours: a
    // press then says why nothing can be added.
    const ShortcutState here = !edit.ok ? ShortcutState::Absent : !edit.changed ? ShortcutState::Same : edit.before;
    if (here == ShortcutState::Absent || (here == ShortcutState::Differs && state == ShortcutState::Same)) state = here;
  }
  say("steam: " + target.steam.place.folder);
  say("accounts: " + personaList(target.steam.accounts));
  say(std::string("shortcut: ") +
      (state == ShortcutState::Absent ? "add" : state == ShortcutState::Differs ? "update" : "in-steam"));
  say(std::string("running: ") + (runningSteam(target.steam.place) != 0 ? "yes" : "no"));
  return 0;
}

}  // namespace

int runSteamCommand(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string_view command = argv[1];
  int at = 2;
  bool closing = false;
  if (command == "--add-to-steam" && at < argc && std::string_view(argv[at]) == "--close-steam") {
    closing = true;
    ++at;
  }
  const std::string root = at < argc && argv[at][0] ? argv[at] : ".";
  if (command == "--add-to-steam") return addCommand(root, closing);
  if (command == "--remove-from-steam") return removeCommand(root);
  if (command == "--steam-status") return statusCommand(root);
  return -1;
}

bool startedBySteam() {
  for (const char* name : kSteamVariables)
    if (SDL_getenv(name)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// the row's flow in the window

namespace {

bool startSteamTask(LauncherState& state, SteamTask task) {
  const std::string root = state.rootDir;
  std::vector<const char*> args = {state.steamHelper.c_str()};
  if (task == SteamTask::Status) args.push_back("--steam-status");
  if (task != SteamTask::Status) args.push_back("--add-to-steam");
  if (task == SteamTask::AddClosingSteam) args.push_back("--close-steam");
  args.push_back(root.c_str());
  args.push_back(nullptr);
  state.steamProcess = startPipedChild(args.data());
  if (!state.steamProcess) return false;
  state.steamTask = task;
  state.steamOutput.clear();
  return true;
}

void drainSteamOutput(LauncherState& state) {
  SDL_IOStream* output = SDL_GetProcessOutput(state.steamProcess);
  if (!output) return;
  char chunk[512];
  for (size_t got; (got = SDL_ReadIO(output, chunk, sizeof chunk)) > 0;) {
    state.steamOutput.append(chunk, got);
    if (state.steamOutput.size() > kKeptOutputBytes) state.steamOutput.erase(0, state.steamOutput.size() - kKeptOutputBytes);
  }
}

std::string_view lineAfter(std::string_view text, std::string_view name) {
  const size_t at = text.find(name);
  if (at == std::string_view::npos || (at > 0 && text[at - 1] != '\n')) return {};
  text.remove_prefix(at + name.size());
  return text.substr(0, text.find('\n'));
}

std::string_view lastLineOf(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const size_t feed = text.rfind('\n');
  return feed == std::string_view::npos ? text : text.substr(feed + 1);
}

void statusEnded(LauncherState& state, int exitCode) {
  const std::string_view shortcut = lineAfter(state.steamOutput, "shortcut: ");
  state.steamAccounts = lineAfter(state.steamOutput, "accounts: ");
  state.steamRow = exitCode != 0 ? SteamRow::Hidden
                   : shortcut == "add" ? SteamRow::Add
                   : shortcut == "update" ? SteamRow::Update
                   : shortcut == "in-steam" ? SteamRow::InSteam
                                            : SteamRow::Hidden;
}

void addEnded(LauncherState& state, SteamTask task, int exitCode, uint64_t now) {
  if (exitCode == kSteamRunningStatus && task == SteamTask::Add) {
    state.status = kCloseFirstText;
    state.steamCloseDeadline = now + kSteamConfirmMs;
  } else {
    state.status = lastLineOf(state.steamOutput);
    if (state.status.empty()) state.status = "Add to Steam failed";
  }
}

}  // namespace

void addToSteam(LauncherState& state, uint64_t now) {
  if (state.steamProcess) {
    state.status = state.steamTask == SteamTask::AddClosingSteam ? kWaitingText : kBusyText;
    return;
  }
  const bool closing = state.steamCloseDeadline != 0 && now < state.steamCloseDeadline;
  state.steamCloseDeadline = 0;
  if (!startSteamTask(state, closing ? SteamTask::AddClosingSteam : SteamTask::Add)) {
    state.status = std::string("Cannot add the game to Steam: ") + SDL_GetError();
    return;
  }
  if (closing) state.status = kWaitingText;
}

void pollSteam(LauncherState& state, uint64_t now) {
  if (!state.steamAsked) {
    state.steamAsked = true;
    if (!state.steamHelper.empty() && !state.steamMode && !startedBySteam()) startSteamTask(state, SteamTask::Status);
    return;
  }
  if (state.steamCloseDeadline != 0 && now >= state.steamCloseDeadline) state.steamCloseDeadline = 0;
  if (!state.steamProcess) return;
  // A key press clears the status line; the wait goes on and says so.
  if (state.steamTask == SteamTask::AddClosingSteam && state.status.empty()) state.status = kWaitingText;
  drainSteamOutput(state);
  int exitCode = 0;
  if (!pollChild(state.steamProcess, &exitCode)) return;
  drainSteamOutput(state);
  SDL_DestroyProcess(state.steamProcess);
  state.steamProcess = nullptr;
  const SteamTask task = state.steamTask;
  state.steamTask = SteamTask::None;
  if (task == SteamTask::Status) {
    statusEnded(state, exitCode);
    return;
  }
  addEnded(state, task, exitCode, now);
  startSteamTask(state, SteamTask::Status);  // the button follows what was written
}

void stopSteamCommand(LauncherState& state) {
  if (!state.steamProcess) return;
  // Neither command is killed, nor waited for. An add may have closed
  // Steam, and starts it again; the look for Steam ends of itself once it
  // has looked (in a home that does not answer, once the home does), and
  // with the window's end of its pipe gone it says nothing more. Killed, a
  // sanitized build's leak check at its exit would be cut short. The
  // launcher's own parent reaps them.
  SDL_DestroyProcess(state.steamProcess);
  state.steamProcess = nullptr;
  state.steamTask = SteamTask::None;
}
