// A stand-in for a dead network share or a hung SD card, for the tests and
// the disc search's bench: a FUSE file system holding one Xbox disc image,
// Disc2.iso, whose listing (or, with "reading", whose reading; with
// "writing", the making of a file, which it then refuses as read-only)
// blocks until the file GATE exists. It answers nothing else late and
// honours no interrupt, as a file system whose server waits on a dead link:
// a process blocked in it cannot be stopped until it answers. It ends when
// unmounted, on SIGTERM, or when the process that started it ends.
//   stuck_place MOUNT_POINT GATE listing|reading|writing
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kImage = "/Disc2.iso";
constexpr off_t kDescriptorAt = 0x10000;  // of a game-partition image
constexpr char kMagic[] = "MICROSOFT*XBOX*MEDIA";
constexpr off_t kImageSize = kDescriptorAt + 4096;
constexpr useconds_t kPollUs = 10000;

std::string gate;
bool stuckReading = false;
bool stuckWriting = false;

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
  if (!stuckReading && !stuckWriting && !waitForGate()) return -EIO;
  const auto none = static_cast<fuse_fill_dir_flags>(0);
  fill(buffer, ".", nullptr, 0, none);
  fill(buffer, "..", nullptr, 0, none);
  fill(buffer, kImage + 1, nullptr, 0, none);
  return 0;
}

int openFile(const char* path, fuse_file_info* info) {
  if (std::strcmp(path, kImage) != 0) return -ENOENT;
  return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

// Nothing is ever made here; with "writing", it takes until the gate to say so.
int makeFile(const char*, mode_t, fuse_file_info*) {
  if (stuckWriting && !waitForGate()) return -EIO;
  return -EROFS;
}

// Zeros, with the Xbox descriptor where an image of the game partition has it.
int readFile(const char* path, char* buffer, size_t size, off_t at, fuse_file_info*) {
  if (std::strcmp(path, kImage) != 0) return -ENOENT;
  if (stuckReading && !waitForGate()) return -EIO;
  if (at >= kImageSize) return 0;
  const size_t n = std::min(size, static_cast<size_t>(kImageSize - at));
  std::memset(buffer, 0, n);
  const off_t magicEnd = kDescriptorAt + static_cast<off_t>(sizeof kMagic - 1);
  for (off_t i = std::max(at, kDescriptorAt); i < std::min(at + static_cast<off_t>(n), magicEnd); ++i)
    buffer[i - at] = kMagic[i - kDescriptorAt];
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "listing") != 0 && std::strcmp(argv[3], "reading") != 0 &&
                    std::strcmp(argv[3], "writing") != 0)) {
    std::fprintf(stderr, "usage: stuck_place MOUNT_POINT GATE listing|reading|writing\n");
    return 2;
  }
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // fuse_main's handler ends the loop and unmounts
  if (getppid() != parent) return 1;
  gate = argv[2];
  stuckReading = std::strcmp(argv[3], "reading") == 0;
  stuckWriting = std::strcmp(argv[3], "writing") == 0;

  fuse_operations operations{};
  operations.getattr = getAttributes;
  operations.readdir = listFolder;
  operations.open = openFile;
  operations.read = readFile;
  operations.create = makeFile;
  // In the foreground, one thread per request, so that what is not stuck answers.
  char program[] = "stuck_place", foreground[] = "-f", option[] = "-o", options[] = "fsname=stuck_place,max_threads=16";
  char* fuseArgs[] = {program, foreground, option, options, argv[1], nullptr};
  return fuse_main(5, fuseArgs, &operations, nullptr);
}
