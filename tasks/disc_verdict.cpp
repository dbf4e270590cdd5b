// The disc check's judgement: the list of known images read leniently (a
// line the launcher does not understand is skipped, never the whole list),
// the verdict from what a read found, its texts, and the record of images
// already checked, which is only ever read as untrusted text.
#include "tasks/disc_verdict.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "settings/utf8.h"

namespace {

constexpr size_t kSha1HexDigits = 40;
constexpr size_t kShownHashDigits = 8;
constexpr std::string_view kBuildSpaceKey = "build-space";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Decimal gigabytes of 10^9 bytes, not binary ones of 2^30, in both figures of spaceText.
constexpr double kBytesPerGb = 1e9;
constexpr std::string_view kNoValue = "-";  // in the record: no damage, or no hash yet

bool blank(char c) { return c == ' ' || c == '\t'; }

// The next field of `line` (blanks between), which it leaves after it.
std::string_view takeField(std::string_view& line) {
  // At the end of the line this yields an empty field, which the parsers below refuse, so a line
  // with too few fields fails without a separate count.
  size_t start = 0;
  while (start < line.size() && blank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !blank(line[end])) ++end;
  const std::string_view field = line.substr(start, end - start);
  line.remove_prefix(end);
  return field;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal digits only, at most `most`: sizes and offsets fit an off_t.
bool parseCount(std::string_view field, uint64_t& value, uint64_t most = INT64_MAX) {
  // UINT64_MAX has 20 digits, so longer text is refused even if it only has leading zeros.
  if (field.empty() || field.size() > 20) return false;
  uint64_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so n * 10 + digit neither wraps nor passes `most`. With
    // INT64_MAX (9223372036854775807) and n at 922337203685477580, a last digit of 7 passes, while
    // 8 makes the quotient 922337203685477579 and is refused.
    if (n > (most - digit) / 10) return false;
    n = n * 10 + digit;
  }
  // Written only once the whole field has passed; on failure the caller's value stays as it was.
  value = n;
  return true;
}

// An optional "-", then as parseCount.
bool parseSigned(std::string_view field, int64_t& value) {
  const bool negative = field.starts_with('-');
  uint64_t n = 0;
  // A lone "-" leaves an empty field and fails. The magnitude stops at INT64_MAX, so the negation
  // below cannot overflow; INT64_MIN itself is refused.
  if (!parseCount(negative ? field.substr(1) : field, n)) return false;
  value = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  return true;
}

// 40 hex digits in either case, as lower case.
bool parseSha1(std::string_view field, std::string& sha1) {
  if (field.size() != kSha1HexDigits) return false;
  std::string digits(field);
  for (char& c : digits) {
    // Lower case throughout, because findKnownImage compares hashes as plain strings.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  sha1 = std::move(digits);
  return true;
}

// Calls `line` for each line of the text, a carriage return before its line
// feed dropped.
template <typename Line>
void forEachLine(std::string_view text, Line line) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view one = text.substr(0, end);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    line(one);
    // The last line may lack a line feed: `end` is then the size of the text, and the clamp keeps
    // end + 1 from running past it. Text that ends in a line feed gives no extra empty line.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

bool parseImageLine(std::string_view line, KnownImage& image) {
  uint64_t size = 0;
  // The fields are taken left to right, each call moving `line` on, so the order of these tests is
  // the order of the columns. A failure may leave `image` half filled; the caller then drops it.
  if (!parseSha1(takeField(line), image.sha1) || !parseCount(takeField(line), size)) return false;
  const std::string_view use = takeField(line);
  if (use != "yes" && use != "no") return false;
  // What is left after three fields is the label, so it may hold blanks of its own.
  const std::string_view label = trimmed(line);
  // Shown in the footer: text the debug font draws, in whole characters.
  if (label.empty() || !plainText(label)) return false;
  image.size = size;
  image.buildFrom = use == "yes";
  image.label.assign(truncateUtf8(label, kLabelMaxBytes));
  return true;
}

// Tenths of a gigabyte, up or down.
std::string gigabytes(uint64_t bytes, bool roundUp) {
  const double tenths = static_cast<double>(bytes) / (kBytesPerGb / 10);
  // The 1e-9 absorbs floating-point error, so a value that is a whole number of tenths isn't
  // pushed to the next one. 7,840,000,000 bytes are 78.4 tenths: "7.9 GB" rounded up, "7.8 GB"
  // rounded down.
  const double whole = roundUp ? std::ceil(tenths - 1e-9) : std::floor(tenths + 1e-9);
  char text[48];
  std::snprintf(text, sizeof text, "%.1f GB", whole / 10);
  return text;
}

const char* layoutWord(DiscLayout layout) {
  switch (layout) {
    case DiscLayout::GamePartition: return "game";
    case DiscLayout::FullDisc: return "full";
    case DiscLayout::None: break;
  }
  return "none";
}

bool parseLayout(std::string_view word, DiscLayout& layout) {
  // Compares against layoutWord itself, so the words written to the record and the words read back
  // cannot drift apart.
  for (DiscLayout l : {DiscLayout::None, DiscLayout::GamePartition, DiscLayout::FullDisc}) {
    if (word == layoutWord(l)) {
      layout = l;
      return true;
    }
  }
  return false;
}

// One line of the record: device inode size mtime layout damaged-at sha1.
std::string recordLine(const DiscKey& key, const DiscFacts& facts) {
  return std::to_string(key.device) + ' ' + std::to_string(key.inode) + ' ' + std::to_string(key.size) + ' ' +
         std::to_string(key.modifiedNs) + ' ' + layoutWord(facts.layout) + ' ' +
         (facts.damagedAt >= 0 ? std::to_string(facts.damagedAt) : std::string(kNoValue)) + ' ' +
         (facts.sha1.empty() ? std::string(kNoValue) : facts.sha1);
}

bool parseRecordLine(std::string_view line, DiscKey& key, DiscFacts& facts) {
  // Device and inode may use all 64 bits, while the size must fit a signed offset. The
  // modification time may be negative, for a file dated before 1970.
  if (!parseCount(takeField(line), key.device, UINT64_MAX) || !parseCount(takeField(line), key.inode, UINT64_MAX) ||
      !parseCount(takeField(line), key.size) || !parseSigned(takeField(line), key.modifiedNs) ||
      !parseLayout(takeField(line), facts.layout))
    return false;
  // The line holds the size once, as part of the key; judgeDisc needs it among the facts too.
  facts.size = key.size;
  const std::string_view damaged = takeField(line);
  uint64_t at = 0;
  if (damaged != kNoValue) {
    if (!parseCount(damaged, at)) return false;
    facts.damagedAt = static_cast<int64_t>(at);
  }
  const std::string_view sha1 = takeField(line);
  if (sha1 != kNoValue && !parseSha1(sha1, facts.sha1)) return false;
  // Anything after the hash makes the whole line invalid.
  return trimmed(line).empty();
}

}  // namespace

KnownDiscs parseKnownDiscs(std::string_view text) {
  KnownDiscs known;
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  forEachLine(text, [&](std::string_view line) {
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') return;
    // A copy to take fields from: if the first one isn't the build-space key, parseImageLine still
    // needs the line from its start.
    std::string_view rest = content;
    if (takeField(rest) == kBuildSpaceKey) {
      uint64_t bytes = 0;
      if (parseCount(takeField(rest), bytes) && trimmed(rest).empty()) {
        // If several valid build-space lines are present, the last one wins.
        known.buildSpace = bytes;
      } else {
        ++known.badLines;
      }
      return;
    }
    KnownImage image;
    if (parseImageLine(content, image)) {
      known.images.push_back(std::move(image));
    } else {
      ++known.badLines;
    }
  });
  return known;
}

// Size and hash must both match, and the first such line wins. The pointer points into
// `known.images`, so it holds only while that list lives unchanged.
const KnownImage* findKnownImage(const KnownDiscs& known, std::string_view sha1, uint64_t size) {
  for (const KnownImage& image : known.images)
    if (image.size == size && image.sha1 == sha1) return &image;
  return nullptr;
}

// The order of the tests matters: a missing descriptor outranks damage, and damage outranks the
// list, so a damaged image is reported as such even when there is no list or no hash.
DiscVerdict judgeDisc(const DiscFacts& facts, const KnownDiscs& known) {
  DiscVerdict verdict;
  if (facts.layout == DiscLayout::None) {
    verdict.kind = DiscVerdictKind::NotXbox;
    return verdict;
  }
  if (facts.damagedAt >= 0) {
    verdict.kind = DiscVerdictKind::Damaged;
    verdict.offset = static_cast<uint64_t>(facts.damagedAt);
    return verdict;
  }
  if (known.images.empty() || facts.sha1.empty()) {
    verdict.kind = DiscVerdictKind::NotVerified;
    return verdict;
  }
  if (const KnownImage* image = findKnownImage(known, facts.sha1, facts.size)) {
    verdict.kind = image->buildFrom ? DiscVerdictKind::Verified : DiscVerdictKind::WrongDisc;
    verdict.label = image->label;
    return verdict;
  }
  // A whole disc image is never trimmed: one shorter than every image the
  // game is built from has lost its end. An image of the game partition may
  // be trimmed to its last file, so its size alone proves nothing.
  if (facts.layout == DiscLayout::FullDisc) {
    const auto builds = [](const KnownImage& image) { return image.buildFrom; };
    // Needed because all_of below is also true when the list has no image to build from, and then
    // the size would say nothing.
    const bool anyToBuild = std::any_of(known.images.begin(), known.images.end(), builds);
    const bool shorterThanAll = std::all_of(known.images.begin(), known.images.end(), [&](const KnownImage& image) {
      return !image.buildFrom || image.size > facts.size;
    });
    if (anyToBuild && shorterThanAll) {
      verdict.kind = DiscVerdictKind::Damaged;
      // The first missing byte. With build images of 1000 and 1200 bytes, an unlisted full disc of
      // 900 is damaged at byte 900, while one of 1100 falls through to Unknown.
      verdict.offset = facts.size;
      return verdict;
    }
  }
  verdict.kind = DiscVerdictKind::Unknown;
  verdict.sha1 = facts.sha1;
  return verdict;
}

std::string verdictText(const DiscVerdict& verdict) {
  switch (verdict.kind) {
    case DiscVerdictKind::None: return {};
    case DiscVerdictKind::NotXbox: return "Not an Xbox disc image";
    case DiscVerdictKind::Damaged: return "Damaged or incomplete at byte " + std::to_string(verdict.offset);
    case DiscVerdictKind::Verified: return "Verified: " + verdict.label;
    case DiscVerdictKind::WrongDisc: return "Wrong disc: " + verdict.label;
    case DiscVerdictKind::Unknown:
      return "Unknown dump (SHA-1 " + verdict.sha1.substr(0, kShownHashDigits) + "...)";
    case DiscVerdictKind::NotVerified: return "Xbox disc image, not verified";
    case DiscVerdictKind::Unreadable: return "Cannot read the disc image: " + verdict.detail;
    case DiscVerdictKind::Changed: return "The disc image changed while it was checked";
    case DiscVerdictKind::NoAnswer: return "The disc image did not answer";
  }
  // Reached only by a value outside the enumeration. Without a default case, compilers can warn
  // when a new kind is not handled above.
  return {};
}

std::string_view verdictWord(const DiscVerdict& verdict) {
  switch (verdict.kind) {
    case DiscVerdictKind::None: return {};
    case DiscVerdictKind::NotXbox: return "Not Xbox";
    case DiscVerdictKind::Damaged: return "Damaged";
    case DiscVerdictKind::Verified: return "Verified";
    case DiscVerdictKind::WrongDisc: return "Wrong disc";
    case DiscVerdictKind::Unknown: return "Unknown dump";
    case DiscVerdictKind::NotVerified: return "Not verified";
    case DiscVerdictKind::Unreadable: return "Unreadable";
    case DiscVerdictKind::Changed: return "Changed";
    case DiscVerdictKind::NoAnswer: return "No answer";
  }
  return {};
}

bool verdictAsksConfirmation(const DiscVerdict& verdict) {
  return verdict.kind == DiscVerdictKind::NotXbox || verdict.kind == DiscVerdictKind::Damaged ||
         verdict.kind == DiscVerdictKind::WrongDisc;
}

// Leaves out the damage offset that verdictText gives, and takes the disc's name from `label`, not
// from the verdict. Kinds without a case here use verdictText.
std::string confirmationReason(const DiscVerdict& verdict, std::string_view label) {
  switch (verdict.kind) {
    case DiscVerdictKind::Damaged: return "Damaged or incomplete";
    case DiscVerdictKind::WrongDisc:
      if (label.empty()) return "Wrong disc";
      return "Wrong disc: " + std::string(label);
    default: return verdictText(verdict);
  }
}

std::string checkingText(int32_t percent) {
  return "Checking the disc... " + std::to_string(std::clamp(percent, 0, 100)) + "%";
}

std::string spaceText(uint64_t needed, uint64_t available) {
  // Rounded in opposite directions, so a shortage never looks like enough room: 8.01 GB needed
  // with 7.99 GB available reads "Needs 8.1 GB free; 7.9 GB free".
  return "Needs " + gigabytes(needed, true) + " free; " + gigabytes(available, false) + " free";
}

bool findCheckedDisc(std::string_view text, const DiscKey& key, DiscFacts& facts) {
  bool found = false;
  forEachLine(text, [&](std::string_view line) {
    DiscKey lineKey;
    DiscFacts lineFacts;
    // The first match wins, which is the newest, since withCheckedDisc puts its new line on top.
    // `facts` is untouched when nothing matches.
    if (!found && parseRecordLine(line, lineKey, lineFacts) && lineKey == key) {
      facts = std::move(lineFacts);
      found = true;
    }
  });
  return found;
}

std::string withCheckedDisc(std::string_view text, const DiscKey& key, const DiscFacts& facts) {
  std::string out = "# Disc images the launcher has checked: device inode size mtime-ns layout damaged-at sha1\n";
  out += recordLine(key, facts);
  out += '\n';
  // The new line already counts towards kCheckedDiscsKept. Older lines follow in their old order,
  // so those beyond the limit fall off the end.
  size_t kept = 1;
  forEachLine(text, [&](std::string_view line) {
    DiscKey lineKey;
    DiscFacts lineFacts;
    // Dropping lines that don't parse also drops the old heading, so it isn't repeated at each
    // rewrite. An older line with the same key goes too, as the new facts replace it.
    if (kept >= kCheckedDiscsKept || !parseRecordLine(line, lineKey, lineFacts) || lineKey == key) return;
    // Written anew from the parsed values, not copied, so odd spacing or upper-case hashes in the
    // old text don't carry over.
    out += recordLine(lineKey, lineFacts);
    out += '\n';
    ++kept;
  });
  return out;
}
