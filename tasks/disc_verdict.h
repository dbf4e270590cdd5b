// What the disc check makes of an image, as plain functions of texts and
// figures: the installation's list of known images (known_discs.txt), the
// facts one read of an image gives, the verdict those and the list make
// with its texts, and the record of images already checked
// (private/disc_checks.txt) that spares a second read. Reading an image is
// tasks/disc_image.cpp's; the check beside the frame loop is
// tasks/disc_check.cpp's. No SDL, no file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The list of known images, a text file a port ships beside its build
// scripts. One image a line: its SHA-1 (40 hex digits), its size in bytes,
// "yes" when the game is built from it or "no" when it is another disc, and
// a label; "build-space BYTES" says what a build needs free; "#" begins a
// comment. docs/ has the whole format.

inline constexpr size_t kKnownDiscsMaxBytes = 16 * 1024 * 1024;  // read at most; a real list is a few lines
inline constexpr size_t kLabelMaxBytes = 40;                     // a longer label is cut

struct KnownImage {
  std::string sha1;  // 40 lower-case hex digits
  uint64_t size = 0;
  bool buildFrom = false;
  std::string label;
};

struct KnownDiscs {
  std::vector<KnownImage> images;  // in the order listed
  uint64_t buildSpace = 0;         // bytes a build needs free; 0 when the list does not say
  size_t badLines = 0;             // lines that are neither an image, the build space nor a comment
};

KnownDiscs parseKnownDiscs(std::string_view text);
// The first listed image with this hash and size; null when none.
const KnownImage* findKnownImage(const KnownDiscs& known, std::string_view sha1, uint64_t size);

// ---------------------------------------------------------------------------
// What a read of an image found, whatever any list says.

enum class DiscLayout : uint8_t {
  None,           // no Xbox game partition's descriptor where either layout has it
  GamePartition,  // an image of the game partition alone
  FullDisc,       // a whole disc: the video partition, then the game partition
};

struct DiscFacts {
  DiscLayout layout = DiscLayout::None;
  uint64_t size = 0;
  int64_t damagedAt = -1;  // the first byte that could not be read or is missing; -1: none
  std::string sha1;        // of the whole image once read to its end; empty before
};

// ---------------------------------------------------------------------------
// The verdict and its texts.

enum class DiscVerdictKind : uint8_t {
  None,         // no verdict (yet)
  NotXbox,
  Damaged,      // `offset`
  Verified,     // `label`
  WrongDisc,    // `label`
  Unknown,      // `sha1`: a dump the list does not know
  NotVerified,  // no list to hold it against
  Unreadable,   // the image could not be opened or read at all; `detail` says why
  Changed,      // it changed while it was read: its facts are not kept
  NoAnswer,     // its file system did not answer
};

struct DiscVerdict {
  DiscVerdictKind kind = DiscVerdictKind::None;
  std::string label;
  std::string sha1;
  uint64_t offset = 0;
  std::string detail;
};

// A list without a single image is no list: nothing is refused on a hash.
DiscVerdict judgeDisc(const DiscFacts& facts, const KnownDiscs& known);

// "Verified: Disc 2 (Europe)", "Unknown dump (SHA-1 1a2b3c4d...)" and the like.
std::string verdictText(const DiscVerdict& verdict);
// The same in a word or two, for the Disc 2 ISO row beside the image's name.
std::string_view verdictWord(const DiscVerdict& verdict);
// Whether Build Game asks for a second press before it builds from the image.
bool verdictAsksConfirmation(const DiscVerdict& verdict);
// What the confirmation names: the verdict, a wrong disc with `label` (its
// own, or a part of it that fits; "Wrong disc" alone for an empty one).
std::string confirmationReason(const DiscVerdict& verdict, std::string_view label);

// "Checking the disc... 45%"
std::string checkingText(int32_t percent);
// "Needs 9.5 GB free; 3.1 GB free": the need rounded up, the free space
// down, to a tenth of a gigabyte (10^9 bytes).
std::string spaceText(uint64_t needed, uint64_t available);

// ---------------------------------------------------------------------------
// Images already checked, one a line, the latest first, keyed by what a
// stat of the image tells: any of the four changed reads it again. The
// facts are kept, not the verdict, so a port's new list applies at once.

inline constexpr size_t kCheckedDiscsKept = 32;
inline constexpr size_t kCheckedDiscsMaxBytes = 64 * 1024;

struct DiscKey {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const DiscKey&) const = default;
};

// The facts kept for the image; false when it is not there.
bool findCheckedDisc(std::string_view text, const DiscKey& key, DiscFacts& facts);
// The record with this image's facts first, any older line for it and
// anything beyond kCheckedDiscsKept dropped.
std::string withCheckedDisc(std::string_view text, const DiscKey& key, const DiscFacts& facts);
