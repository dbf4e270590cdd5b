// A stand-in for a dead network share or a hung SD card, for the tests and
// the disc search's bench: a FUSE file system holding one Xbox disc image,
// Disc2.iso, whose listing (or, with "reading", whose reading) blocks until
// the file GATE exists. It answers nothing else late and honours no
// interrupt, as a file system whose server waits on a dead link: a process
// blocked in it cannot be stopped until it answers. Two more stand in for
// cards that answer badly: with "denied" opening the image is refused
// (EACCES, a file the player may not read), with "failing" every read past
// its volume descriptor fails (EIO, a scratched disc or a dying card). With
// "root" it is instead the folder BACKING, passed through, that stops
// answering altogether once the file HANG exists (an installation on a share
// that goes away during a build), until GATE exists. It ends when unmounted,
// on SIGTERM, or when the process that started it ends.
//   stuck_place MOUNT_POINT GATE listing|reading|denied|failing
//   stuck_place MOUNT_POINT GATE root BACKING HANG
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr const char* kImage = "/Disc2.iso";
constexpr off_t kDescriptorAt = 0x10000;  // of a game-partition image
constexpr char kMagic[] = "MICROSOFT*XBOX*MEDIA";
constexpr off_t kImageSize = kDescriptorAt + 4096;
constexpr useconds_t kPollUs = 10000;

// Where a failing image's reads stop answering: just past its descriptor.
constexpr off_t kFailsFrom = kDescriptorAt + 2048;

enum class Mode { Listing, Reading, Denied, Failing };
constexpr const char* kModeNames[] = {"listing", "reading", "denied", "failing"};

std::string gate;
Mode imageMode = Mode::Listing;  // of the image mounted without "root"

// Until the gate opens, or the file system is being taken down. libfuse
// cancels its workers as it ends (on SIGTERM, say, while a request waits
// here): a worker cancelled in this wait would leave its request unanswered
// and allocated, so the wait is no place to be cancelled; the request is
// answered and the cancel acted on back in libfuse's loop.
bool waitForGate() {
  int cancelState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
  bool opened = true;
  while (access(gate.c_str(), F_OK) != 0) {
    if (fuse_session_exited(session)) {
      opened = false;
      break;
    }
    usleep(kPollUs);
  }
  pthread_setcancelstate(cancelState, nullptr);
  return opened;
}

int getAttributes(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
  } else if (std::strcmp(path, kImage) == 0) {
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = kImageSize;
  } else {
    return -ENOENT;
  }
  st->st_mtime = time(nullptr);
  return 0;
}

int listFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  if (imageMode == Mode::Listing && !waitForGate()) return -EIO;
  const auto none = static_cast<fuse_fill_dir_flags>(0);
  fill(buffer, ".", nullptr, 0, none);
  fill(buffer, "..", nullptr, 0, none);
  fill(buffer, kImage + 1, nullptr, 0, none);
  return 0;
}

int openFile(const char* path, fuse_file_info* info) {
  if (std::strcmp(path, kImage) != 0) return -ENOENT;
  if (imageMode == Mode::Denied) return -EACCES;
  // Each read reaches readFile as asked, so that a failing one fails for
  // the reader rather than reading as the file's end.
  if (imageMode == Mode::Failing) info->direct_io = 1;
  return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

// Zeros, with the Xbox descriptor where an image of the game partition has it.
int readFile(const char* path, char* buffer, size_t size, off_t at, fuse_file_info*) {
  if (std::strcmp(path, kImage) != 0) return -ENOENT;
  if (imageMode == Mode::Reading && !waitForGate()) return -EIO;
  if (at >= kImageSize) return 0;
  if (imageMode == Mode::Failing && at >= kFailsFrom) return -EIO;
  const off_t end = imageMode == Mode::Failing ? kFailsFrom : kImageSize;
  const size_t n = std::min(size, static_cast<size_t>(end - at));
  std::memset(buffer, 0, n);
  const off_t magicEnd = kDescriptorAt + static_cast<off_t>(sizeof kMagic - 1);
  for (off_t i = std::max(at, kDescriptorAt); i < std::min(at + static_cast<off_t>(n), magicEnd); ++i)
    buffer[i - at] = kMagic[i - kDescriptorAt];
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// root: BACKING passed through, every request held once HANG exists.

std::string backing, hang;

std::string real(const char* path) { return backing + path; }

// Holds the request while the folder is meant not to answer.
bool answers() {
  if (access(hang.c_str(), F_OK) != 0) return true;
  return waitForGate();
}

int result(int r) { return r < 0 ? -errno : r; }

int rootGetattr(const char* path, struct stat* st, fuse_file_info* info) {
  if (!answers()) return -EIO;
  return result(info ? fstat(static_cast<int>(info->fh), st) : lstat(real(path).c_str(), st));
}

int rootReadlink(const char* path, char* buffer, size_t size) {
  if (!answers()) return -EIO;
  const ssize_t n = readlink(real(path).c_str(), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

int rootMkdir(const char* path, mode_t mode) { return answers() ? result(mkdir(real(path).c_str(), mode)) : -EIO; }
int rootUnlink(const char* path) { return answers() ? result(unlink(real(path).c_str())) : -EIO; }
int rootRmdir(const char* path) { return answers() ? result(rmdir(real(path).c_str())) : -EIO; }
int rootChmod(const char* path, mode_t mode, fuse_file_info*) {
  return answers() ? result(chmod(real(path).c_str(), mode)) : -EIO;
}
int rootAccess(const char* path, int mode) { return answers() ? result(access(real(path).c_str(), mode)) : -EIO; }

int rootRename(const char* from, const char* to, unsigned int flags) {
  if (!answers()) return -EIO;
  if (flags) return -EINVAL;
  return result(rename(real(from).c_str(), real(to).c_str()));
}

int rootTruncate(const char* path, off_t size, fuse_file_info* info) {
  if (!answers()) return -EIO;
  return result(info ? ftruncate(static_cast<int>(info->fh), size) : truncate(real(path).c_str(), size));
}

int rootUtimens(const char* path, const timespec times[2], fuse_file_info* info) {
  if (!answers()) return -EIO;
  return result(info ? futimens(static_cast<int>(info->fh), times)
                     : utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int rootOpen(const char* path, fuse_file_info* info) {
  if (!answers()) return -EIO;
  const int fd = open(real(path).c_str(), info->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int rootCreate(const char* path, mode_t mode, fuse_file_info* info) {
  if (!answers()) return -EIO;
  const int fd = open(real(path).c_str(), info->flags, mode);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int rootRead(const char*, char* buffer, size_t size, off_t at, fuse_file_info* info) {
  if (!answers()) return -EIO;
  return static_cast<int>(result(static_cast<int>(pread(static_cast<int>(info->fh), buffer, size, at))));
}

int rootWrite(const char*, const char* buffer, size_t size, off_t at, fuse_file_info* info) {
  if (!answers()) return -EIO;
  return static_cast<int>(result(static_cast<int>(pwrite(static_cast<int>(info->fh), buffer, size, at))));
}

int rootStatfs(const char* path, struct statvfs* st) {
  return answers() ? result(statvfs(real(path).c_str(), st)) : -EIO;
}

int rootFlush(const char*, fuse_file_info*) { return answers() ? 0 : -EIO; }
int rootRelease(const char*, fuse_file_info* info) {
  close(static_cast<int>(info->fh));
  return 0;
}
int rootFsync(const char*, int, fuse_file_info* info) {
  return answers() ? result(fsync(static_cast<int>(info->fh))) : -EIO;
}

int rootOpendir(const char* path, fuse_file_info* info) {
  if (!answers()) return -EIO;
  DIR* folder = opendir(real(path).c_str());
  if (!folder) return -errno;
  info->fh = reinterpret_cast<uint64_t>(folder);
  return 0;
}

int rootReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info, fuse_readdir_flags) {
  if (!answers()) return -EIO;
  DIR* folder = reinterpret_cast<DIR*>(info->fh);
  rewinddir(folder);
  while (const dirent* entry = readdir(folder)) fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int rootReleasedir(const char*, fuse_file_info* info) {
  closedir(reinterpret_cast<DIR*>(info->fh));
  return 0;
}

int rootFsyncdir(const char*, int, fuse_file_info*) { return answers() ? 0 : -EIO; }

void* rootInit(fuse_conn_info*, fuse_config* config) {
  // Every request reaches the file system, so that none is answered from a
  // cache once it has stopped answering.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return nullptr;
}

int mountRoot(char* mountPoint) {
  fuse_operations operations{};
  operations.init = rootInit;
  operations.getattr = rootGetattr;
  operations.readlink = rootReadlink;
  operations.mkdir = rootMkdir;
  operations.unlink = rootUnlink;
  operations.rmdir = rootRmdir;
  operations.rename = rootRename;
  operations.chmod = rootChmod;
  operations.truncate = rootTruncate;
  operations.utimens = rootUtimens;
  operations.open = rootOpen;
  operations.create = rootCreate;
  operations.read = rootRead;
  operations.write = rootWrite;
  operations.statfs = rootStatfs;
  operations.flush = rootFlush;
  operations.release = rootRelease;
  operations.fsync = rootFsync;
  operations.opendir = rootOpendir;
  operations.readdir = rootReaddir;
  operations.releasedir = rootReleasedir;
  operations.fsyncdir = rootFsyncdir;
  operations.access = rootAccess;
  char program[] = "stuck_place", foreground[] = "-f", option[] = "-o",
       options[] = "fsname=stuck_place,max_threads=16,default_permissions";
  char* fuseArgs[] = {program, foreground, option, options, mountPoint, nullptr};
  return fuse_main(5, fuseArgs, &operations, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[3], "root") == 0) {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;
    gate = argv[2];
    backing = argv[4];
    hang = argv[5];
    return mountRoot(argv[1]);
  }
  bool known = false;
  for (size_t i = 0; argc == 4 && i < std::size(kModeNames); ++i) {
    if (std::strcmp(argv[3], kModeNames[i]) == 0) {
      imageMode = static_cast<Mode>(i);
      known = true;
    }
  }
  if (!known) {
    std::fprintf(stderr, "usage: stuck_place MOUNT_POINT GATE listing|reading|denied|failing\n"
                         "       stuck_place MOUNT_POINT GATE root BACKING HANG\n");
    return 2;
  }
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // fuse_main's handler ends the loop and unmounts
  if (getppid() != parent) return 1;
  gate = argv[2];

  fuse_operations operations{};
  operations.getattr = getAttributes;
  operations.readdir = listFolder;
  operations.open = openFile;
  operations.read = readFile;
  // In the foreground, one thread per request, so that what is not stuck answers.
  char program[] = "stuck_place", foreground[] = "-f", option[] = "-o", options[] = "fsname=stuck_place,max_threads=16";
  char* fuseArgs[] = {program, foreground, option, options, argv[1], nullptr};
  return fuse_main(5, fuseArgs, &operations, nullptr);
}
