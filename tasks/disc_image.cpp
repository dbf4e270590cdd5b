// Reading a disc image: the Xbox descriptor at the two places an image has
// it, a bounded walk of the game partition's directory tables for the size
// they imply. The hash pass is tasks/disc_hash.cpp's, and the check of one
// image, which puts the parts together, tasks/disc_examine.cpp's. Files are opened read-only,
// without blocking and without becoming a terminal's; anything but a
// regular file is never read.
//
// The game partition's file system (XDVDFS) in brief: 2048-byte sectors;
// the volume descriptor 0x10000 bytes in starts with the magic, then the
// root directory table's sector and size (32-bit, little-endian). A table
// is a binary tree of entries, each: left and right child (16-bit, in
// 4-byte units from the table's start; 0 for none), the sector and size
// of its data, attributes (0x10 a directory, whose data is its table), the
// name's length and the name. The rest of a table's sectors is 0xFF.
#include "tasks/disc_image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>


namespace {

constexpr int64_t kFullDiscPartitionStart = 0x18300000;  // behind the video partition of an XGD1 disc
constexpr int64_t kDescriptorOffset = 0x10000;           // into the game partition
constexpr size_t kMagicBytes = 20;
constexpr uint64_t kSectorBytes = 2048;
constexpr size_t kEntryHeaderBytes = 14;
constexpr uint8_t kDirectoryAttribute = 0x10;
constexpr uint16_t kPadding = 0xFFFF;

// What one walk reads at most: real discs have a few hundred tables of a
// few kilobytes.
constexpr size_t kMostTables = 65536;
constexpr size_t kMostEntries = 1 << 20;
constexpr uint64_t kMostTableBytes = 16 << 20;       // of one table
constexpr uint64_t kMostWalkBytes = 256ull << 20;   // of all of them

uint32_t little32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint16_t little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// pread until `bytes` have come, the file ends or a read fails; what came.
// A failure leaves its errno and the offset it failed at.
size_t readAt(int fd, unsigned char* into, size_t bytes, uint64_t at, int64_t& failedAt, int& error) {
  size_t have = 0;
  while (have < bytes) {
    const ssize_t n = pread(fd, into + have, bytes - have, static_cast<off_t>(at + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failedAt = static_cast<int64_t>(at + have);
      error = errno;
      break;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  return have;
}

// The file system's size: the furthest end of a table or a file, from the
// partition's start.
struct Walk {
  int fd = -1;
  uint64_t partition = 0;  // the game partition's start in the image
  uint64_t imageSize = 0;
  uint64_t furthest = 0;
  size_t entries = 0;
  uint64_t bytesRead = 0;
  int64_t unreadableAt = -1;
  std::vector<std::pair<uint32_t, uint32_t>> pending;  // tables: sector and size
  std::set<uint32_t> seenTables;

  void note(uint32_t sector, uint32_t size) {
    furthest = std::max(furthest, sector * kSectorBytes + size);
  }

  void table(uint32_t sector, uint32_t size) {
    note(sector, size);
    if (size == 0 || !seenTables.insert(sector).second || seenTables.size() > kMostTables) return;
    pending.emplace_back(sector, size);
  }

  // Reads one table (what of it the image holds) and notes its entries.
  void read(uint32_t sector, uint32_t size) {
    const uint64_t at = partition + sector * kSectorBytes;
    if (at >= imageSize) return;  // beyond the end: the size noted says so
    const uint64_t wanted = std::min<uint64_t>({size, kMostTableBytes, imageSize - at});
    if (bytesRead + wanted > kMostWalkBytes) return;
    bytesRead += wanted;
    std::vector<unsigned char> bytes(wanted);
    int error = 0;
    const size_t have = readAt(fd, bytes.data(), bytes.size(), at, unreadableAt, error);
    if (unreadableAt >= 0) return;
    std::vector<uint16_t> stack{0};
    std::set<uint32_t> seenEntries;
    while (!stack.empty() && entries < kMostEntries) {
      const size_t offset = static_cast<size_t>(stack.back()) * 4;
      stack.pop_back();
      if (offset + kEntryHeaderBytes > have || !seenEntries.insert(static_cast<uint32_t>(offset)).second) continue;
      const unsigned char* entry = bytes.data() + offset;
      const uint16_t left = little16(entry), right = little16(entry + 2);
      if (left == kPadding && right == kPadding) continue;  // an empty table
      ++entries;
      const uint32_t dataSector = little32(entry + 4), dataSize = little32(entry + 8);
      if (entry[12] & kDirectoryAttribute) {
        table(dataSector, dataSize);
      } else {
        note(dataSector, dataSize);
      }
      if (left != 0) stack.push_back(left);
      if (right != 0) stack.push_back(right);
    }
  }
};

}  // namespace

int64_t gamePartitionStart(DiscLayout layout) {
  return layout == DiscLayout::FullDisc ? kFullDiscPartitionStart : 0;
}

DiscLayout xboxLayout(int fd, int64_t size) {
  for (DiscLayout layout : {DiscLayout::GamePartition, DiscLayout::FullDisc}) {
    const int64_t at = gamePartitionStart(layout) + kDescriptorOffset;
    if (size < at + static_cast<int64_t>(kMagicBytes)) continue;
    char bytes[kMagicBytes];
    if (pread(fd, bytes, sizeof bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof bytes) &&
        std::memcmp(bytes, kXboxMagic, kMagicBytes) == 0)
      return layout;
  }
  return DiscLayout::None;
}

bool hasXboxSignature(int fd, int64_t size) { return xboxLayout(fd, size) != DiscLayout::None; }

ImpliedSize impliedImageSize(int fd, DiscLayout layout, uint64_t size) {
  const uint64_t partition = static_cast<uint64_t>(gamePartitionStart(layout));
  Walk walk;
  walk.fd = fd;
  walk.partition = partition;
  walk.imageSize = size;
  // The descriptor's whole sector, then the tables from the root down.
  walk.furthest = kDescriptorOffset + kSectorBytes;
  unsigned char descriptor[kSectorBytes] = {};
  int error = 0;
  const size_t have = readAt(fd, descriptor, sizeof descriptor, partition + kDescriptorOffset, walk.unreadableAt, error);
  if (walk.unreadableAt < 0 && have >= 28) walk.table(little32(descriptor + 20), little32(descriptor + 24));
  while (!walk.pending.empty() && walk.unreadableAt < 0) {
    const auto [sector, tableSize] = walk.pending.back();
    walk.pending.pop_back();
    walk.read(sector, tableSize);
  }
  return {partition + walk.furthest, walk.unreadableAt};
}

