// Steam's data folder, the account, our shortcut entry and the files of an
// account's config/ folder. Everything here runs in the Steam helper's own
// process (app/add_to_steam.h), never on the frame's thread: it reads and writes
// the player's home, which may be slow to answer.
#include "tasks/steam.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "settings/file_read.h"

namespace {

// Upper bound handed to readRegularFile for loginusers.vdf: 4 << 20 is 4,194,304 bytes.
constexpr size_t kLoginUsersMaxBytes = size_t{4} << 20;
constexpr size_t kPidFileMaxBytes = 64;

// Where Linux installations keep Steam's data, and the steam.pid beside each,
// under the home folder.
struct PlaceName {
  // Both paths begin with a slash and are appended to the home folder as they are, so the home
  // must come without one at its end.
  const char* folder;
  const char* pidFile;
  bool flatpak;
};
// The order matters: steamPlaces keeps the first name that leads to a folder, with that row's
// pidFile and flatpak, and chooseSteam keeps the earlier place when two are equally recent.
constexpr PlaceName kPlaceNames[] = {
    {"/.local/share/Steam",                                  "/.steam/steam.pid",                                  false},
    {"/.steam/steam",                                        "/.steam/steam.pid",                                  false},
    {"/.steam/debian-installation",                          "/.steam/steam.pid",                                  false},
    {"/.var/app/com.valvesoftware.Steam/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/.steam/steam.pid", true},
};

// The names a running Steam's main process has.
constexpr std::string_view kSteamProcessNames[] = {"steam", "steam.sh"};

// The table for the reflected CRC-32 polynomial, one entry for each value of a byte, worked out
// bit by bit. For n = 128 seven shifts bring c down to 1, and the eighth step finds the low bit
// set, so table[128] is 0xEDB88320.
constexpr std::array<uint32_t, 256> crcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = crcTable();

// The quotes become part of Exe and StartDir and so of the app id's checksum; the same path
// without them would give another id.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Takes off one pair of quotes, and only a full pair: the size check keeps a lone quote from
// counting as both its own front and back. Text without quotes comes back unchanged.
std::string unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// "/games/start" gives "/games", "/start" gives "/" and not an empty string, and a bare "start"
// gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Null both when the field is missing and when it has another type, so callers treat an oddly
// typed field as one that is not there.
const KvItem* textField(const KvItem& entry, std::string_view key) {
  const KvItem* item = kvFind(entry.items, key);
  return item && item->type == KvText ? item : nullptr;
}

bool textIs(const KvItem& entry, std::string_view key, std::string_view value) {
  const KvItem* item = textField(entry, key);
  return item && item->value == value;
}

// The file holds the id as a signed 32-bit number, while ours has its top bit set and is unsigned.
// Without the cast the two would not compare equal: 0x80000001 is stored as -2147483647.
bool hasOurAppId(const KvItem& entry, const ShortcutFields& ours) {
  const KvItem* id = kvFind(entry.items, "appid");
  return id && id->type == KvInt32 && kvInt32Value(*id) == static_cast<int32_t>(ours.appId);
}

// Either match is enough. An entry whose id differs is still found by its quoted Exe, and one
// whose Exe was edited is still found by its id.
bool isOurs(const KvItem& entry, const ShortcutFields& ours) {
  return entry.type == KvMap && (hasOurAppId(entry, ours) || textIs(entry, "Exe", ours.exe));
}

// Compares the same five fields that addShortcut writes, so Same means an update would set nothing
// new. A field added to one must be added to the other.
ShortcutState stateOf(const KvItem& entry, const ShortcutFields& ours) {
  const bool same = hasOurAppId(entry, ours) && textIs(entry, "AppName", ours.appName) &&
                    textIs(entry, "Exe", ours.exe) && textIs(entry, "StartDir", ours.startDir) &&
                    textIs(entry, "icon", ours.icon);
  return same ? ShortcutState::Same : ShortcutState::Differs;
}

// Sets a field of an entry in place, keeping its key's spelling; a field
// it lacks goes at its end.
void setField(KvItem& entry, KvItem field) {
  if (KvItem* item = kvFind(entry.items, field.key)) {
    item->type = field.type;
    item->value = std::move(field.value);
    // A field that was a map would otherwise keep its old children beside the new value.
    item->items.clear();
  } else {
    entry.items.push_back(std::move(field));
  }
}

// A new entry, with the fields Steam gives one of its own, in its order.
KvItem newEntry(std::string key, const ShortcutFields& ours) {
  KvItem entry = kvMap(std::move(key));
  entry.items = {kvInt32("appid", static_cast<int32_t>(ours.appId)),
                 kvText("AppName", ours.appName),
                 kvText("Exe", ours.exe),
                 kvText("StartDir", ours.startDir),
                 kvText("icon", ours.icon),
                 kvText("ShortcutPath", ""),
                 kvText("LaunchOptions", ""),
                 kvInt32("IsHidden", 0),
                 kvInt32("AllowDesktopConfig", 1),
                 kvInt32("AllowOverlay", 1),
                 kvInt32("OpenVR", 0),
                 kvInt32("Devkit", 0),
                 kvText("DevkitGameID", ""),
                 kvInt32("DevkitOverrideAppID", 0),
                 kvInt32("LastPlayTime", 0),
                 kvText("FlatpakAppID", ""),
                 kvMap("tags")};
  return entry;
}

// Nine digits at most, so the value and the n + 1 that addShortcut forms both fit a 32-bit long:
// 999999999 becomes 1000000000. The digit check comes first because strtol alone would accept
// signs and leading spaces.
bool numericKey(const std::string& key, long& n) {
  if (key.empty() || key.size() > 9 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  n = std::strtol(key.c_str(), nullptr, 10);
  return true;
}

// The file's items and its list of shortcuts; an empty file is a file with none.
bool openList(std::string_view file, std::vector<KvItem>& items, KvItem*& list, std::string& why) {
  list = nullptr;
  if (file.empty()) {
    items = {kvMap("shortcuts")};
  } else if (!parseBinaryKv(file, items, why)) {
    return false;
  } else if (items.empty()) {
    items.push_back(kvMap("shortcuts"));
  }
  // The list points into items, so a caller must keep items alive and must not add to or remove
  // from its top level while using the pointer. On failure the pointer is null.
  list = kvFind(items, "shortcuts");
  if (!list || list->type != KvMap) {
    why = "it holds no list of shortcuts";
    list = nullptr;
    return false;
  }
  return true;
}

// Whether anything changed is judged from the written bytes, not from which fields were set, so an
// update that alters nothing counts as no change.
void finish(ShortcutEdit& edit, std::string_view file, const std::vector<KvItem>& items) {
  edit.ok = true;
  edit.bytes = writeBinaryKv(items);
  edit.changed = edit.bytes != file;
}

// O_NOFOLLOW guards only the last part of a path, which is why folders are opened one name at a
// time, each relative to the descriptor of the one above.
int openFolderNoFollow(int at, const char* name) {
  return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// mkdirat, where it is missing; then opened without following a link.
int makeAndOpen(int at, const char* name) {
  // An existing name is accepted here whatever it is; the open that follows refuses it if it is a
  // link or no folder.
  if (mkdirat(at, name, 0755) != 0 && errno != EEXIST) return -1;
  return openFolderNoFollow(at, name);
}

std::string errnoText() { return std::strerror(errno); }

// A write may take only part of the bytes, so it goes on from where the last one stopped, and an
// interrupted one is repeated. On false, errno holds the reason for the caller's message.
bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied; otherwise the message would name
      // some earlier error.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint32_t crc32(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  // The cast to unsigned char matters where char is signed: a byte of 0x80 or above would
  // otherwise be widened with its upper bits set. The mask then picks one of the 256 entries.
  for (char b : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t shortcutAppId(std::string_view exe, std::string_view appName) {
  std::string both(exe);
  both += appName;
  // The id depends on nothing but these two strings, so the same starter and name give the same id
  // on each run, and a moved starter gives a new one.
  return crc32(both) | 0x80000000u;
}

ShortcutFields shortcutFields(const std::string& starter, const std::string& icon) {
  ShortcutFields fields;
  fields.exe = quoted(starter);
  fields.startDir = quoted(folderOf(starter));
  fields.icon = icon;
  // Must come after exe is set, since the id is computed from the quoted path.
  fields.appId = shortcutAppId(fields.exe, fields.appName);
  return fields;
}

ShortcutEdit addShortcut(std::string_view file, const ShortcutFields& ours,
                         const std::function<bool(const std::string&)>& exists) {
  ShortcutEdit edit;
  std::vector<KvItem> items;
  KvItem* list = nullptr;
  if (!openList(file, items, list, edit.why)) return edit;

  KvItem* entry = nullptr;
  // The whole list is searched for a sure match before the weaker match by name below, so an entry
  // that merely shares our name cannot win over ours further down.
  for (KvItem& item : list->items) {
    if (isOurs(item, ours)) {
      entry = &item;
      break;
    }
  }
  // Moved: our name, and a starter that is no longer where the entry says.
  if (!entry) {
    for (KvItem& item : list->items) {
      const KvItem* exe = item.type == KvMap ? textField(item, "Exe") : nullptr;
      // An entry with our name whose starter still exists is left alone as another installation,
      // and ours is added beside it. An entry without a text Exe is not taken for a moved one.
      if (exe && textIs(item, "AppName", ours.appName) && !exists(unquoted(exe->value))) {
        entry = &item;
        break;
      }
    }
  }
  if (entry) {
    // Taken before the fields are set; afterwards it would be Same in every case.
    edit.before = stateOf(*entry, ours);
    // Only these five fields are written, so what the player set on the entry, such as
    // LaunchOptions, survives an update.
    setField(*entry, kvInt32("appid", static_cast<int32_t>(ours.appId)));
    setField(*entry, kvText("AppName", ours.appName));
    setField(*entry, kvText("Exe", ours.exe));
    setField(*entry, kvText("StartDir", ours.startDir));
    setField(*entry, kvText("icon", ours.icon));
  } else {
    // The new key is one above the highest number in use, not the count of entries: with keys "0"
    // and "2" it is "3", where the count would give "2" a second time. Keys that are not numbers
    // are passed over.
    long next = 0;
    for (const KvItem& item : list->items) {
      long n = 0;
      if (numericKey(item.key, n)) next = std::max(next, n + 1);
    }
    list->items.push_back(newEntry(std::to_string(next), ours));
  }
  finish(edit, file, items);
  return edit;
}

ShortcutEdit removeShortcut(std::string_view file, const ShortcutFields& ours) {
  ShortcutEdit edit;
  std::vector<KvItem> items;
  KvItem* list = nullptr;
  if (!openList(file, items, list, edit.why)) return edit;
  std::vector<KvItem>& entries = list->items;
  const auto first = std::find_if(entries.begin(), entries.end(), [&](const KvItem& e) { return isOurs(e, ours); });
  if (first != entries.end()) {
    // When several entries are ours, the state reported is that of the first.
    edit.before = stateOf(*first, ours);
    const size_t from = static_cast<size_t>(first - entries.begin());
    std::erase_if(entries, [&](const KvItem& e) { return isOurs(e, ours); });
    // Entries before the first removed one keep their keys. With "0" to "3" and ours at "1", from
    // is 1, and the old "2" and "3" become "1" and "2". A key that is not a number stays as it is.
    for (size_t i = from; i < entries.size(); ++i) {
      long n = 0;
      if (numericKey(entries[i].key, n)) entries[i].key = std::to_string(i);
    }
  }
  finish(edit, file.empty() ? std::string_view{} : file, items);
  // For an empty file the bytes hold a freshly made empty list, which finish counts as a change;
  // without this line the caller would be told there is something to write.
  if (file.empty()) edit.changed = false;  // nothing to remove from a file that is not there
  return edit;
}

std::vector<SteamPlace> steamPlaces(const std::string& home) {
  std::vector<SteamPlace> places;
  for (const PlaceName& name : kPlaceNames) {
    const std::string path = home + name.folder;
    char real[PATH_MAX];
    struct stat info;
    // realpath resolves links, so the stored folder is absolute and free of them. openConfigFolder
    // relies on this when it compares the start of a path with it.
    if (!realpath(path.c_str(), real) || stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    // Two of the names often lead to one folder through a link; it would otherwise be listed
    // twice.
    if (std::any_of(places.begin(), places.end(), [&](const SteamPlace& p) { return p.folder == real; })) continue;
    places.push_back({real, home + name.pidFile, name.flatpak});
  }
  return places;
}

std::vector<SteamAccount> steamAccounts(const std::string& steamFolder) {
  const std::string userdata = steamFolder + "/userdata";
  // lstat, so a link in place of an account folder does not count, in keeping with
  // openConfigFolder, which refuses to follow one.
  const auto isAccountFolder = [&](const std::string& id) {
    struct stat info;
    return lstat((userdata + "/" + id).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };

  // The users Steam has seen log in, by SteamID64.
  std::vector<TextKv> login;
  std::string text;
  // Stays null when the file cannot be read or parsed or has no users map. Accounts are then taken
  // from the folders alone, and their ids stand in for names. It points into login, which must
  // outlive it.
  const TextKv* users = nullptr;
  if (readRegularFile((steamFolder + "/config/loginusers.vdf").c_str(), kLoginUsersMaxBytes, text) == FileRead::Read &&
      parseTextKv(text, login)) {
    users = textKvFind(login, "users");
    if (users && !users->isMap) users = nullptr;
  }
  const auto accountId = [](const std::string& steamId64) -> std::string {
    // strtoull would accept a sign or leading spaces, so only digits are let through. Twenty
    // digits is the length of the largest 64-bit number.
    if (steamId64.empty() || steamId64.size() > 20 ||
        !std::all_of(steamId64.begin(), steamId64.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {};
    // strtoull reports overflow through errno but does not clear it, so an older error would
    // otherwise look like one of its own.
    errno = 0;
    const unsigned long long id = std::strtoull(steamId64.c_str(), nullptr, 10);
    if (errno != 0) return {};
    // The low 32 bits are the account's number: 76561197960265729 is 0x0110000100000001 and gives
    // "1".
    return std::to_string(id & 0xFFFFFFFFull);
  };
  const auto personaOf = [&](const std::string& id) {
    if (users) {
      for (const TextKv& user : users->items) {
        const TextKv* persona = user.isMap ? textKvFind(user.items, "PersonaName") : nullptr;
        if (accountId(user.key) == id && persona && !persona->isMap && !persona->value.empty()) return persona->value;
      }
    }
    return id;
  };

  // Of the users marked MostRecent, the one with the latest Timestamp is chosen, as more than one
  // may carry the mark. If that one has no account folder, the search falls through to listing the
  // folders.
  if (users) {
    const TextKv* chosen = nullptr;
    unsigned long long chosenTime = 0;
    for (const TextKv& user : users->items) {
      const TextKv* recent = user.isMap ? textKvFind(user.items, "MostRecent") : nullptr;
      if (!recent || recent->value != "1" || accountId(user.key).empty()) continue;
      const TextKv* stamp = textKvFind(user.items, "Timestamp");
      const unsigned long long time = stamp ? std::strtoull(stamp->value.c_str(), nullptr, 10) : 0;
      // The test for no choice yet lets in a user whose time is 0, as a missing Timestamp reads;
      // on equal times the earlier user stays.
      if (!chosen || time > chosenTime) {
        chosen = &user;
        chosenTime = time;
      }
    }
    const std::string id = chosen ? accountId(chosen->key) : std::string();
    if (!id.empty() && id != "0" && isAccountFolder(id)) return {{id, personaOf(id)}};
  }

  std::vector<SteamAccount> accounts;
  if (DIR* folder = opendir(userdata.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      // 0 is no account (Steam's offline leftovers); ac is Steam's own.
      if (name == "0" || name == "ac" || name.size() > 10 ||
          !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) || !isAccountFolder(name))
        continue;
      accounts.push_back({name, personaOf(name)});
    }
    closedir(folder);
  }
  // Shorter ids first, then by text, which is the order of the numbers without converting them:
  // "9" comes before "10".
  std::sort(accounts.begin(), accounts.end(), [](const SteamAccount& a, const SteamAccount& b) {
    return a.id.size() != b.id.size() ? a.id.size() < b.id.size() : a.id < b.id;
  });
  return accounts;
}

std::string personaList(const std::vector<SteamAccount>& accounts) {
  std::string list;
  for (size_t i = 0; i < accounts.size(); ++i) {
    // Only the last name gets " and ": with three names, i = 1 adds a comma and i = 2 adds " and
    // ".
    if (i > 0) list += i + 1 == accounts.size() ? " and " : ", ";
    list += accounts[i].persona;
  }
  return list;
}

SteamChoice chooseSteam(const std::string& home) {
  SteamChoice choice;
  struct timespec newest {};
  for (const SteamPlace& place : steamPlaces(home)) {
    struct stat info;
    // A place without userdata has no account to write for and is passed over, however new its
    // login file is.
    if (stat((place.folder + "/userdata").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    struct timespec seen {};
    // A missing login file leaves the time at zero, so such a place is chosen only if it comes
    // first and no later one has a newer file.
    if (stat((place.folder + "/config/loginusers.vdf").c_str(), &info) == 0) seen = info.st_mtim;
    const bool newer = seen.tv_sec > newest.tv_sec || (seen.tv_sec == newest.tv_sec && seen.tv_nsec > newest.tv_nsec);
    // The comparison is strict, so equal times keep the earlier place.
    if (!choice.found || newer) {
      choice.found = true;
      choice.place = place;
      newest = seen;
    }
  }
  if (choice.found) choice.accounts = steamAccounts(choice.place.folder);
  return choice;
}

pid_t runningSteam(const SteamPlace& place) {
  std::string text;
  if (readRegularFile(place.pidFile.c_str(), kPidFileMaxBytes, text) != FileRead::Read) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text.c_str(), &end, 10);
  // The bound keeps the later cast to pid_t from cutting the number down to some other process's
  // id.
  if (pid <= 0 || pid > INT_MAX || end == text.c_str()) return 0;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string stat, name;
  struct stat owner;
  if (readRegularFile((proc + "/stat").c_str(), 4096, stat) != FileRead::Read ||
      readRegularFile((proc + "/comm").c_str(), 64, name) != FileRead::Read || ::stat(proc.c_str(), &owner) != 0)
    return 0;
  // A zombie has ended; a process of another user, or another program that
  // was given the number since, is not this player's Steam.
  const size_t close = stat.rfind(')');
  // The process name stands in parentheses and may itself hold spaces or a closing one, so the
  // last one is looked for; the state letter is two characters on. In "123 (steam) S 1" close is
  // 10 and stat[12] is 'S'.
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return 0;
  if (owner.st_uid != getuid()) return 0;
  while (!name.empty() && name.back() == '\n') name.pop_back();
  // A process id is reused after its owner ends, so a leftover pid file may name an unrelated
  // program; the name must match one of the list exactly.
  if (std::find(std::begin(kSteamProcessNames), std::end(kSteamProcessNames), name) == std::end(kSteamProcessNames))
    return 0;
  return static_cast<pid_t>(pid);
}

ConfigFolder::~ConfigFolder() {
  if (gridFd >= 0) close(gridFd);
  if (fd >= 0) close(fd);
}

// Give it a fresh ConfigFolder, since fd is set without closing one already held, and a
// steamFolder that is a real path, as steamPlaces returns it. The account folder must exist
// already; only config is made when missing.
bool openConfigFolder(const std::string& steamFolder, const std::string& account, ConfigFolder& config) {
  const std::string userdata = steamFolder + "/userdata";
  config.path = userdata + "/" + account + "/config";
  char real[PATH_MAX];
  if (!realpath(userdata.c_str(), real)) {
    config.why = "Cannot open " + userdata + ": " + errnoText();
    return false;
  }
  // The slash at the end matters: without it a folder such as "Steam2" beside "Steam" would pass
  // as lying inside it.
  if (!std::string_view(real).starts_with(steamFolder + "/")) {
    config.why = userdata + " leads out of the Steam folder";
    return false;
  }
  const int userdataFd = open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int accountFd = userdataFd >= 0 ? openFolderNoFollow(userdataFd, account.c_str()) : -1;
  config.fd = accountFd >= 0 ? makeAndOpen(accountFd, "config") : -1;
  // The message is built before the closes below, which could change errno. The opens above stop
  // at the first failure, so errno is still that one's.
  if (config.fd < 0) config.why = "Cannot write in " + config.path + ": " + errnoText();
  if (accountFd >= 0) close(accountFd);
  if (userdataFd >= 0) close(userdataFd);
  return config.fd >= 0;
}

bool openGridFolder(ConfigFolder& config) {
  // A second call reuses the open descriptor. openConfigFolder must have succeeded first, as grid
  // is made relative to config.fd.
  if (config.gridFd < 0) config.gridFd = makeAndOpen(config.fd, "grid");
  if (config.gridFd < 0) config.why = "Cannot write in " + config.path + "/grid: " + errnoText();
  return config.gridFd >= 0;
}

bool readInFolder(int folderFd, const std::string& name, std::string& bytes, bool& missing, std::string& why) {
  bytes.clear();
  missing = false;
  // Without O_NONBLOCK, opening a named pipe with no writer would wait indefinitely; the check for
  // a regular file below then turns it away.
  const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    if (!missing) why = "Cannot read " + name + ": " + errnoText();
    // An absent file returns true with empty bytes, which addShortcut and removeShortcut take as a
    // file without shortcuts. With any other error it returns false and why is set.
    return missing;
  }
  struct stat info;
  // Asked of the open descriptor rather than the name, so the file checked is the one that is
  // read.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kKvMaxBytes;
  if (!ok) why = name + " is no file of a size Steam writes";
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "Cannot read " + name + ": " + errnoText();
      ok = false;
    }
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // Checked again while reading, as the file may grow after its size was taken. Bytes may hold
    // part of the file when false is returned.
    if (bytes.size() > kKvMaxBytes) {
      why = name + " is no file of a size Steam writes";
      ok = false;
    }
  }
  close(fd);
  return ok;
}

bool replaceInFolder(int folderFd, const std::string& name, std::string_view bytes, std::string& why) {
  const std::string temporary = name + ".tmp";
  mode_t mode = 0644;
  struct stat old;
  // The new file is opened with the old one's permission bits, so that replacing it does not open
  // it to more users than before.
  if (fstatat(folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 0777;
  // Whatever stands at the temporary name (a link planted there, a file a
  // crash left) goes first; the new file is made afresh.
  if (unlinkat(folderFd, temporary.c_str(), 0) != 0 && errno != ENOENT) {
    why = "Cannot write " + name + ": " + errnoText();
    return false;
  }
  // O_EXCL makes the open fail if something has appeared at the temporary name since the unlink,
  // instead of writing into it.
  const int fd = openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    why = "Cannot write " + name + ": " + errnoText();
    return false;
  }
  // The data must be on disk before the rename: otherwise a crash could leave the real name
  // pointing at an empty or partial file.
  bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
  if (!ok) why = "Cannot write " + name + ": " + errnoText();
  // close may be the first to report a failed write on some file systems. It runs in either case,
  // but an earlier reason is kept.
  if (close(fd) != 0 && ok) {
    why = "Cannot write " + name + ": " + errnoText();
    ok = false;
  }
  if (ok && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    why = "Cannot write " + name + ": " + errnoText();
    ok = false;
  }
  if (!ok) {
    // By now why is already set, so the unlink may change errno without harm to the message.
    unlinkat(folderFd, temporary.c_str(), 0);
    return false;
  }
  // Makes the rename itself last through a crash. Its result is not used, since the new file
  // already stands under its name.
  fsync(folderFd);
  return true;
}

bool removeInFolder(int folderFd, const std::string& name, std::string& why) {
  // A file that is already gone counts as removed. A link is removed itself, not what it points
  // to.
  if (unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  why = "Cannot remove " + name + ": " + errnoText();
  return false;
}

// The id is written unsigned here, unlike in the shortcuts file: 0x80000001 with "_hero.png" gives
// "2147483649_hero.png".
std::string steamArtFile(uint32_t appId, const SteamArtFile& art) { return std::to_string(appId) + art.suffix; }
