// The check of one image as launcher-disc-check runs it, start to end: the
// list, the image's key, the record of images already checked, then the
// reads (tasks/disc_image.cpp, tasks/disc_hash.cpp), and the image's key
// again. Only what the bytes themselves say goes into the record; a read
// that failed may be the card's for a moment, and a file that changed
// while it was read is checked again next time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/file_read.h"
#include "tasks/disc_image.h"

namespace {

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
