// Reading a disc image for the disc check: where the Xbox game partition's
// volume descriptor is (the rule the search for images nearby uses too),
// how long the partition's file system says the image must be, its SHA-1 in
// one sequential pass, and the whole check of one image as the checking
// process runs it. This file may wait on a file system for as long as it
// likes, so it runs only in that process (and in tests), never on the frame
// loop's thread. The verdict itself is tasks/disc_verdict.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tasks/disc_verdict.h"

inline constexpr const char* kXboxMagic = "MICROSOFT*XBOX*MEDIA";

// The layout of an open regular file of `size` bytes: which of the two
// places of the game partition (the start of an image of it alone, or
// 0x18300000 bytes into a whole disc) holds "MICROSOFT*XBOX*MEDIA" 0x10000
// bytes in. A read that fails counts as no descriptor.
DiscLayout xboxLayout(int fd, int64_t size);
int64_t gamePartitionStart(DiscLayout layout);
// Whether either place holds it: an image of an Xbox disc.
bool hasXboxSignature(int fd, int64_t size);

// How long the image must be for every directory table and file its game
// partition's file system names; `unreadableAt` is where a read of the
// tables failed (-1: none). Bounded in tables, entries and bytes read, so a
// descriptor that lies cannot keep it going.
struct ImpliedSize {
  uint64_t bytes = 0;
  int64_t unreadableAt = -1;
};
ImpliedSize impliedImageSize(int fd, DiscLayout layout, uint64_t size);

// One pass over the first `size` bytes, from the start, through the SHA-1
// of the system's libcrypto. `progress` hears the bytes read so far after
// each read.
struct ImageHash {
  std::string sha1;      // 40 lower-case hex digits once all `size` bytes were read
  int64_t failedAt = -1;  // where a read failed
  int error = 0;          // and with what errno
  bool endedEarly = false;  // the file ended before `size` bytes: it shrank
};
ImageHash hashImage(int fd, uint64_t size, const std::function<void(uint64_t)>& progress);

// The check of one image, start to end, as the checking process runs it:
// the list (what a build needs free is heard first), the image's key, the
// record of images already checked (an image found there is not read), the
// descriptor, the file system's size and the hash, the image's key again
// (one that changed meanwhile gets "changed"), and the facts kept in the
// record. `progress` hears bytes read of the image's size.
struct DiscCheckPaths {
  std::string image;
  std::string knownDiscs;    // the installation's list; absent is fine
  std::string checkedDiscs;  // the record, in the player's private folder
};
struct DiscCheckListener {
  std::function<void(uint64_t)> buildSpace;
  std::function<void(uint64_t, uint64_t)> progress;
};
DiscVerdict checkDiscImage(const DiscCheckPaths& paths, const DiscCheckListener& listener);

// The checking program's records (tasks/helper.h), each a kind and counted
// fields, in this order: what a build needs free, then the reads, then the
// verdict.
inline constexpr char kDiscReportSpace = 'S';     // bytes
inline constexpr char kDiscReportProgress = 'P';  // bytes read, the image's size
inline constexpr char kDiscReportVerdict = 'V';   // its kind as a number, offset, SHA-1, label, detail
