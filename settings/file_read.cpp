// Reading a whole regular file with a bound. The open never waits: a FIFO
// opens at once (and is then refused), a device is never read from, a
// terminal never becomes the controlling one; what passes is read to its end.
#include "settings/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr size_t kUnknownSizeChunkBytes = 4096;  // for files that report no size (/proc)

// Reads to the end into `out`; false on an error or once more than
// `maxBytes` have come (a file can grow after fstat).
bool readToEnd(int fd, size_t expected, size_t maxBytes, std::string& out) {
  size_t have = 0;
  // One byte beyond the expected size, so a file that has not grown ends
  // with a read of 0 bytes rather than a second allocation.
  out.resize(std::min(maxBytes + 1, expected > 0 ? expected + 1 : kUnknownSizeChunkBytes));
  for (;;) {
    if (have == out.size()) {
      if (have > maxBytes) return false;
      out.resize(std::min(maxBytes + 1, have * 2));
    }
    const ssize_t n = read(fd, out.data() + have, out.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    have += static_cast<size_t>(n);
  }
  if (have > maxBytes) return false;
  out.resize(have);
  return true;
}

}  // namespace

FileRead readRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
                       static_cast<uint64_t>(info.st_size) <= maxBytes;
  const bool whole = regular && readToEnd(fd, static_cast<size_t>(info.st_size), maxBytes, out);
  close(fd);
  if (whole) return FileRead::Read;
  out.clear();
  out.shrink_to_fit();
  return FileRead::Unreadable;
}
