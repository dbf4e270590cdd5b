// A stand-in for a dead network share or a hung SD card, for the tests and
// the disc search's bench: a FUSE file system holding one Xbox disc image,
// Disc2.iso, whose listing (or, with "reading", whose reading) blocks until
// the file GATE exists. It answers nothing else late and honours no
// interrupt, as a file system whose server waits on a dead link: a process
// blocked in it cannot be stopped until it answers. Two more stand in for
// cards that answer badly: with "denied" opening the image is refused
// (EACCES, a file the player may not read), with "failing" every read past
// its volume descriptor fails (EIO, a scratched disc or a dying card). It
// ends when unmounted, on SIGTERM, or when the process that started it ends.
//   stuck_place MOUNT_POINT GATE listing|reading|denied|failing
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
Mode mode = Mode::Listing;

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
  if (mode == Mode::Listing && !waitForGate()) return -EIO;
  const auto none = static_cast<fuse_fill_dir_flags>(0);
  fill(buffer, ".", nullptr, 0, none);
  fill(buffer, "..", nullptr, 0, none);
  fill(buffer, kImage + 1, nullptr, 0, none);
  return 0;
}

int openFile(const char* path, fuse_file_info* info) {
  if (std::strcmp(path, kImage) != 0) return -ENOENT;
  if (mode == Mode::Denied) return -EACCES;
  // Each read reaches readFile as asked, so that a failing one fails for
  // the reader rather than reading as the file's end.
  if (mode == Mode::Failing) info->direct_io = 1;
  return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

// Zeros, with the Xbox descriptor where an image of the game partition has it.
int readFile(const char* path, char* buffer, size_t size, off_t at, fuse_file_info*) {
  if (std::strcmp(path, kImage) != 0) return -ENOENT;
  if (mode == Mode::Reading && !waitForGate()) return -EIO;
  if (at >= kImageSize) return 0;
  if (mode == Mode::Failing && at >= kFailsFrom) return -EIO;
  const off_t end = mode == Mode::Failing ? kFailsFrom : kImageSize;
  const size_t n = std::min(size, static_cast<size_t>(end - at));
  std::memset(buffer, 0, n);
  const off_t magicEnd = kDescriptorAt + static_cast<off_t>(sizeof kMagic - 1);
  for (off_t i = std::max(at, kDescriptorAt); i < std::min(at + static_cast<off_t>(n), magicEnd); ++i)
    buffer[i - at] = kMagic[i - kDescriptorAt];
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  bool known = false;
  for (size_t i = 0; argc == 4 && i < std::size(kModeNames); ++i) {
    if (std::strcmp(argv[3], kModeNames[i]) == 0) {
      mode = static_cast<Mode>(i);
      known = true;
    }
  }
  if (!known) {
    std::fprintf(stderr, "usage: stuck_place MOUNT_POINT GATE listing|reading|denied|failing\n");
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
