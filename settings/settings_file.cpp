// The settings file: a tolerant scanner that splits one flat JSON-style object
// into raw key/value texts, the readers that turn those texts into numbers,
// booleans and strings, and the writer that merges the launcher's keys into
// whatever the file holds and replaces it durably (temporary file, fsync,
// rename, fsync of the folder), so a power cut leaves the old or the new file;
// saves on one root take turns under the settings folder's lock (2 s at most).
#include "settings/settings_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

#include "settings/file_read.h"
#include "settings/settings_keys.h"

namespace {

// The file's whitespace: exactly these four bytes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipSpace(std::string_view text, size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A settings file is a few hundred bytes; one beyond this is not read.
constexpr size_t kMaxSettingsBytes = size_t{256} << 20;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The folder that holds `path`: the save's lock, and synced after the rename.
int openFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string decimal(int64_t n) {
  char buffer[24];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Whether a text is one of the words that the options of the field's row
// stand for.
bool isWordOfItsRow(const SettingField& field, std::string_view text) {
  const RowDef* row = rowStandingFor(field);
  for (int32_t i = 0; row && i < row->optionCount; ++i) {
    const char* word = row->options[static_cast<size_t>(i)].value.word;
    if (word && text == word) return true;
  }
  return false;
}

// A quoted value of ours, or the fallback. A text holding control
// characters or broken UTF-8 (what an older version wrote, or a hand edit)
// reads as absent: the record gets its default, and the next save writes
// what every strict reader accepts instead of passing the bytes on.
std::string readPlainString(const KeyValueList& list, std::string_view key, const std::string& fallback) {
  std::string text = readString(list, key, fallback);
  return plainText(text) ? text : fallback;
}

// One key's value into the record; the field keeps what it holds when the
// key is missing or its value has the wrong form.
void readKey(const KeyValueList& list, const SettingKey& k, Settings& s) {
  switch (k.kind) {
    case KeyKind::Number: s.*k.field.number = readInt(list, k.key, s.*k.field.number); break;
    case KeyKind::Port: {
      const int32_t port = readInt(list, k.key, s.*k.field.number);
      if (port >= 0 && port <= 3) s.*k.field.number = port;
      break;
    }
    case KeyKind::Flag: s.*k.field.flag = readBool(list, k.key, s.*k.field.flag); break;
    case KeyKind::Words:
      s.*k.field.flag = readPlainString(list, k.key, std::string(k.words[s.*k.field.flag])) == k.words[1];
      break;
    case KeyKind::Text: s.*k.field.text = readPlainString(list, k.key, s.*k.field.text); break;
    case KeyKind::OneOf: {
      std::string text = readPlainString(list, k.key, s.*k.field.text);
      if (isWordOfItsRow(k.field, text)) s.*k.field.text = std::move(text);
      break;
    }
    case KeyKind::Widescreen:
      // The older key: it stands only where its field's own key holds no text.
      if (!readBool(list, k.key, s.*k.field.text != k.words[0])) s.*k.field.text = k.words[0];
      break;
  }
}

// Whether a save writes the key for this record.
bool written(const SettingKey& k, const Settings& s) {
  switch (k.written) {
    case KeyWritten::Always:           return true;
    case KeyWritten::WhileHitVoicesOn: return s.hitVoices;
    case KeyWritten::UnlessEmpty:      return !(s.*k.field.text).empty();
  }
  return true;
}

// The value text a save writes for one key.
std::string valueText(const SettingKey& k, const Settings& s) {
  switch (k.kind) {
    case KeyKind::Number:     return decimal(s.*k.field.number);
    case KeyKind::Port:       return decimal(s.*k.field.number & 3);
    case KeyKind::Flag:       return boolText(s.*k.field.flag);
    case KeyKind::Words:      return stringForm(k.words[s.*k.field.flag]);
    case KeyKind::Text:
    case KeyKind::OneOf:      return stringForm(s.*k.field.text);
    case KeyKind::Widescreen: return boolText(s.*k.field.text != k.words[0]);
  }
  return {};
}

}  // namespace

bool parseFlatObject(std::string_view text, KeyValueList& out) {
  out.clear();
  size_t i = skipSpace(text, 0);
  if (i == text.size() || text[i] != '{') return false;
  ++i;
  for (;;) {
    i = skipSpace(text, i);
    if (i == text.size()) return false;
    if (text[i] == '}') return true;
    if (text[i] != '"') return false;

    // Key: up to the next quote that no backslash escapes; kept undecoded.
    const size_t keyStart = ++i;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    if (i >= text.size()) return false;
    const std::string_view key = text.substr(keyStart, i - keyStart);

    i = skipSpace(text, i + 1);
    if (i == text.size() || text[i] != ':') return false;
    i = skipSpace(text, i + 1);
    if (i == text.size()) return false;

    // Value: ends at a comma or closing bracket outside strings and nesting.
    const size_t valueStart = i;
    bool inString = false;
    int64_t depth = 0;
    for (;; ++i) {
      if (i >= text.size()) return false;
      const char c = text[i];
      if (inString) {
        if (c == '\\') ++i;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    out.push_back({std::string(key), std::string(trimEnd(text.substr(valueStart, i - valueStart)))});
    if (text[i] == '}') return true;
    ++i;  // after a "," or a "]" the next pair follows
  }
}

const std::string* findValue(const KeyValueList& list, std::string_view key) {
  for (const KeyValue& pair : list)
    if (pair.key == key) return &pair.value;
  return nullptr;
}

int32_t readInt(const KeyValueList& list, std::string_view key, int32_t fallback) {
  const std::string* found = findValue(list, key);
  if (!found || found->empty()) return fallback;
  std::string_view digits = *found;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return fallback;

  // Saturate at the 64-bit range, then keep the low 32 bits.
  constexpr uint64_t kLimitPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t limit = negative ? kLimitPositive + 1 : kLimitPositive;
  uint64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  const uint64_t bits = negative ? 0 - magnitude : magnitude;  // two's complement
  return static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
}

bool readBool(const KeyValueList& list, std::string_view key, bool fallback) {
  const std::string* found = findValue(list, key);
  if (!found) return fallback;
  if (*found == "true") return true;
  if (*found == "false") return false;
  return fallback;
}

std::string readString(const KeyValueList& list, std::string_view key, const std::string& fallback) {
  const std::string* found = findValue(list, key);
  if (!found || found->size() < 2 || found->front() != '"' || found->back() != '"') return fallback;
  const std::string_view inner = std::string_view(*found).substr(1, found->size() - 2);
  std::string text;
  text.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\') {
      text += inner[i];  // an unescaped quote inside is copied like any byte
      continue;
    }
    if (i + 1 == inner.size()) return fallback;  // the backslash would escape the closing quote
    const char next = inner[++i];
    if (next != '"' && next != '\\' && next != '/') return fallback;
    text += next;
  }
  return text;
}

void setValue(KeyValueList& list, std::string_view key, std::string value) {
  for (KeyValue& pair : list) {
    if (pair.key == key) {
      pair.value = std::move(value);
      return;
    }
  }
  list.push_back({std::string(key), std::move(value)});
}

std::string stringForm(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Every field starts from the default a fresh record holds.
Settings readSettings(const KeyValueList& list) {
  Settings s;
  for (const SettingKey& k : settingKeys()) readKey(list, k, s);
  return s;
}

std::vector<SettingWrite> settingWrites(const Settings& s) {
  std::vector<SettingWrite> writes;
  writes.reserve(settingKeys().size());
  for (const SettingKey& k : settingKeys()) writes.push_back({k.key, valueText(k, s), written(k, s)});
  return writes;
}

void applyWrites(KeyValueList& list, std::span<const SettingWrite> writes) {
  for (const SettingWrite& w : writes) {
    // A key the record leaves alone keeps its old value, unless that value
    // is one no strict reader takes (raw control bytes, broken UTF-8): the
    // file would stay broken for the game and every other reader of it.
    const std::string* old = w.always ? nullptr : findValue(list, w.key);
    if (w.always || (old && !plainText(*old))) setValue(list, w.key, w.value);
  }
}

void mergeSettings(KeyValueList& list, const Settings& s) { applyWrites(list, settingWrites(s)); }

std::string formatSettingsFile(const KeyValueList& list) {
  size_t size = 6;
  for (const KeyValue& pair : list) size += pair.key.size() + pair.value.size() + 8;
  std::string text;
  text.reserve(size);
  text += "{\n";
  for (size_t i = 0; i < list.size(); ++i) {
    text += i == 0 ? "  \"" : ",\n  \"";
    text += list[i].key;
    text += "\": ";
    text += list[i].value;
  }
  text += "\n}\n";
  return text;
}

Settings loadSettings(const std::string& path) {
  std::string text;
  KeyValueList list;
  if (readRegularFile(path, kMaxSettingsBytes, text) != FileRead::Read || !parseFlatObject(text, list))
    return Settings{};
  return readSettings(list);
}

namespace {

// The save proper, while this process holds the folder's lock.
bool saveLocked(const std::string& path, std::span<const SettingWrite> writes, int folder) {
  // Existing content: merged into, never overwritten when it does not parse
  // or cannot be read (a folder, a FIFO, a device, an I/O error).
  KeyValueList list;
  std::string existing;
  switch (readRegularFile(path, kMaxSettingsBytes, existing)) {
    case FileRead::Read:
      if (skipSpace(existing, 0) < existing.size() && !parseFlatObject(existing, list)) return false;
      break;
    case FileRead::Missing:
      break;
    case FileRead::Unreadable:
      return false;
  }
  applyWrites(list, writes);
  const std::string text = formatSettingsFile(list);

  // The temporary file is always one this save creates: whatever stands at
  // its name (what a cut-off save left, or a link planted to make the save
  // write outside the folder) is removed first, and the file is made anew
  // without following links. Only this new file is ever removed again.
  const std::string temporary = path + ".tmp";
  (void)unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The bytes must be on the disk before the rename makes them the settings.
  const bool written = writeAll(fd, text) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    (void)unlink(temporary.c_str());
    return false;
  }
  // Makes the rename itself survive a power cut. Some file systems cannot
  // sync a folder; the new file is in place either way.
  (void)fsync(folder);
  return true;
}

constexpr int64_t kLockWaitNs = int64_t{kLockWaitSeconds} * 1000000000;
constexpr long kLockPollNs = 2 * 1000 * 1000;  // between tries where no timer can end a wait

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void endLockWait(int) {}

enum class LockWait : uint8_t { Locked, TimedOut, NoTimer };

// A blocking flock, which gets the lock the moment its holder lets go, so
// saves that meet take turns fairly (a waiter that polls mostly loses to a
// holder saving again at once). A timer signal sent to this thread alone
// ends it, as `flock -w` does with SIGALRM. NoTimer where that signal has
// another use (a handler of whoever runs this code, or an ignore inherited
// by an in-process caller) or no timer can be made.
LockWait waitWithTimer(int folder, int64_t startNs) {
  const int wake = SIGRTMIN;
  struct sigaction handler = {}, previous = {};
  handler.sa_handler = endLockWait;
  sigemptyset(&handler.sa_mask);  // no SA_RESTART: the signal ends the flock with EINTR
  if (sigaction(wake, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) ||
      previous.sa_handler != SIG_DFL || sigaction(wake, &handler, nullptr) != 0)
    return LockWait::NoTimer;
  sigset_t only, mask;
  sigemptyset(&only);
  sigaddset(&only, wake);
  pthread_sigmask(SIG_UNBLOCK, &only, &mask);

  sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = wake;
  event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which glibc 2.36 does not name
  timer_t timer;
  LockWait result = LockWait::NoTimer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
    // After the first signal the timer goes on every 10 ms, so that one
    // coming between two flocks (after another signal ended the first)
    // cannot leave the next waiting for ever.
    itimerspec deadline = {};
    deadline.it_value.tv_sec = kLockWaitSeconds;
    deadline.it_interval.tv_nsec = 10 * 1000 * 1000;
    if (timer_settime(timer, 0, &deadline, nullptr) == 0) {
      result = LockWait::TimedOut;
      for (;;) {
        if (flock(folder, LOCK_EX) == 0) {
          result = LockWait::Locked;
          break;
        }
        // Another signal (one whose handler does not restart calls) goes on waiting.
        if (errno != EINTR || monotonicNs() - startNs >= kLockWaitNs) break;
      }
    }
    // A signal of the timer's raised as the lock came was delivered on the
    // way out of the kernel, to the handler that is still in place.
    timer_delete(timer);
  }
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(wake, &previous, nullptr);
  return result;
}

// Waits for the folder's lock for kLockWaitSeconds at most; false when the
// save goes on without it. Where no timer can end a blocking wait, the lock
// is tried every few milliseconds until the same deadline: saves still take
// turns, only less fairly.
bool takeFolderLock(int folder) {
  if (flock(folder, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;  // no locks on this file system
  const int64_t startNs = monotonicNs();
  const LockWait waited = waitWithTimer(folder, startNs);
  if (waited != LockWait::NoTimer) return waited == LockWait::Locked;
  const timespec pause{0, kLockPollNs};
  while (monotonicNs() - startNs < kLockWaitNs) {
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace

bool saveSettings(const std::string& path, const Settings& s) { return saveSettingWrites(path, settingWrites(s)); }

bool saveSettingWrites(const std::string& path, std::span<const SettingWrite> writes) {
  // Without its folder there is nowhere to write (and nothing is created).
  const int folder = openFolderOf(path);
  if (folder < 0) return false;
  // Launchers on one root take turns: they share the temporary file's name,
  // and each save must read, write and rename as a whole. The lock goes with
  // the descriptor, so a launcher killed mid-save never leaves it held. A
  // file system that cannot lock a folder (flock on NFS wants a writable
  // file) still saves, just without taking turns, and so does a save that
  // found the lock held for longer than any save of ours takes: another
  // program holding it must cost the player neither the settings nor a
  // quit that hangs.
  (void)takeFolderLock(folder);
  const bool saved = saveLocked(path, writes, folder);
  close(folder);
  return saved;
}
