// Reading a disc image: the Xbox descriptor at the two places an image has
// it, a bounded walk of the game partition's directory tables for the size
// they imply, and the check of one image that the checking process runs
// (the hash pass is tasks/disc_hash.cpp's). Files are opened read-only,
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "settings/file_read.h"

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

DiscKey keyOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

DiscVerdict unreadable(int error) {
  DiscVerdict verdict;
  verdict.kind = DiscVerdictKind::Unreadable;
  verdict.detail = std::strerror(error);
  return verdict;
}

DiscVerdict changed() {
  DiscVerdict verdict;
  verdict.kind = DiscVerdictKind::Changed;
  return verdict;
}

// Kept in the record, if the player's folder takes it: through a temporary
// file of this process and a rename, so two launchers never mix their
// lines. A lost record only costs a read.
void remember(const std::string& path, const DiscKey& key, const DiscFacts& facts) {
  std::string old;
  (void)readRegularFile(path, kCheckedDiscsMaxBytes, old);
  const std::string text = withCheckedDisc(old, key, facts);
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) (void)mkdir(path.substr(0, slash).c_str(), 0755);
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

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

DiscVerdict checkDiscImage(const DiscCheckPaths& paths, const DiscCheckListener& listener) {
  std::string listText;
  (void)readRegularFile(paths.knownDiscs, kKnownDiscsMaxBytes, listText);
  const KnownDiscs known = parseKnownDiscs(listText);
  listText.clear();
  if (listener.buildSpace) listener.buildSpace(known.buildSpace);

  struct stat before;
  if (stat(paths.image.c_str(), &before) != 0) return unreadable(errno);
  DiscFacts facts;
  if (!S_ISREG(before.st_mode)) return judgeDisc(facts, known);  // a FIFO, a device, a folder
  const DiscKey key = keyOf(before);
  facts.size = key.size;
  {
    std::string record;
    if (readRegularFile(paths.checkedDiscs, kCheckedDiscsMaxBytes, record) == FileRead::Read &&
        findCheckedDisc(record, key, facts))
      return judgeDisc(facts, known);
  }

  const int fd = open(paths.image.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return unreadable(errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !(keyOf(opened) == key)) {
    close(fd);
    return changed();
  }
  const auto size = static_cast<int64_t>(key.size);
  // A read that failed is the card's or the drive's, perhaps for a moment:
  // only what the bytes themselves say is kept.
  bool keep = true;
  facts.layout = xboxLayout(fd, size);
  if (facts.layout != DiscLayout::None) {
    const ImpliedSize implied = impliedImageSize(fd, facts.layout, key.size);
    if (implied.unreadableAt >= 0) {
      facts.damagedAt = implied.unreadableAt;
      keep = false;
    } else if (implied.bytes > key.size) {
      facts.damagedAt = size;  // the first missing byte
    }
  }
  if (facts.layout != DiscLayout::None && facts.damagedAt < 0) {
    const ImageHash hash = hashImage(fd, key.size, [&](uint64_t done) {
      if (listener.progress) listener.progress(done, key.size);
    });
    if (hash.endedEarly) {
      close(fd);
      return changed();
    }
    if (hash.failedAt >= 0) {
      facts.damagedAt = hash.failedAt;
      keep = false;
    }
    facts.sha1 = hash.sha1;
  }
  struct stat after, now;
  const bool same = fstat(fd, &after) == 0 && keyOf(after) == key && stat(paths.image.c_str(), &now) == 0 &&
                    keyOf(now) == key;
  close(fd);
  if (!same) return changed();  // grown, shrunk, touched or replaced while it was read
  if (keep && !paths.checkedDiscs.empty()) remember(paths.checkedDiscs, key, facts);
  return judgeDisc(facts, known);
}
