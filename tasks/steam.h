// The game in Steam's library: where Steam keeps its data on Linux, which
// account to write for, the shortcut entry of ours inside shortcuts.vdf
// (its fields and app id, found and updated in place or removed, every
// other entry kept byte for byte), whether Steam runs, and the files
// written inside the account's config/ folder, each replaced whole. The
// pictures themselves are drawn by ui/steam_art.h; putting it together, and
// closing and reopening Steam, is app/add_to_steam.h's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/steam_vdf.h"

inline constexpr const char* kSteamAppName = "Varkona Zelthar";

// CRC-32 as zlib computes it.
uint32_t crc32(std::string_view bytes);
// The id Steam gives a non-Steam game: crc32(Exe + AppName) | 0x80000000.
uint32_t shortcutAppId(std::string_view exe, std::string_view appName);

// Our entry's own fields: AppName, Exe (the starter's absolute path in
// double quotes), StartDir (its folder in double quotes), icon, and the app
// id they give.
struct ShortcutFields {
  std::string appName = kSteamAppName;
  std::string exe;
  std::string startDir;
  std::string icon;
  uint32_t appId = 0;
};
ShortcutFields shortcutFields(const std::string& starter, const std::string& icon);

// Where our entry stands in a file, for the row's button.
enum class ShortcutState : uint8_t { Absent, Differs, Same };

// The file's bytes after adding (or updating) ours, or after removing ours.
struct ShortcutEdit {
  bool ok = false;
  std::string why;    // when not ok: why the file does not parse
  std::string bytes;  // the whole new file
  ShortcutState before = ShortcutState::Absent;
  bool changed = false;  // bytes differ from the file's
};
// `file` is the file's bytes, empty when there is none (an empty file has
// no shortcuts either). Ours is the entry with our app id or our Exe, or
// else one named as ours whose starter is gone (`exists` says whether the
// unquoted path of an Exe is there: the folder moved). Only our fields of
// it change; an entry of ours is added at the end when there is none.
ShortcutEdit addShortcut(std::string_view file, const ShortcutFields& ours,
                         const std::function<bool(const std::string&)>& exists);
// Every entry with our app id or our Exe goes; the later ones are
// renumbered so that the keys stay "0", "1", ...
ShortcutEdit removeShortcut(std::string_view file, const ShortcutFields& ours);

// One of the places Linux installations keep Steam's data, found.
struct SteamPlace {
  std::string folder;   // its real path
  std::string pidFile;  // steam.pid, naming the running Steam's process
  bool flatpak = false;
};
// The places that are real folders, in order, each real folder once:
// ~/.local/share/Steam, ~/.steam/steam, ~/.steam/debian-installation and the
// Flatpak's. `home` is absolute.
std::vector<SteamPlace> steamPlaces(const std::string& home);

struct SteamAccount {
  std::string id;       // the userdata folder's name: the SteamID64's low 32 bits
  std::string persona;  // as loginusers.vdf names it; the id when it does not
};
// The accounts to write for in a Steam folder: the most recent one in
// config/loginusers.vdf when its userdata folder is there, else every
// account folder but 0 and ac. Empty when there is none.
std::vector<SteamAccount> steamAccounts(const std::string& steamFolder);
// "Alice", "Alice and Bob", "Alice, Bob and Carol".
std::string personaList(const std::vector<SteamAccount>& accounts);

// The Steam to write into: the first place with a userdata folder, or the
// one whose loginusers.vdf is newest when several have one.
struct SteamChoice {
  bool found = false;
  SteamPlace place;
  std::vector<SteamAccount> accounts;
};
SteamChoice chooseSteam(const std::string& home);

// The process steam.pid names when it is a live Steam of this user; 0 when
// there is none, or the process is dead or another program.
pid_t runningSteam(const SteamPlace& place);

// An account's config/ folder, opened for writing inside it and nowhere
// else: userdata must lie inside the Steam folder, and the account folder,
// config/ and grid/ are never followed as links. Missing config/ and grid/
// are made.
struct ConfigFolder {
  int fd = -1;      // config/
  int gridFd = -1;  // config/grid/, opened on first use
  std::string path;
  std::string why;  // when fd is -1
  ConfigFolder() = default;
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;
  ~ConfigFolder();
};
bool openConfigFolder(const std::string& steamFolder, const std::string& account, ConfigFolder& config);
bool openGridFolder(ConfigFolder& config);

inline constexpr const char* kShortcutsFile = "shortcuts.vdf";
inline constexpr const char* kShortcutsBackup = "shortcuts.vdf.bak";

// Reads a regular file of the folder, not through a link; false with the
// reason on any failure but its absence (`missing` then).
bool readInFolder(int folderFd, const std::string& name, std::string& bytes, bool& missing, std::string& why);
// Replaces a file of the folder whole: written under NAME.tmp (removed
// first, never followed as a link), synced, renamed over NAME. On failure
// nothing of it is left and NAME is as it was.
bool replaceInFolder(int folderFd, const std::string& name, std::string_view bytes, std::string& why);
bool removeInFolder(int folderFd, const std::string& name, std::string& why);

// Our five pictures in grid/, named by the unsigned app id and a suffix:
// copied from a port's own picture of that name under the root when it
// ships one (a PNG), else drawn at their size (ui/steam_art.h).
struct SteamArtFile {
  const char* suffix;   // after the id
  const char* shipped;  // under the root
  int w, h;             // as drawn
  bool alpha;           // drawn on transparency
  const char* what;
};
inline constexpr SteamArtFile kSteamArt[] = {
    {"p.png",     "/assets/steam/capsule.png", 600,  900, false, "the library's portrait capsule"},
    {".png",      "/assets/steam/wide.png",    920,  430, false, "the wide capsule"},
    {"_hero.png", "/assets/steam/hero.png",    1920, 620, false, "the hero banner behind the logo"},
    {"_logo.png", "/assets/steam/logo.png",    642,  252, true,  "the title over the hero"},
    {"_icon.png", "/assets/steam/icon.png",    256,  256, false, "the icon"},
};
std::string steamArtFile(uint32_t appId, const SteamArtFile& art);
