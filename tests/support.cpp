// Shared helpers for the tests; see support.h.
#include "tests/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/frame_loop.h"
#include "tasks/build.h"
#include "tasks/process.h"
#include "tests/virtual_gamepad.h"
#include "ui/draw.h"
#include "ui/png.h"

extern char** environ;

namespace test {
namespace {

// Applies the changes to a copy of this process's environment, in order: "NAME=value" sets a
// variable and "-NAME" removes it. Each change first erases earlier entries of its name, so the
// last change to a name wins and no name that was changed appears twice.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    bool remove = !change.empty() && change[0] == '-';
    std::string name = remove ? change.substr(1) : change.substr(0, change.find('='));
    // The '=' is part of the comparison, so a change to DISPLAY does not erase a variable whose
    // name merely starts with those letters.
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (!remove) env.push_back(change);
  }
  return env;
}

// The result points into the given strings, which must stay alive and unchanged until the program
// has been started. The closing null is how the exec family finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Follows the shell's convention: "exit 2" gives 2 and death by SIGKILL, signal 9, gives 137.
int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// A process's state letter and parent from /proc/PID/stat; false when there
// is no such process. The command name may hold blanks and parentheses, so
// the fields are read after its last ')'.
bool procStat(pid_t pid, char* state, pid_t* parent) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  // readFile gives an empty string for a process that has gone, so it shows up here as a missing
  // ')'.
  if (pid <= 0 || close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  long ppid = 0;
  // For "12 (a) b) S 1 ..." the text after the last ')' is " S 1 ...", which yields state 'S' and
  // parent 1.
  if (!(rest >> *state >> ppid)) return false;
  *parent = static_cast<pid_t>(ppid);
  return true;
}

}  // namespace

// One level down in a folder of its own, so that a root made here has a
// parent that holds nothing else: the launcher looks for disc images beside
// its root, and /tmp holds other tests' images.
TempDir::TempDir() {
  char pattern[] = "/tmp/launcher-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  // A failure leaves path empty, which is what users of the folder can test. If only the inner
  // mkdir fails, outer stays set so that the destructor still removes it.
  if (!made) return;
  outer = made;
  path = outer + "/t";
  if (mkdir(path.c_str(), 0700) != 0) path.clear();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removing outer takes path with it. The overload with an error code is used because an
  // exception must not leave a destructor.
  if (!outer.empty()) std::filesystem::remove_all(outer, ignored);
}

// Creates missing parent folders and replaces any old content. The file is closed before the
// function returns, so its bytes can be read at once and a script can be started: Linux refuses to
// execute a file that is still open for writing.
void writeFile(const std::string& path, const std::string& bytes, bool executable) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (executable) chmod(path.c_str(), 0755);
}

// A missing file and an empty one both give an empty string. The /proc readers and the process id
// lists here count on that instead of handling an error.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// stat follows symbolic links, so a dangling link counts as missing, while a folder counts as
// existing.
bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

// Writes a one-bit greyscale picture row by row through the compressor, so a huge picture is never
// held unpacked. A row is one filter byte plus its pixels in whole bytes, all zero: a width of 10
// takes 1 + 2 = 3 bytes.
void writeBlackPng(const std::string& path, int width, int height) {
  const char* script =
      "import struct, sys, zlib\n"
      "path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
      "def chunk(kind, data):\n"
      "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
      "z = zlib.compressobj(9)\n"
      "row = bytes(1 + (w + 7) // 8)\n"
      "data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
      "with open(path, 'wb') as f:\n"
      "    f.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0))\n"
      "            + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n";
  if (const size_t slash = path.rfind('/'); slash != std::string::npos) makeDirs(path.substr(0, slash));
  const RunResult made = runProgram({"python3", "-c", script, path, std::to_string(width), std::to_string(height)});
  EXPECT_EQ(made.status, 0) << made.err;
}

// Copies the demo's top-level entries with all they contain, except private and build, so the new
// root starts without settings or build results. The files must not be there yet: without an
// overwrite option fs::copy throws on an existing one.
void copyDemoRoot(const std::string& root) {
  namespace fs = std::filesystem;
  const fs::path demo = fs::path(LAUNCHER_SOURCE_DIR) / "demo";
  fs::create_directories(root);
  for (const fs::directory_entry& entry : fs::directory_iterator(demo)) {
    const std::string name = entry.path().filename().string();
    if (name == "private" || name == "build") continue;
    fs::copy(entry.path(), fs::path(root) / name, fs::copy_options::recursive);
  }
}

std::string lastLine(std::string text) {
  // Carriage returns go first, because one at the end would stop the trimming below. "a\r\nb \r\n"
  // becomes "a\nb \n", then "a\nb", and the result is "b".
  std::erase(text, '\r');
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t lf = text.rfind('\n');
  return lf == std::string::npos ? text : text.substr(lf + 1);
}

// Collects the few pieces that matter with their offsets, then writes only those, so the gaps take
// no disk space. Without fullDisc the whole image is 400 * 2048 + 1000000 = 1819200 bytes. That
// full size is returned even when cutTo makes the file shorter, so a caller can compare the two.
uint64_t makeXboxImage(const std::string& path, const XboxImage& image) {
  constexpr uint64_t kSector = 2048;
  constexpr uint32_t kRootTable = 33, kMediaTable = 34, kXbe = 40, kIntro = 400;
  constexpr uint32_t kXbeBytes = 10000, kIntroBytes = 1000000;
  const uint64_t partition = image.fullDisc ? 0x18300000 : 0;
  const uint64_t whole = partition + kIntro * kSector + kIntroBytes;
  std::vector<std::pair<uint64_t, std::string>> pieces;
  // Writes the lowest byte first: le(33, 4) gives the bytes 21 00 00 00 in hexadecimal.
  auto le = [](uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  // One table entry: children (in 4-byte units), data, attributes, name.
  auto entry = [&](uint16_t left, uint16_t right, uint32_t sector, uint32_t size, uint8_t attributes,
                   const std::string& name) {
    std::string e = le(left, 2) + le(right, 2) + le(sector, 4) + le(size, 4) + static_cast<char>(attributes) +
                    static_cast<char>(name.size()) + name;
    // Entries must start on a 4-byte boundary because the links between them count in units of
    // four bytes. "default.xbe" has 14 fixed bytes and 11 of name, 25 in all, which rounds up to
    // 28, and 28 / 4 is the 7 used as its right child below.
    e.resize((e.size() + 3) / 4 * 4, '\xFF');
    return e;
  };
  // A table fills exactly one sector. The resize would also cut a longer list of entries, so a
  // table must stay within 2048 bytes.
  auto table = [&](std::string entries) {
    entries.resize(kSector, '\xFF');
    return entries;
  };
  const std::string magic = "MICROSOFT*XBOX*MEDIA";
  std::string descriptor = magic + le(kRootTable, 4) + le(kSector, 4) + le(0x01D0000000000000ull, 8);
  // The magic text stands at both ends of the sector: 0x7EC is 2028, and its 20 characters end
  // exactly at 2048.
  descriptor.resize(0x7EC, '\0');
  descriptor += magic;
  descriptor.resize(kSector, '\0');
  pieces.emplace_back(partition + 0x10000, descriptor);
  const std::string xbe = entry(0, 7, kXbe, kXbeBytes, 0x20, "default.xbe");  // 28 bytes: media/ at 7
  pieces.emplace_back(partition + kRootTable * kSector, table(xbe + entry(0, 0, kMediaTable, kSector, 0x10, "media")));
  pieces.emplace_back(partition + kMediaTable * kSector, table(entry(0, 0, kIntro, kIntroBytes, 0x20, "intro.bik")));
  // The seed picks the letter that fills the program's data, so images with seeds 0 to 25 differ
  // in content but not in size. Seed 26 gives the same bytes as seed 0.
  pieces.emplace_back(partition + kXbe * kSector, "XBEH" + std::string(64, static_cast<char>('A' + image.seed % 26)));
  pieces.emplace_back(whole - 1, "\x7F");
  writeFile(path, "");
  const int fd = open(path.c_str(), O_WRONLY);
  EXPECT_GE(fd, 0) << path;
  const uint64_t size = image.cutTo > 0 ? image.cutTo : whole;
  for (const auto& [at, bytes] : pieces) {
    if (at >= size) continue;
    // A piece that crosses the cut is written only up to it, and a piece that starts beyond it was
    // skipped above, so a cut image equals the start of the whole one.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), size - at));
    EXPECT_EQ(pwrite(fd, bytes.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
  }
  // Sets the exact size even when the cut falls into a gap, where the last piece written ends
  // earlier. The added bytes read as zeros.
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  return whole;
}

void makeDemoDisc(const std::string& path, int disc) {
  if (const size_t slash = path.rfind('/'); slash != std::string::npos) makeDirs(path.substr(0, slash));
  const RunResult made =
      runProgram({"python3", LAUNCHER_SOURCE_DIR "/demo/tools/make_disc.py", path, "--disc", std::to_string(disc)});
  EXPECT_EQ(made.status, 0) << made.err;
}

// Overwrites one byte of default.xbe, which makeXboxImage places at sector 40, and leaves the
// file's size and modification time as they were. The offset counts from the start of that
// program, and the image must be one made without fullDisc, because no partition start is added.
// Where the byte already is 'B' nothing changes.
void changeByteUnseen(const std::string& path, uint64_t offset) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(pwrite(fd, "B", 1, static_cast<off_t>(40 * 2048 + offset)), 1);
  close(fd);
  // The times are put back last, since the write itself moves the modification time. The inode's
  // change time cannot be set this way and does move.
  const timespec kept[2] = {st.st_atim, st.st_mtim};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), kept, 0), 0);
}

std::string sha1sum(const std::string& path) {
  // The "--" keeps a path that starts with a dash from being read as an option. The output is the
  // sum, blanks and the name, so the text before the first blank is the sum.
  const RunResult r = runProgram({"sha1sum", "--", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find(' '));
}

// Makes a small image and replaces the root's whole settings file with one that names it. The path
// goes into the JSON as it is, so it must hold no quotes, backslashes or control characters.
void chooseDisc(const std::string& root, const std::string& disc) {
  makeXboxImage(disc);
  writeFile(root + "/private/launcher.json", "{\n  \"game_source\": \"" + disc + "\"\n}\n");
}

// Builds the expected text of a settings file, in a fixed order of keys. Values are raw JSON, so a
// string brings its own quotes: {"fps", "30"} but {"screen", "\"4:3\""}.
std::string freshSettingsFile(int height, const std::vector<std::pair<std::string, std::string>>& changed) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"height", std::to_string(height)},
      {"displayMode", "\"borderless\""},
      {"msaa", "8"},
      {"smaa", "true"},
      {"sharpen", "\"off\""},
      {"ambientOcclusion", "false"},
      {"lighting", "\"original\""},
      {"widescreen", "true"},
      {"screen", "\"16:9\""},
      {"fps", "60"},
      {"skipIntro", "false"},
      {"checkUpdates", "true"},
      {"unlockAll", "true"},
      {"surround", "false"},
      {"hitVoices", "true"},
      {"hitVoiceVolume", "\"normal\""},
      {"freeCamera", "false"},
      {"randomCpuCostumes", "false"},
      {"dedicationCard", "true"},
      {"textureDump", "\"off\""},
      {"keyboardPort", "0"},
  };
  for (const auto& [key, value] : changed) {
    auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
    // A key that is not in the list fails the test instead of being added, so a misspelt or
    // renamed key cannot pass unnoticed.
    if (pair == pairs.end()) ADD_FAILURE() << "a fresh settings file has no key " << key;
    else pair->second = value;
  }
  std::string file = "{\n";
  for (size_t i = 0; i < pairs.size(); ++i)
    file += "  \"" + pairs[i].first + "\": " + pairs[i].second + (i + 1 < pairs.size() ? ",\n" : "\n");
  return file + "}\n";
}

// Calls done on the caller's thread, about every 5 ms, until it holds or the time is up. A timeout
// of 0 still looks, so it serves as a plain check. The condition may have effects of its own, such
// as reaping a child or polling a build, and must bear being called again after it returned false.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!done()) {
    // One last look at the deadline: the condition may have come true since the check above, above
    // all when this thread was held up on a busy machine.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A zombie counts as ended: its entry stays in /proc until its parent reaps it, though it runs no
// more code.
bool running(pid_t pid) {
  char state = '?';
  pid_t parent = 0;
  return procStat(pid, &state, &parent) && state != 'Z' && state != 'X';
}

namespace {

// Every process with its state letter and parent, from /proc.
struct ProcEntry {
  pid_t pid;
  char state;
  pid_t parent;
};
std::vector<ProcEntry> processes() {
  std::vector<ProcEntry> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    ProcEntry p{static_cast<pid_t>(std::atoi(entry->d_name)), '?', 0};
    // Names such as "self" turn into 0 and are left out, and so is a process that ended after its
    // folder was listed. The list is a snapshot, so its entries may be gone by the time they are
    // used.
    if (p.pid > 0 && procStat(p.pid, &p.state, &p.parent)) found.push_back(p);
  }
  closedir(dir);
  return found;
}

}  // namespace

// Zombies are included, so a child that ended but was never reaped still shows up here.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  for (const ProcEntry& p : processes())
    if (p.parent == getpid()) found.push_back(p.pid);
  return found;
}

// Zombies are left out, so an empty result means that nothing in the group still runs, even if
// some members wait to be reaped.
std::vector<pid_t> groupMembers(pid_t group) {
  std::vector<pid_t> found;
  for (const ProcEntry& p : processes())
    if (getpgid(p.pid) == group && running(p.pid)) found.push_back(p.pid);
  return found;
}

std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (const ProcEntry& p : processes()) {
    if (p.pid == getpid() || !running(p.pid)) continue;
    // The arguments in cmdline are separated by zero bytes, not blanks, so the text has to lie
    // within one argument. This process is skipped above because its own arguments may hold the
    // text.
    if (readFile("/proc/" + std::to_string(p.pid) + "/cmdline").find(text) != std::string::npos)
      found.push_back(p.pid);
  }
  return found;
}

std::vector<pid_t> readPids(const std::string& path) {
  std::vector<pid_t> pids;
  std::istringstream lines(readFile(path));
  long pid = 0;
  while (lines >> pid) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

Spawned::~Spawned() {
  // A timeout of 0 kills the program's whole group if it still runs. The output files go next, so
  // output has to be read while this object lives.
  if (pid > 0) waitProgram(*this, 0);
  if (!outPath.empty()) unlink(outPath.c_str());
  if (!errPath.empty()) unlink(errPath.c_str());
}

Spawned::Spawned(Spawned&& other) noexcept
    : pid(std::exchange(other.pid, -1)), outPath(std::move(other.outPath)), errPath(std::move(other.errPath)) {
  // A moved-from string may keep its content, so the paths are cleared: otherwise the destructor
  // of the emptied object would delete the output files of the new owner.
  other.outPath.clear();
  other.errPath.clear();
}

Spawned& Spawned::operator=(Spawned&& other) noexcept {
  // Without this test an assignment to itself would move the program into old below, which would
  // then kill it.
  if (this != &other) {
    Spawned old(std::move(*this));  // ends what this held
    pid = std::exchange(other.pid, -1);
    outPath = std::exchange(other.outPath, "");
    errPath = std::exchange(other.errPath, "");
  }
  return *this;
}

// Hands the process to the caller, who must now end and reap it. The output files stay with this
// object and are still deleted by its destructor.
pid_t Spawned::release() { return std::exchange(pid, -1); }

// Starts a program without waiting for it; a failure shows as pid -1. Output goes to files, not
// pipes, so a program that prints a lot never blocks on a reader that comes only after it has
// ended.
Spawned spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  static int counter = 0;
  Spawned child;
  // The process id keeps test programs that run side by side apart, and the counter does so for
  // the programs started by one of them.
  std::string base = "/tmp/launcher-test-out-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  child.outPath = base + ".out";
  child.errPath = base + ".err";
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = mergedEnvironment(env);
  std::vector<char*> argp = pointers(args), envp = pointers(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group with the child's own pid as its number. That is why kill(-pid, ...)
  // elsewhere reaches the child along with whatever it started in that group.
  posix_spawnattr_setpgroup(&attr, 0);
  if (posix_spawnp(&child.pid, argp[0], &actions, &attr, argp.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return child;
}

// Gives the exit status, or -1 when the program was never started, was reaped earlier or had to be
// killed at the timeout. In each case pid is no longer positive afterwards, so a second call
// returns at once.
int waitProgram(Spawned& child, double timeoutSeconds) {
  if (child.pid <= 0) return -1;
  int status = -1;
  if (waitUntil([&] { return programEnded(child, &status); }, timeoutSeconds)) return status;
  // The negative number addresses the whole group. The second kill reaches the child even if it
  // has moved to another group, and since SIGKILL cannot be ignored, the wait below has an end to
  // wait for.
  kill(-child.pid, SIGKILL);
  kill(child.pid, SIGKILL);
  int raw = 0;
  waitpid(child.pid, &raw, 0);
  child.pid = -1;
  return -1;
}

// Looks without blocking and reaps the program the first time it is found ended. Later calls
// return true but leave *status alone, so the caller has to keep the value from the first. Only
// the program itself is tracked: others in its group may still run.
bool programEnded(Spawned& child, int* status) {
  if (child.pid <= 0) return true;
  int raw = 0;
  if (waitpid(child.pid, &raw, WNOHANG) != child.pid) return false;
  child.pid = -1;
  if (status) *status = decodeStatus(raw);
  return true;
}

// Compares the text of the path with the kernel's table, so the path must be absolute, free of
// symbolic links and without a slash at its end.
bool isMountPoint(const std::string& path) {
  // The fifth field, with blanks and backslashes written as octal escapes.
  std::istringstream table(readFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string field, where;
    for (int i = 0; i < 5 && fields >> field; ++i) where = field;
    std::string unescaped;
    for (size_t i = 0; i < where.size(); ++i) {
      if (where[i] == '\\' && i + 3 < where.size()) {
        // The three digits after a backslash are octal: "/tmp/a\040b" has 040, which is 32, a
        // blank, and becomes "/tmp/a b".
        unescaped += static_cast<char>(std::stoi(where.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        unescaped += where[i];
      }
    }
    if (unescaped == path) return true;
  }
  return false;
}

// Starts a helper program that mounts a file system on the folder, and returns once the mount is
// visible or the helper has ended. The two sides talk through files in gateDir, whose paths are
// given on the command line. Where no mount could be made, mounted stays false and the object is
// still fit to be destroyed.
StuckPlace::StuckPlace(const std::string& where, Blocks what, const std::string& backing) : mountPoint(where) {
  makeDirs(mountPoint);
  // The value of Blocks is used as an index here, so the order of these names must match the order
  // of the enum. EverythingOnceHung is passed in the branch below with arguments of its own.
  constexpr const char* kModes[] = {"listing", "reading", "denied", "failing"};
  if (what == Blocks::EverythingOnceHung)
    server = spawnProgram({LAUNCHER_STUCK_PLACE, mountPoint, gateDir / "released", "root", backing, gateDir / "hang"});
  else
    server = spawnProgram({LAUNCHER_STUCK_PLACE, mountPoint, gateDir / "released", kModes[static_cast<int>(what)]});
  // The wait also ends when the helper does, so the mount is looked up once more to tell success
  // from an early exit.
  mounted = server.pid > 0 &&
            waitUntil([&] { return isMountPoint(mountPoint) || programEnded(server, nullptr); }, 30) &&
            isMountPoint(mountPoint);
}

void StuckPlace::hang() const { writeFile(gateDir / "hang", ""); }
void StuckPlace::release() const { writeFile(gateDir / "released", ""); }

StuckPlace::~StuckPlace() {
  // The order matters: processes blocked in the folder keep it busy until the file system answers,
  // so it is let go before the unmount is tried. EINVAL means that nothing is mounted there any
  // more and counts as done. If it stays busy for 10 seconds, the mount is detached and disappears
  // once its last user lets go.
  release();
  // A plain unmount works once nothing has the folder open any more: the
  // processes that were blocked in it go on, or end, as soon as it answers.
  if (mounted && !waitUntil([&] { return umount2(mountPoint.c_str(), 0) == 0 || errno == EINVAL; }, 10))
    umount2(mountPoint.c_str(), MNT_DETACH);
  waitProgram(server, 10);  // the unmount ends it
}

// Builds the changes for spawnProgram. A sanitized launcher refuses to start when another library
// is loaded ahead of the sanitizer's runtime, which a preload causes, so that check is switched
// off. The option goes after the ones already set and so keeps them.
std::vector<std::string> preloading(const std::string& library) {
  std::vector<std::string> env = {"LD_PRELOAD=" + library};
  if (LAUNCHER_SANITIZED) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
  }
  return env;
}

RunResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     double timeoutSeconds) {
  Spawned child = spawnProgram(argv, env);
  RunResult result;
  result.status = waitProgram(child, timeoutSeconds);
  // A program that could not be started also gives -1 and so counts as timed out. The error text
  // is the place to look when telling cases apart.
  result.timedOut = result.status == -1;
  result.out = child.out();
  result.err = child.err();
  return result;
}

bool waitForSignalHandler(pid_t pid, int signal, double timeoutSeconds) {
  // Signals count from 1 and mask bits from 0: SIGTERM, 15, is bit 14, or 0x4000 in the
  // hexadecimal SigCgt field.
  const uint64_t bit = uint64_t{1} << (signal - 1);
  bool handled = false;
  waitUntil([&] {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:");
    if (at == std::string::npos || !running(pid)) return true;  // gone, or a zombie
    handled = (std::stoull(status.substr(at + 7), nullptr, 16) & bit) != 0;
    return handled;
  }, timeoutSeconds);
  return handled;
}

RunResult runAndStopLauncher(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             int signal) {
  Spawned launcher = spawnProgram(argv, env);
  RunResult result;
  // A signal sent before the handler is installed would kill the launcher by its default action,
  // and the test would never see the orderly end. A launcher that installs none within the time is
  // killed in the other branch.
  if (waitForSignalHandler(launcher.pid, signal, 60)) {
    kill(launcher.pid, signal);
    result.status = waitProgram(launcher, 60);
  } else {
    waitProgram(launcher, 0);
  }
  result.timedOut = result.status == -1;
  result.out = launcher.out();
  result.err = launcher.err();
  return result;
}

// Leaves display empty unless a client was able to connect, so an empty display is the sign that
// the server cannot be used.
Xvfb::Xvfb(const char* screen, const std::vector<std::string>& options) {
  // -displayfd lets the server pick a free display and tell us its number.
  int fds[2];
  // A plain pipe is needed: its write end has to survive the exec, because the server gets that
  // descriptor's number on its command line.
  if (pipe(fds) != 0) return;
  std::string fd = std::to_string(fds[1]);
  // -noreset: by default the server resets when its last client leaves, and a
  // client that connects during the reset (the launcher, right after the probe
  // below, on a loaded machine) is refused.
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argp = pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argp.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With this copy closed the server holds the only write end, so the read below reports an end of
  // file if the server dies before it has sent a number. Otherwise it would block for good.
  close(fds[1]);
  std::string number;
  char c;
  while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return;
  // Hand the display out only once a client can connect: a launcher that
  // cannot (seen once in a loaded full run) fails at SDL_Init.
  if (waitUntil([&] { return runProgram({"xdotool", "getdisplaygeometry"}, {"DISPLAY=:" + number}, 10).status == 0; },
                30))
    display = ":" + number;
}

Xvfb::~Xvfb() { stop(); }

// Returns true only for the call that ended the server, so the destructor can call it again. There
// is no time limit on the wait: the signal has to be one that ends the server.
bool Xvfb::stop(int signal) {
  if (pid <= 0) return false;
  kill(pid, signal);
  int raw;
  waitpid(pid, &raw, 0);
  pid = -1;
  return true;
}

int xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, {"DISPLAY=" + display}, 20).status;
}

std::string waitForWindow(const std::string& display, const std::string& name, double timeoutSeconds,
                          const char* field) {
  std::string window;
  waitUntil([&] {
    RunResult r = runProgram({"xdotool", "search", "--onlyvisible", field, name}, {"DISPLAY=" + display}, 10);
    // Several windows may match, one per line, and the first is taken. If none shows up in time
    // the result is empty.
    if (r.status == 0 && !r.out.empty()) window = r.out.substr(0, r.out.find('\n'));
    return !window.empty();
  }, timeoutSeconds);
  return window;
}

bool LauncherOnDisplay::start(const std::string& root) {
  return start({LAUNCHER_EXE, root}, {"SDL_VIDEO_DRIVER=x11"});
}

bool LauncherOnDisplay::start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (x.display.empty()) return false;
  std::vector<std::string> withDisplay = env;
  // Added last, so it overrides any DISPLAY in the given list.
  withDisplay.push_back("DISPLAY=" + x.display);
  child = spawnProgram(argv, withDisplay);
  if (child.pid <= 0) return false;
  window = waitForWindow(x.display, "Varkona Zelthar", 90);
  // Keys sent later go to the window that has the focus, so a start only counts once the focus is
  // there.
  return !window.empty() && xdotool(x.display, {"windowfocus", "--sync", window}) == 0;
}

bool pressKeys(const std::string& display, const std::vector<std::string>& names, int delayMs) {
  std::vector<std::string> args = {"key", "--delay", std::to_string(delayMs)};
  args.insert(args.end(), names.begin(), names.end());
  return xdotool(display, args) == 0;
}

bool LauncherOnDisplay::keys(const std::vector<std::string>& names, int delayMs) {
  return pressKeys(x.display, names, delayMs);
}

bool LauncherOnDisplay::footerShows(const std::string& status, double seconds) {
  // The footer as the launcher paints it, from a state holding only the
  // status: its lines are the status colour, and nothing else there is.
  constexpr int kLeft = 152, kTop = 362, kRight = 408, kBottom = 400;  // left of the keyboard's hint
  // Reduces a picture to one yes or no per pixel of the footer area, 256 x 38 = 9728 in all.
  // Comparing two such masks ignores the background but catches both missing and extra text
  // pixels.
  auto linesOf = [&](const Pixels& pixels) {
    std::vector<bool> mask;
    for (int py = kTop; py < kBottom; ++py)
      for (int px = kLeft; px < kRight; ++px) mask.push_back(pixels.rgb(px, py) == kAccent);
    return mask;
  };
  std::vector<bool> want;
  {
    // The braces end the reference window, and SDL with it, before the long wait for the
    // launcher's own window begins.
    SdlWindow reference;
    LauncherState state;
    reference.attach(state);
    state.status = status;
    state.gamepadPrompts = false;
    paintFrame(state, 0);
    want = linesOf(readLogicalPixels(reference.renderer));
  }
  return waitUntil([&] {
    const Pixels shown = windowLogicalPixels(x.display, window);
    // The width is tested first because a capture that failed has no pixels for linesOf to read.
    return shown.w == 640 && linesOf(shown) == want;
  }, seconds);
}

bool LauncherOnDisplay::ended(double seconds, int* status) {
  return waitUntil([&] { return programEnded(child, status); }, seconds);
}

bool westonInstalled() { return runProgram({"sh", "-c", "command -v weston weston-screenshooter"}, {}, 10).status == 0; }

Weston::Weston(const std::string& xDisplay) {
  // The folder for Wayland sockets must be private to its user. As with every early return below,
  // leaving here keeps socket empty, which marks the server as not usable.
  if (runtime.path.empty() || chmod(runtime.path.c_str(), 0700) != 0) return;
  // WAYLAND_DEBUG makes the server print each protocol message, and the wait below looks for the
  // desktop's message in that log. Removing WAYLAND_DISPLAY, and DISPLAY when headless, keeps the
  // server off the desktop the tests run on.
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path, "WAYLAND_DEBUG=server", "-WAYLAND_DISPLAY",
                                        xDisplay.empty() ? "-DISPLAY" : "DISPLAY=" + xDisplay};
  // Pixman draws what screenshots read (headless draws nothing by default);
  // --debug lets weston-screenshooter in; no idle blanking, no weston.ini of
  // the machine's.
  server = spawnProgram({"weston", xDisplay.empty() ? "--backend=headless-backend.so" : "--backend=x11-backend.so",
                         "--use-pixman", "--width=1280", "--height=800", "--socket=weston", "--idle-time=0",
                         "--no-config", "--debug"},
                        env);
  // Ready once its shell has drawn the desktop.
  if (server.pid <= 0 ||
      !waitUntil([&] { return protocolLog().find(".desktop_ready()") != std::string::npos || !running(server.pid); },
                 60) ||
      !running(server.pid))
    return;
  if (!xDisplay.empty()) {
    window = waitForWindow(xDisplay, "weston", 30, "--class");  // its title is not one xdotool reads
    if (window.empty() || xdotool(xDisplay, {"windowfocus", "--sync", window}) != 0) return;
    // weston's pointer into the output's top-left corner, over its panel,
    // where a window opened later does not find it: a pointer over a row
    // would select the row, as a player's mouse does.
    if (xdotool(xDisplay, {"mousemove", "--window", window, "0", "0"}) != 0) return;
  }
  socket = "weston";
}

bool Weston::stop(int signal) {
  if (server.pid <= 0) return false;
  // Kept because waitProgram sets the pid to -1, and the group's number is still needed after it.
  // Only the server gets the given signal, so it can shut down in order before the rest of its
  // group is killed.
  const pid_t group = server.pid;
  kill(server.pid, signal);
  waitProgram(server, 30);
  kill(-group, SIGKILL);  // its shell and the clients it started
  return true;
}

std::vector<std::string> Weston::clientEnv() const {
  // SDL's Wayland windows have no framebuffer of their own: the renderer is
  // SDL's choice, as on a desktop, not the suite's software one. libdecor
  // finds no plugin, so draws no title bar, whatever the machine has
  // installed: weston 10 shows a fullscreen window that carries the cairo
  // plugin's decorations 12 pixels up and left of its output.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path, "WAYLAND_DISPLAY=" + socket,
                                  "SDL_VIDEO_DRIVER=wayland", "LIBDECOR_PLUGIN_DIR=" + runtime.path + "/no-plugins",
                                  "-DISPLAY", "-SDL_RENDER_DRIVER", "-SDL_FRAMEBUFFER_ACCELERATION"};
  if (LAUNCHER_SANITIZED) {
    // That renderer is Mesa's llvmpipe, whose JIT registers its unwind
    // tables from inside libgcc's unwinder: ASan's slow unwinding of that
    // allocation deadlocks on the unwinder's own lock, so allocations are
    // unwound by frame pointers here. And what Mesa and libwayland leave
    // allocated cannot be told apart once SDL has unloaded them: leaks are
    // checked in every other run of the launcher, not on Wayland.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":fast_unwind_on_malloc=1:detect_leaks=0");
  }
  return env;
}

std::array<int, 3> Screenshot::at(int x, int y) const {
  // Colours are packed as 0xRRGGBB, so 0x102030 gives {16, 32, 48}. The position must lie inside
  // the picture, since nothing tests it here.
  const uint32_t p = rgb[static_cast<size_t>(y * w + x)];
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

int Screenshot::count(const std::array<int, 3>& colour) const {
  // Each part must be from 0 to 255, or it would spill into its neighbour. Only exact matches are
  // counted.
  const auto wanted = static_cast<uint32_t>(colour[0] << 16 | colour[1] << 8 | colour[2]);
  return static_cast<int>(std::count(rgb.begin(), rgb.end(), wanted));
}

Screenshot screenshot(const Weston& weston) {
  // Returned as it is, with no pixels, when the tool fails or leaves no readable picture. The
  // folder is this call's own, so any picture found in it is the new one.
  Screenshot shot;
  TempDir folder;
  std::vector<std::string> env = weston.clientEnv();
  // It writes wayland-screenshot-TIME.png into its current folder.
  if (runProgram({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", folder.path}, env, 30).status != 0)
    return shot;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    SDL_Surface* loaded = loadPng(entry.path().c_str());
    SDL_Surface* picture = loaded ? SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_XRGB8888) : nullptr;
    if (loaded) SDL_DestroySurface(loaded);
    if (!picture) continue;
    shot.w = picture->w;
    shot.h = picture->h;
    for (int y = 0; y < picture->h; ++y) {
      // Rows are found by the pitch, in bytes, because a surface may pad its rows beyond four
      // bytes a pixel.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(picture->pixels) + y * picture->pitch);
      // The top byte carries no colour and may hold anything, so it is cleared to let count
      // compare whole values.
      for (int x = 0; x < picture->w; ++x) shot.rgb.push_back(row[x] & 0xFFFFFFu);
    }
    SDL_DestroySurface(picture);
  }
  return shot;
}

// A piece of shell for a build script's body, relying on the $root that buildScript sets. It holds
// the script until openGate makes the file, or for at least 1200 * 0.05 = 60 seconds, so a failed
// test leaves no script waiting forever.
const std::string kWaitForGate =
    "n=0; while [ ! -e \"$root/gate\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n";

// Sets up a disc and a build that runs until it is stopped, and returns the settings text with
// that disc in it. The text is not written to the root here.
std::string prepareEndlessBuild(const ScriptRoot& root) {
  const std::string disc = root / "disc.iso";
  chooseDisc(root.path, disc);
  // exec puts sleep in place of the shell under the same process id, so build.pid names the
  // process that really runs.
  root.buildScript("echo $$ > \"$root/build.pid\"\nexec sleep 300\n");
  // The pair that was there stays first.
  return freshSettingsFile(720).insert(2, "  \"game_source\": \"" + disc + "\",\n");
}

// The body finds the root's path in $root. The path stands between single quotes, so blanks and
// dollar signs are harmless but a single quote in it would end the text early.
void ScriptRoot::buildScript(const std::string& body, const std::string& name) const {
  writeFile(*this / name, "#!/bin/sh\nroot='" + path + "'\n" + body, true);
}

void ScriptRoot::updateScript(const std::string& body) const {
  // The root as a bytes literal, whatever bytes its path holds.
  std::string literal = "b'";
  // The bytes are taken as unsigned: a negative char would print as eight digits and overrun the
  // two-digit form. "/t" becomes \x2f\x74.
  for (unsigned char c : path) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    literal += hex;
  }
  writeFile(*this / "tools/update.py", "import os, subprocess, sys, time\nroot = " + literal + "'.decode()\n" + body);
}

void ScriptRoot::openGate() const { writeFile(*this / "gate", ""); }

bool ScriptRoot::waitForFile(const std::string& relative, double timeoutSeconds) const {
  return waitUntil([&] { return fileExists(*this / relative); }, timeoutSeconds);
}

TaskTest::TaskTest() {
  state.rootDir = root.path;
  // Points into the test's root, so what the launcher learns about the system comes from the test
  // and not from the machine.
  state.osReleasePath = root / "os-release";
  state.helperProgram = programBeside(kHelperProgram);  // as start-up finds it
}

void TaskTest::TearDown() {
  EXPECT_EQ(state.buildProcess, nullptr) << "the test left a build running";
  EXPECT_EQ(state.updateProcess, nullptr) << "the test left an update running";
  // Comes after the checks, which would otherwise pass for any test, and still keeps a failing
  // test's tasks from running on into the next one.
  stopTasks(state);
}

// Polls until the build reports its outcome. It also stops when there is no build process left, so
// a build that never started gives an empty result at once and not after the whole timeout.
std::optional<BuildOutcome> TaskTest::runBuildToEnd(double timeoutSeconds) {
  std::optional<BuildOutcome> ended;
  waitUntil([&] {
    ended = pollBuild(state, SDL_GetTicks());
    return ended || !state.buildProcess;
  }, timeoutSeconds);
  return ended;
}

bool TaskTest::catchUpLog(double timeoutSeconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The moment of the call on the monotonic clock, in nanoseconds: 2 s and 5 ns make 2000000005.
  // Waiting for lookNs to reach it rules out a look taken before the call, which could lack what
  // the test has just caused.
  const uint64_t since = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  return waitUntil([&] {
    pollBuildLog(state);
    return state.buildLog.lookNs >= since;
  }, timeoutSeconds);
}

SDL_Process* startSleeper() {
  const char* args[] = {"sleep", "60", nullptr};
  return SDL_CreateProcess(args, false);
}

// Takes the pointer by reference and clears it, so null and repeated calls do nothing. The kill
// and the blocking wait come first because destroying the handle neither stops the process nor
// waits for it.
void reapChild(SDL_Process*& process) {
  if (!process) return;
  SDL_KillProcess(process, true);
  SDL_WaitProcess(process, true, nullptr);
  SDL_DestroyProcess(process);
  process = nullptr;
}

ScopedEnv::ScopedEnv(const char* variable, const char* value) : name(variable) {
  if (const char* current = SDL_getenv_unsafe(variable)) {
    // Noted apart from the text, since a variable that is set but empty has to come back as empty
    // and not as unset. The text is copied because the change below may free the old one.
    hadOld = true;
    old = current;
  }
  if (value) SDL_setenv_unsafe(variable, value, 1);
  else SDL_unsetenv_unsafe(variable);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld) SDL_setenv_unsafe(name.c_str(), old.c_str(), 1);
  else SDL_unsetenv_unsafe(name.c_str());
}

SdlWindow::SdlWindow() {
  // Must be set before the renderer is created, which is when SDL reads it.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
  SDL_CreateWindowAndRenderer("Varkona Zelthar", 1280, 800, 0, &window, &renderer);
  if (renderer) {
    // The window is 1280 x 800, so each of the 640 x 400 logical pixels covers exactly 2 x 2 real
    // ones and no colours are mixed.
    SDL_SetRenderLogicalPresentation(renderer, 640, 400, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
    SDL_SetRenderVSync(renderer, 0);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  }
}

SdlWindow::~SdlWindow() {
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}

// The state only borrows the two pointers, so this object has to outlive any painting with it.
void SdlWindow::attach(LauncherState& state) const {
  state.window = window;
  state.renderer = renderer;
}

Rgb Pixels::rgb(int x, int y) const {
  // Pixels are 0xRRGGBBAA: 0xFF8000FF gives {255, 128, 0} and the alpha is dropped.
  uint32_t p = at(x, y);
  return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF)};
}

bool Pixels::any(SDL_FRect region, Rgb colour, int tolerance) const {
  // The edges are cut to whole pixels and the right and bottom ones are excluded: {10.5, 0, 4, 1}
  // covers x from 10 to 13 in row 0.
  for (int y = static_cast<int>(region.y); y < static_cast<int>(region.y + region.h); ++y)
    for (int x = static_cast<int>(region.x); x < static_cast<int>(region.x + region.w); ++x)
      if (near(rgb(x, y), colour, tolerance)) return true;
  return false;
}

// Takes one real pixel, the top left, for each logical one. If the picture cannot be read the
// result has a width of 0, which callers can test.
Pixels readLogicalPixels(SDL_Renderer* renderer) {
  Pixels pixels;
  SDL_Surface* raw = SDL_RenderReadPixels(renderer, nullptr);
  if (!raw) return pixels;
  SDL_Surface* surface = SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGBA8888);
  SDL_DestroySurface(raw);
  if (!surface) return pixels;
  pixels.w = 640;
  pixels.h = 400;
  pixels.rgba.resize(640 * 400);
  int scale = surface->w / 640 > 0 ? surface->w / 640 : 1;
  // The bars around a centred picture are skipped: 1400 x 900 has scale 2 and offsets (1400 -
  // 1280) / 2 = 60 and (900 - 800) / 2 = 50.
  int offsetX = (surface->w - 640 * scale) / 2, offsetY = (surface->h - 400 * scale) / 2;
  for (int y = 0; y < 400; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                        (offsetY + y * scale) * surface->pitch);
    for (int x = 0; x < 640; ++x) pixels.rgba[static_cast<size_t>(y * 640 + x)] = row[offsetX + x * scale];
  }
  SDL_DestroySurface(surface);
  return pixels;
}

namespace {

// Which logical pixels SDL's debug font sets for a text at that place and
// scale on a cleared target.
Pixels fontGlyphs(SDL_Renderer* renderer, const ShownText& t) {
  // A clip left over from painting would cut the text off. This draws over whatever the target
  // holds, so the screen to compare with must have been read before.
  SDL_SetRenderClipRect(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
  SDL_SetRenderScale(renderer, t.scale, t.scale);
  // The render scale multiplies positions as well as sizes, so they are divided first: x = 20 at
  // scale 2 is passed as 10.
  SDL_RenderDebugText(renderer, t.x / t.scale, t.y / t.scale, t.text.c_str());
  SDL_SetRenderScale(renderer, 1, 1);
  return readLogicalPixels(renderer);
}

}  // namespace

// Compares in both directions: each glyph pixel must have the text's colour and no other pixel
// nearby may have it. An empty result means a match, and glyphPixels tells the caller whether
// there was anything to match at all.
std::string textDiffers(SDL_Renderer* renderer, const Pixels& screen, const ShownText& t, int& glyphPixels) {
  const Pixels font = fontGlyphs(renderer, t);
  // One cell per character, a character being a byte that does not continue one.
  float cells = 0;
  // The two bytes of an accented letter such as C3 A9 count once, because A9 has the top bits 10
  // that mark a continuing byte.
  for (unsigned char c : t.text) cells += (c & 0xC0) != 0x80;
  const float cell = 8 * t.scale;
  const float margin = t.margin < 0 ? cell : t.margin;
  // The area reaches one cell beyond the text on either side, to catch stray pixels, and is kept
  // on the screen: three characters at x = 8 and scale 1 give 0 to 40. The visible limits cut it
  // further where the text is only partly shown.
  const int left = std::max(static_cast<int>(t.x - cell), 0);
  const int top = std::max(static_cast<int>(std::max(t.y - margin, t.visibleTop)), 0);
  const int right = std::min(static_cast<int>(t.x + cell * (cells + 1)), screen.w);
  const int bottom = std::min(static_cast<int>(std::min(t.y + cell + margin, t.visibleBottom)), screen.h);
  std::string wrong;
  int mismatches = 0;
  glyphPixels = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const bool set = font.rgb(x, y)[0] > 127;
      glyphPixels += set;
      // Equal means right: a glyph pixel in the text's colour, or a blank one in another. Only the
      // first four mismatches are named, so that the message stays short.
      if (set == near(screen.rgb(x, y), t.colour, 1)) continue;
      if (++mismatches <= 4)
        wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")" + (set ? " not drawn" : " stray");
    }
  }
  if (mismatches > 4) wrong += " and " + std::to_string(mismatches - 4) + " more";
  return wrong;
}

// Whole-number blending, rounded down: 100 over 50 at alpha 128 is (12800 + 6350) / 255 = 75.
// Alpha 255 gives the upper colour and 0 the lower one.
Rgb blend(Rgb over, int alpha, Rgb base) {
  Rgb out{};
  for (size_t i = 0; i < 3; ++i) out[i] = (over[i] * alpha + base[i] * (255 - alpha)) / 255;
  return out;
}

// The tolerance holds for each channel by itself, not for their sum, and 0 asks for equal colours.
bool near(Rgb a, Rgb b, int tolerance) {
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

InProcessLauncher::InProcessLauncher(const std::string& root) {
  std::string program = "launcher", rootArg = root;
  char* argv[] = {program.data(), rootArg.data(), nullptr};
  startStatus = startUp(launcher, 2, argv);
  // With vertical sync off, frames do not wait for a screen. A launcher that did not get as far as
  // its loop counts as down already, so the destructor does not shut it down.
  if (startStatus == kKeepRunning) setVSync(launcher.state, launcher.loop, false);
  else down = true;
}

InProcessLauncher::~InProcessLauncher() {
  if (!down) shutDown();
  reapChild(launcher.state.buildProcess);
  reapChild(launcher.state.updateProcess);
  // The children that shutdown killed but did not see end (it waits for
  // none), the search's, the disc checks' and those a file system held: the launcher's own
  // parent reaps them once it has ended; here that is this process, and the
  // test has let the file system answer by now.
  for (std::vector<LeftBehind>* list :
       {&launcher.state.nearbyLeftBehind, &launcher.state.leftBehind, &launcher.state.discChecksLeftBehind}) {
    // The wait ends on anything but 0: the child's id when it is reaped now, or -1 when it had
    // been reaped before. Otherwise zombies would pile up in the test process and appear in
    // children().
    for (const LeftBehind& child : *list)
      waitUntil([pid = child.pid] { return waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) != 0; }, 30);
    list->clear();
  }
}

bool InProcessLauncher::frame() { return runFrame(launcher.state, launcher.loop); }

// Works on a copy and fills in the launcher's window, as a real event would carry it. SDL copies
// the event but not what its pointers lead to, such as a dropped path, so that must live until a
// call of frame() has read it.
void InProcessLauncher::push(SDL_Event event) {
  SDL_WindowID id = SDL_GetWindowID(launcher.state.window);
  switch (event.type) {
    case SDL_EVENT_KEY_DOWN: case SDL_EVENT_KEY_UP: event.key.windowID = id; break;
    case SDL_EVENT_MOUSE_MOTION: event.motion.windowID = id; break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: case SDL_EVENT_MOUSE_BUTTON_UP: event.button.windowID = id; break;
    case SDL_EVENT_MOUSE_WHEEL: event.wheel.windowID = id; break;
    case SDL_EVENT_DROP_FILE: event.drop.windowID = id; break;
    default: event.window.windowID = id; break;
  }
  SDL_PushEvent(&event);
}

void InProcessLauncher::key(SDL_Keycode keycode, SDL_Keymod mod) {
  SDL_Event event{};
  event.type = SDL_EVENT_KEY_DOWN;
  event.key.key = keycode;
  event.key.mod = mod;
  event.key.down = true;
  push(event);
}

void InProcessLauncher::mouseMove(float x, float y) {
  SDL_Event event{};
  event.type = SDL_EVENT_MOUSE_MOTION;
  event.motion.x = x;
  event.motion.y = y;
  push(event);
}

// Sends only the press; a release has to be pushed separately. Positions are in window units, so
// the point (100, 50) of the 640 x 400 screen is (200, 100) here.
void InProcessLauncher::click(float x, float y, Uint8 button) {
  SDL_Event event{};
  event.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  event.button.button = button;
  event.button.down = true;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  push(event);
}

int32_t InProcessLauncher::shutDown() {
  // Set first, so that the destructor does not shut the launcher down a second time.
  down = true;
  return ::shutDown(launcher);
}

StandInZenity::StandInZenity()
    : bin(dir / "bin"),
      path("PATH", (dir / "bin:" + std::string(SDL_getenv_unsafe("PATH"))).c_str()),
      driver(SDL_HINT_FILE_DIALOG_DRIVER, "zenity") {
  // The script is steered by files beside it, so a test can change its behaviour while it runs. A
  // version query is answered before anything is recorded and so counts neither in pids nor in
  // starts. The arguments are written to a temporary file and renamed, so a reader never sees half
  // of them. A held dialog goes on by itself after 1200 rounds of 0.05 seconds.
  writeFile(bin + "/zenity",
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "if [ \"$1\" = \"--version\" ]; then\n"
            "  if [ -f \"$here/mute\" ]; then exec sleep 30; fi\n"
            "  echo 3.44.0; exit 0\n"
            "fi\n"
            "if [ -f \"$here/stubborn\" ]; then trap '' TERM; fi\n"
            "echo $$ >> \"$here/pids\"\n"
            "echo started >> \"$here/starts\"\n"
            "n=0\n"
            "while [ -f \"$here/hold\" ] && [ ! -f \"$here/release\" ] && [ $n -lt 1200 ]; do\n"
            "  sleep 0.05; n=$((n + 1))\n"
            "done\n"
            "printf '%s\\n' \"$@\" > \"$here/args.tmp\" && mv \"$here/args.tmp\" \"$here/args\"\n"
            "if [ -f \"$here/cancel\" ]; then exit 1; fi\n"
            "cat \"$here/answer\"\n",
            true);
}

StandInZenity::~StandInZenity() { release(); }

// The file stays, so the same answer serves later dialogs until it is replaced. A cancel file
// beside it wins, because the script looks for that first.
void StandInZenity::answer(const std::string& chosen) const { writeFile(bin + "/answer", chosen + "\n"); }
void StandInZenity::cancel() const { writeFile(bin + "/cancel", ""); }
void StandInZenity::hold() const { writeFile(bin + "/hold", ""); }
void StandInZenity::release() const { writeFile(bin + "/release", ""); }
void StandInZenity::silenceVersion() const { writeFile(bin + "/mute", ""); }
void StandInZenity::ignoreSigterm() const { writeFile(bin + "/stubborn", ""); }
std::vector<pid_t> StandInZenity::pids() const { return readPids(bin + "/pids"); }
int StandInZenity::starts() const {
  // Each start appends the 8 bytes of "started" and its line end, so 24 bytes mean 3 starts. A
  // missing file gives 0.
  return static_cast<int>(readFile(bin + "/starts").size() / std::string("started\n").size());
}
std::string StandInZenity::args() const { return readFile(bin + "/args"); }

// The same set-up for a launcher run as a child process; this object's own members apply it to the
// test process.
std::vector<std::string> StandInZenity::env() const {
  return {"PATH=" + bin + ":" + SDL_getenv_unsafe("PATH"), "SDL_FILE_DIALOG_DRIVER=zenity"};
}

StandInUrlOpener::StandInUrlOpener()
    : bin(dir / "bin"), path("PATH", (dir / "bin:" + std::string(SDL_getenv_unsafe("PATH"))).c_str()) {
  writeFile(bin + "/xdg-open",
            "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/url.tmp\"\n"
            "mv \"$(dirname \"$0\")/url.tmp\" \"$(dirname \"$0\")/url\"\n",
            true);
}

std::string StandInUrlOpener::opened(double seconds) const {
  // The script renames the finished file into place, so once it exists it is complete. It is never
  // removed here, so a later call returns at once with the latest address.
  waitUntil([&] { return fileExists(bin + "/url"); }, seconds);
  return readFile(bin + "/url");
}

FifoGuard::FifoGuard(const std::string& fifo, double seconds) : path(fifo) {
  // Without the FIFO no thread is started, and the destructor has nothing to join.
  if (mkfifo(path.c_str(), 0644) != 0) return;
  thread = std::thread([this, seconds] {
    std::unique_lock<std::mutex> lock(mutex);
    // Once the time is up, again and again: blocked code may try once more.
    for (double wait = seconds; !wake.wait_for(lock, std::chrono::duration<double>(wait), [this] { return done; });
         wait = 0.05) {
      // Tells the test that the time ran out and the guard had to step in.
      released = true;
      // A writer waiting for a reader: be that reader for a moment, so what
      // it writes goes somewhere and it never gets SIGPIPE.
      const int readEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // A reader waiting for a writer: a writer that closes at once, an end of file.
      const int writeEnd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      // The open above cannot fail for want of a reader, since this thread's own read end is one.
      if (writeEnd >= 0) close(writeEnd);
      char buffer[4096];
      // Drains the FIFO for about 20 * 10 ms. A single read would not do: a writer that has just
      // been let through needs a moment before its bytes arrive.
      for (int i = 0; readEnd >= 0 && i < 20; ++i) {
        while (read(readEnd, buffer, sizeof buffer) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (readEnd >= 0) close(readEnd);
    }
  });
}

FifoGuard::~FifoGuard() {
  {
    // The flag is set under the lock so that the thread cannot miss the wake-up between testing it
    // and going to sleep. The inner block ends before the join, because the thread needs the lock
    // to finish.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  wake.notify_all();
  if (thread.joinable()) thread.join();
}

// An id of 0 means that nothing was attached; joystick then stays null, which is what callers
// test.
VirtualPad::VirtualPad(PadMake make) : id(attachVirtualGamepad(make.vendor, make.product)) {
  if (id) joystick = SDL_OpenJoystick(id);
}

VirtualPad::VirtualPad(VirtualPad&& other) noexcept
    : id(std::exchange(other.id, 0)), joystick(std::exchange(other.joystick, nullptr)) {}

VirtualPad& VirtualPad::operator=(VirtualPad&& other) noexcept {
  if (this != &other) {
    unplug();
    id = std::exchange(other.id, 0);
    joystick = std::exchange(other.joystick, nullptr);
  }
  return *this;
}

void VirtualPad::button(SDL_GamepadButton which, bool down) const {
  // SDL applies the new value, and makes an event of it, when it next updates its joysticks, so
  // nothing is seen before the next frame.
  SDL_SetJoystickVirtualButton(joystick, which, down);
}

void VirtualPad::axis(SDL_GamepadAxis which, Sint16 value) const {
  SDL_SetJoystickVirtualAxis(joystick, which, value);
}

void VirtualPad::unplug() {
  SDL_Joystick* open = std::exchange(joystick, nullptr);
  const SDL_JoystickID attached = std::exchange(id, 0);
  // Once SDL has been shut down it has freed its joysticks, and closing one again would touch
  // freed memory. The members were cleared above either way, so a second call finds nothing to do.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  if (open) SDL_CloseJoystick(open);
  if (attached) SDL_DetachVirtualJoystick(attached);
}

PreloadedPad::PreloadedPad(const std::string& folder) : fifo(folder + "/pad"), node(folder + "/event0") {
  // An empty fifo marks the failure, and connect then returns false at once.
  if (mkfifo(fifo.c_str(), 0600) != 0 || mkfifo(node.c_str(), 0600) != 0) fifo.clear();
}

PreloadedPad::~PreloadedPad() {
  if (fd >= 0) close(fd);
}

std::vector<std::string> PreloadedPad::env() const {
  std::vector<std::string> env = preloading(LAUNCHER_TEST_PAD_LIBRARY);
  env.insert(env.end(), {"LAUNCHER_TEST_PAD=" + fifo, "LAUNCHER_TEST_PAD_NODE=" + node});
  return env;
}

// A FIFO cannot be opened for writing without blocking until someone reads it, so success shows
// that the preloaded library in the launcher has opened its end.
bool PreloadedPad::connect(double seconds) {
  return !fifo.empty() &&
         waitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, seconds);
}

bool PreloadedPad::press(const char* button) const {
  const std::string line = std::string(button) + "\n";
  return fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Runs `body` in a forked child with a private mount namespace and returns what
// it reports; "unavailable: ..." when the namespace cannot be had here.
std::string inPrivateMounts(const std::function<std::string()>& body) {
  // Only the returned text comes back: what the body changes in memory, test failures included,
  // stays in the child. The pipe closes on exec, so programs the body starts do not hold it open.
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string report;
    // The mounts are made private at every level, because on many systems they are shared and a
    // mount made by the body would otherwise show up outside.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      report = std::string("unavailable: ") + std::strerror(errno);
    else
      report = body();
    (void)!write(pipeEnds[1], report.data(), report.size());
    // Leaves without running the exit handlers or flushing the buffers the child inherited, which
    // belong to the test process.
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  // Reads to the end of the file before waiting for the child. In the other order a report larger
  // than the pipe holds would block both sides.
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) report += " (the child died)";
  return report;
}

// Fills a file system to its last byte.
void fillUp(const std::string& filler) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'f');
  // Writes whole blocks and falls back to single bytes once no block fits, so it stops only when
  // not even one byte does. The count limits it to about 400 MB, so the file system must be
  // smaller than that to end up full.
  for (int i = 0; i < 100000; ++i)
    if (write(fd, block.data(), block.size()) <= 0 && write(fd, "f", 1) <= 0) break;
  close(fd);
}

}  // namespace test
