// The disc check of one image, by the real code on real files in temporary
// folders: images made here (sparse, with the Xbox descriptor at each of its
// places, cut short, one byte changed, listed as another disc, an ISO 9660
// installer renamed) and their verdicts, the SHA-1 against sha1sum's; what
// bad input gets (a FIFO, devices, a huge sparse file, a file that shrinks,
// is replaced or touched while it is read, one that is not there); the list
// of known images read leniently; and the record that spares a second read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tasks/disc_image.h"
#include "tasks/disc_verdict.h"
#include "tests/support.h"

namespace {

using Kind = DiscVerdictKind;

// The check as the checking process runs it, on a folder's list and record.
struct Checker {
  // Declared before list and record, whose initializers build paths from it; members are
  // initialized in the order they are declared, so it must stay first.
  test::TempDir dir;
  std::string list = dir / "known_discs.txt";
  std::string record = dir / "private/disc_checks.txt";
  // Written by the buildSpace callback alone; unlike progress it is not reset between checks, so a
  // value from an earlier check stays until the next report.
  uint64_t buildSpace = 0;
  std::vector<uint64_t> progress;
  // The listener holds references to this Checker and to duringRead, which is sound because it
  // lives no longer than this call. Clearing progress first lets a caller take an empty vector
  // after the call as proof that this check reported no reading.
  DiscVerdict check(const std::string& image, const std::function<void(uint64_t)>& duringRead = {}) {
    progress.clear();
    DiscCheckListener listener;
    listener.buildSpace = [&](uint64_t bytes) { buildSpace = bytes; };
    listener.progress = [&](uint64_t done, uint64_t) {
      // progress is still empty at the first report and filled right after it, so duringRead runs
      // at most once per check, from inside the read.
      if (progress.empty() && duringRead) duringRead(done);
      progress.push_back(done);
    };
    return checkDiscImage({image, list, record}, listener);
  }
};

// One line of the list: hash, size in bytes, yes or no, label. The label comes last and runs to
// the end of the line, so it may hold spaces and commas.
std::string listLine(const std::string& sha1, uint64_t size, const char* use, const char* label) {
  return sha1 + " " + std::to_string(size) + " " + use + " " + label + "\n";
}

TEST(DiscCheck, ImagesMadeHereGetTheirVerdictsAndTheHashIsSha1sums) {
  Checker c;
  const std::string game = c.dir / "Disc2.iso", full = c.dir / "Disc2 full.iso";
  const std::string disc1 = c.dir / "Disc1.iso", flipped = c.dir / "Disc2 bad byte.xiso";
  const std::string cut = c.dir / "Disc2 cut.iso", fullCut = c.dir / "Disc2 full cut.iso";
  const std::string installer = c.dir / "ubuntu renamed.iso";
  // The sizes returned here are used again below: disc1 differs from this image by its seed alone,
  // and its line in the list gives gameSize too.
  const uint64_t gameSize = test::makeXboxImage(game);
  const uint64_t fullSize = test::makeXboxImage(full, {.fullDisc = true});
  test::makeXboxImage(disc1, {.seed = 1});
  test::makeXboxImage(flipped);
  // A fatal failure inside a helper returns from that helper alone; the macro is what stops this
  // test as well, before it judges an image that was not changed.
  ASSERT_NO_FATAL_FAILURE(test::changeByteUnseen(flipped));  // one byte of default.xbe
  // Offsets count from 0, so the first missing byte is the length that is left, gameSize - 4096.
  // The verdict expected below names that number.
  test::makeXboxImage(cut, {.cutTo = gameSize - 4096});  // intro.bik's end missing
  // A whole disc a byte short: its file system names that byte.
  test::makeXboxImage(fullCut, {.fullDisc = true, .cutTo = fullSize - 1});
  // An ISO 9660 installer: its descriptor where a CD's is, none where an Xbox disc's is.
  test::writeFile(installer, "");
  // Extends the empty file to 4 MiB without writing data, so that the descriptor lies within it.
  truncate(installer.c_str(), 4 << 20);
  {
    const int fd = open(installer.c_str(), O_WRONLY);
    // The literal is split because C and D are hex digits: written as one, the escape would
    // swallow them. Offset 0x8000 is sector 16 of 2048 bytes, where ISO 9660 puts its first volume
    // descriptor: a type byte 1, then CD001.
    ASSERT_EQ(pwrite(fd, "\x01" "CD001", 6, 0x8000), 6);
    close(fd);
  }

  // sha1sum is the oracle for every hash the check computes.
  for (const std::string& image : {game, full, disc1, flipped}) {
    const int fd = open(image.c_str(), O_RDONLY);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(hashImage(fd, static_cast<uint64_t>(st.st_size), {}).sha1, test::sha1sum(image)) << image;
    close(fd);
  }

  // The flipped image is left out on purpose, so that it comes out as an unknown dump. The hashes
  // come from sha1sum, not from the code under test.
  test::writeFile(c.list, "# sha1 bytes build label\n" +
                              listLine(test::sha1sum(game), gameSize, "yes", "Disc 2 (Test)") +
                              listLine(test::sha1sum(full), fullSize, "yes", "Disc 2 (Test, whole disc)") +
                              listLine(test::sha1sum(disc1), gameSize, "no", "Disc 1 (Test)"));
  struct Case {
    std::string image;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {game, Kind::Verified, "Verified: Disc 2 (Test)"},
      {full, Kind::Verified, "Verified: Disc 2 (Test, whole disc)"},
      {disc1, Kind::WrongDisc, "Wrong disc: Disc 1 (Test)"},
      {flipped, Kind::Unknown, "Unknown dump (SHA-1 " + test::sha1sum(flipped).substr(0, 8) + "...)"},
      {cut, Kind::Damaged, "Damaged or incomplete at byte " + std::to_string(gameSize - 4096)},
      {fullCut, Kind::Damaged, "Damaged or incomplete at byte " + std::to_string(fullSize - 1)},
      {installer, Kind::NotXbox, "Not an Xbox disc image"},
  };
  // One Checker serves every image, so the record grows from case to case; each image is a file of
  // its own, with its own inode, and cannot be answered with another's facts.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.image);
    const DiscVerdict verdict = c.check(k.image);
    EXPECT_EQ(verdict.kind, k.kind);
    EXPECT_EQ(verdictText(verdict), k.text);
    // An unknown dump goes ahead without a question, as a verified one does; the other three kinds
    // expected here ask first.
    EXPECT_EQ(verdictAsksConfirmation(verdict), k.kind == Kind::WrongDisc || k.kind == Kind::Damaged ||
                                                   k.kind == Kind::NotXbox);
  }
  // The read is reported as it goes, to the image's end.
  unlink(c.record.c_str());
  // The loop above has already checked this image. With the record still in place the answer would
  // come from there and no progress would be reported.
  c.check(flipped);
  ASSERT_FALSE(c.progress.empty());
  EXPECT_EQ(c.progress.back(), gameSize);

  // Without a list the descriptor and the size are all there is to go by.
  unlink(c.list.c_str());
  EXPECT_EQ(verdictText(c.check(flipped)), "Xbox disc image, not verified");
  // Damage is found from the image itself, so it outranks the missing list: the verdict is not the
  // "not verified" of the line above.
  EXPECT_EQ(c.check(cut).kind, Kind::Damaged) << "the file system names bytes the image lacks";
}

// Each path must be judged by what kind of file it is or by a look at a few places in it. The time
// limit and the empty progress together show that no read through the file was begun.
TEST(DiscCheck, BadInputGetsAVerdictAtOnce) {
  Checker c;
  const std::string fifo = c.dir / "fifo.iso";
  // Opening a FIFO to read blocks until a writer comes, so a check that opened it plainly would
  // hang; the guard notes whether it had to release such an open.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  test::FifoGuard guard(fifo);
  const std::string zero = c.dir / "zero.iso", random = c.dir / "random.iso", huge = c.dir / "huge.iso";
  // Links, so that the name looks like an ordinary image while the file behind it is a device that
  // gives bytes without end.
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", random.c_str()), 0);
  test::writeFile(huge, "");
  // The ll matters: 8 << 30 is 8589934592, more than a 32-bit int holds. The file is sparse and
  // takes next to no room on the disk.
  ASSERT_EQ(truncate(huge.c_str(), 8ll << 30), 0);  // 8 GiB of nothing
  test::makeDirs(c.dir / "folder.iso");
  struct Case {
    std::string image;
    std::string text;
  };
  const Case cases[] = {
      {fifo, "Not an Xbox disc image"},
      {zero, "Not an Xbox disc image"},
      {random, "Not an Xbox disc image"},
      {huge, "Not an Xbox disc image"},
      {c.dir / "folder.iso", "Not an Xbox disc image"},
      {c.dir / "gone.iso", "Cannot read the disc image: No such file or directory"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.image);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(verdictText(c.check(k.image)), k.text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "nothing is read through";
    EXPECT_TRUE(c.progress.empty());
  }
  EXPECT_FALSE(guard.released) << "the FIFO was never opened";
}

// Each change is made from the first progress report, when reading has begun and the result is
// still open. The check has to notice it by comparing the file with what it was at the start, and
// must then keep nothing.
TEST(DiscCheck, AnImageThatChangesWhileItIsReadIsSaidToHaveChanged) {
  Checker c;
  const std::string image = c.dir / "Disc2.iso", other = c.dir / "other.iso";
  struct Case {
    const char* what;
    // Returns void because the gtest ASSERT macros used in the lambdas contain a plain return.
    std::function<void()> change;
  };
  // The first two sizes are 1 MiB and 4 MiB, so they shrink and grow the image only while its own
  // size lies between them. The replacement is made with the same options as the original, so its
  // contents give nothing away; it is another file under the same path.
  const Case cases[] = {
      {"shrinks", [&] { ASSERT_EQ(truncate(image.c_str(), 1 << 20), 0); }},
      {"grows", [&] { ASSERT_EQ(truncate(image.c_str(), 4 << 20), 0); }},
      {"is replaced", [&] { test::makeXboxImage(other); ASSERT_EQ(rename(other.c_str(), image.c_str()), 0); }},
      {"is touched", [&] {
         // The first entry is the access time, left as it is, the second the modification time.
         // Size and bytes stay the same, so the time alone betrays this change.
         const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), later, 0), 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Made anew each round, since the round before left it cut, grown, replaced or touched.
    test::makeXboxImage(image);
    const DiscVerdict verdict = c.check(image, [&](uint64_t) { k.change(); });
    EXPECT_EQ(verdictText(verdict), "The disc image changed while it was checked");
    EXPECT_FALSE(test::fileExists(c.record)) << "what it said then is kept";
  }
}

// The record keeps facts, not verdicts: the hash is reused while the key holds, and the list is
// applied afresh at each check. The steps build on one another, so their order matters.
TEST(DiscCheck, ACheckedImageIsNotReadAgainUntilItsKeyChanges) {
  Checker c;
  const std::string image = c.dir / "Disc2.iso";
  const uint64_t size = test::makeXboxImage(image);
  // Taken before the byte is changed; the record goes on holding this hash while the file's real
  // one is already different.
  const std::string original = test::sha1sum(image);
  test::writeFile(c.list, listLine(original, size, "yes", "Disc 2"));
  EXPECT_EQ(verdictText(c.check(image)), "Verified: Disc 2");
  EXPECT_FALSE(c.progress.empty());

  // Other bytes under the same key: a check that read the image would see them.
  struct stat st;
  // Saves the modification time that the record's key holds, from which the later touch is
  // reckoned.
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  ASSERT_NO_FATAL_FAILURE(test::changeByteUnseen(image));
  EXPECT_EQ(verdictText(c.check(image)), "Verified: Disc 2");
  EXPECT_TRUE(c.progress.empty()) << "read again";

  // A port's new list applies to what was kept.
  test::writeFile(c.list, listLine(original, size, "no", "Disc 1"));
  EXPECT_EQ(verdictText(c.check(image)), "Wrong disc: Disc 1");
  test::writeFile(c.list, listLine(std::string(40, '0'), size, "yes", "Disc 2"));
  // The kept hash is on no line of this list, so the verdict changes without a read.
  EXPECT_EQ(c.check(image).kind, Kind::Unknown);
  EXPECT_TRUE(c.progress.empty());

  // Touched, it is read again and the changed byte shows.
  const timespec touched[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  // One second later than the time in the key is enough to make the kept facts void.
  ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), touched, 0), 0);
  // Lists the hash of the changed bytes. Had the check still used the kept hash, it would have
  // found no match and said unknown dump.
  test::writeFile(c.list, listLine(test::sha1sum(image), size, "no", "Disc 2 with a changed byte"));
  EXPECT_EQ(verdictText(c.check(image)), "Wrong disc: Disc 2 with a changed byte");
  EXPECT_FALSE(c.progress.empty());

  // A record the launcher cannot use costs a read, nothing else.
  for (const char* record : {"", "garbage\n\x01\xFF", "1 2 3\n"}) {
    test::writeFile(c.record, record);
    EXPECT_EQ(verdictText(c.check(image)), "Wrong disc: Disc 2 with a changed byte");
    EXPECT_FALSE(c.progress.empty());
  }
}

TEST(DiscCheck, TheRecordKeysOnDeviceInodeSizeAndTimeAndKeepsTheLatest) {
  // In order: device, inode, size, modification time in nanoseconds. The size is above 32 bits and
  // the time has a nanosecond part, so a field narrowed or rounded on its way through the text
  // would fail the lookup.
  const DiscKey key{2049, 131, 7825162240ull, 1700000000123456789};
  DiscFacts facts;
  facts.layout = DiscLayout::FullDisc;
  facts.size = key.size;
  facts.sha1 = std::string(40, 'a');
  const std::string text = withCheckedDisc("", key, facts);
  DiscFacts found;
  ASSERT_TRUE(findCheckedDisc(text, key, found));
  EXPECT_EQ(found.layout, DiscLayout::FullDisc);
  EXPECT_EQ(found.sha1, facts.sha1);
  // -1 stands for no damage, as 0 would be a valid offset.
  EXPECT_EQ(found.damagedAt, -1);

  struct Case {
    const char* what;
    DiscKey other;
  };
  const Case others[] = {
      {"device", {2050, 131, key.size, key.modifiedNs}},
      {"inode", {2049, 132, key.size, key.modifiedNs}},
      {"size", {2049, 131, key.size - 1, key.modifiedNs}},
      {"time", {2049, 131, key.size, key.modifiedNs + 1}},
  };
  // Each key differs from the stored one in a single field and by 1, so every field is shown to
  // count by itself.
  for (const Case& k : others) EXPECT_FALSE(findCheckedDisc(text, k.other, found)) << k.what;

  // A damaged image keeps where; the latest comes first, and at most
  // kCheckedDiscsKept are kept.
  DiscFacts damaged;
  damaged.layout = DiscLayout::GamePartition;
  damaged.damagedAt = 4096;
  std::string many = text;
  // Adds kCheckedDiscsKept + 5 images with inodes from 0 up, after the one already in the text.
  // The latest kCheckedDiscsKept stay, inodes 5 to kCheckedDiscsKept + 4, so 4 is gone and 5 is
  // the oldest left. The time -5, before 1970, checks that a negative value survives.
  for (uint64_t i = 0; i < kCheckedDiscsKept + 5; ++i) many = withCheckedDisc(many, {1, i, 10, -5}, damaged);
  ASSERT_TRUE(findCheckedDisc(many, {1, kCheckedDiscsKept + 4, 10, -5}, found));
  EXPECT_EQ(found.damagedAt, 4096);
  EXPECT_FALSE(findCheckedDisc(many, key, found)) << "the oldest went";
  EXPECT_FALSE(findCheckedDisc(many, {1, 4, 10, -5}, found));
  EXPECT_TRUE(findCheckedDisc(many, {1, 5, 10, -5}, found));
  // Checked again, an image has one line, the first.
  many = withCheckedDisc(many, {1, 20, 10, -5}, facts);
  // The text opens with a line that is no image, so the latest image starts after the first line
  // feed. Inode 20 is a repeat only while kCheckedDiscsKept is at least 16; below that it would
  // have been dropped already.
  EXPECT_EQ(many.find("1 20 10 -5"), many.find('\n') + 1);
  EXPECT_EQ(many.find("1 20 10 -5", many.find("1 20 10 -5") + 1), std::string::npos);
}

TEST(DiscCheck, TheListIsReadLinebyLineAndABadLineSpoilsNothing) {
  const std::string a = "0123456789abcdef0123456789abcdef01234567";
  const std::string A = "0123456789ABCDEF0123456789ABCDEF01234567";
  const std::string b(40, 'b');
  struct Case {
    const char* what;
    std::string text;
    size_t images, badLines;
    uint64_t buildSpace;
  };
  // The eleven bad lines: a use that is neither yes nor no, a negative size, no label, 39 digits,
  // 41 digits, a size above 64 bits, two bad build-space lines, an unknown line, a control
  // character and bytes that are not UTF-8. The good line after them must still count.
  const Case cases[] = {
      {"empty", "", 0, 0, 0},
      {"comments and blanks", "# nothing\n\n   \t\n  # indented\n", 0, 0, 0},
      {"one image", a + " 7825162240 yes Disc 2 (Europe)\n", 1, 0, 0},
      {"upper case, tabs, CRLF, a BOM, no final LF",
       "\xEF\xBB\xBF" + A + "\t7825162240\tno\tDisc 1\r\n" + b + " 10 yes x", 2, 0, 0},
      {"the build space", "build-space 9500000000\n", 0, 0, 9500000000ull},
      {"malformed lines", a + " 12 maybe Disc\n" + a + " -12 yes Disc\n" + a + " 12 yes\n" + a.substr(1) +
                              " 12 yes Disc\n" + a + "0 12 yes Disc\n" + a + " 99999999999999999999 yes Disc\n" +
                              "build-space lots\nbuild-space 1 2\nsomething else\n" + a + " 12 yes \x01" + "bell\n" +
                              a + " 12 yes \xFF\xFE\n" + b + " 5 yes Good\n",
       1, 11, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const KnownDiscs known = parseKnownDiscs(k.text);
    EXPECT_EQ(known.images.size(), k.images);
    EXPECT_EQ(known.badLines, k.badLines);
    EXPECT_EQ(known.buildSpace, k.buildSpace);
  }
  const KnownDiscs mixed = parseKnownDiscs("\xEF\xBB\xBF" + A + "\t7825162240\tno\tDisc 1\r\n");
  ASSERT_EQ(mixed.images.size(), 1u);
  // Hashes are brought to lower case on reading, so that they can be compared with the lower-case
  // ones the check computes.
  EXPECT_EQ(mixed.images[0].sha1, a);
  EXPECT_EQ(mixed.images[0].label, "Disc 1");
  EXPECT_FALSE(mixed.images[0].buildFrom);

  // The same hash twice with two labels: the first line counts.
  const KnownDiscs twice = parseKnownDiscs(a + " 100 no Disc 1\n" + a + " 100 yes Disc 2\n");
  DiscFacts facts;
  facts.layout = DiscLayout::GamePartition;
  facts.size = 100;
  facts.sha1 = a;
  EXPECT_EQ(verdictText(judgeDisc(facts, twice)), "Wrong disc: Disc 1");
  // A label is cut to kLabelMaxBytes without splitting a character.
  const KnownDiscs longLabel = parseKnownDiscs(a + " 100 yes " + std::string(kLabelMaxBytes - 1, 'x') + "\xC3\x9C!\n");
  ASSERT_EQ(longLabel.images.size(), 1u);
  // The two-byte character after the x's would straddle the limit: its first byte is the last that
  // fits. It is dropped whole, which leaves one byte less than the limit.
  EXPECT_EQ(longLabel.images[0].label, std::string(kLabelMaxBytes - 1, 'x'));

  // 100,000 lines, the image last: found, and in time that grows with the
  // lines (a reading that went over them again for each would take minutes).
  std::string big;
  for (int i = 0; i < 100000; ++i) {
    char sha1[41];
    // Padded to 40 hex digits, with one more byte for the terminator. Every number below 100000
    // starts with zeros, so none can equal the forty b's looked for.
    std::snprintf(sha1, sizeof sha1, "%040x", i);
    big += std::string(sha1) + " 7825162240 no Another disc " + std::to_string(i) + "\n";
  }
  big += b + " 100 yes The disc\n";
  const auto start = std::chrono::steady_clock::now();
  const KnownDiscs huge = parseKnownDiscs(big);
  // The size stays 100 from above and has to, as a match needs both hash and size.
  facts.sha1 = b;
  EXPECT_EQ(verdictText(judgeDisc(facts, huge)), "Verified: The disc");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(DiscCheck, VerdictsFollowFromTheFactsAndTheList) {
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  const KnownDiscs known = parseKnownDiscs(a + " 7825162240 yes Disc 2 (PAL)\n" + b + " 7825162240 no Disc 1 (PAL)\n" +
                                           c + " 7419363328 yes Disc 2 (PAL, game partition)\n");
  const KnownDiscs none;
  struct Case {
    const char* what;
    DiscLayout layout;
    uint64_t size;
    int64_t damagedAt;
    std::string sha1;
    // A reference, so known and none must be declared before the cases and outlive them.
    const KnownDiscs& list;
    std::string text;
  };
  const uint64_t full = 7825162240ull;
  // These fix the order of judgement: no descriptor, then damage, then the list. The shortest disc
  // to build is 7419363328 bytes, so an unlisted whole disc of 7000000000 counts as cut short at
  // its own end, while one of exactly 7419363328 is merely unknown. A game partition is not judged
  // by its length.
  const Case cases[] = {
      {"no descriptor", DiscLayout::None, full, -1, "", known, "Not an Xbox disc image"},
      {"unreadable part-way", DiscLayout::FullDisc, full, 123456789, "", known, "Damaged or incomplete at byte 123456789"},
      {"listed to build", DiscLayout::FullDisc, full, -1, a, known, "Verified: Disc 2 (PAL)"},
      {"listed as another disc", DiscLayout::FullDisc, full, -1, b, known, "Wrong disc: Disc 1 (PAL)"},
      {"hash listed, size not", DiscLayout::FullDisc, full - 2048, -1, a, known, "Unknown dump (SHA-1 aaaaaaaa...)"},
      {"a whole disc shorter than every one to build", DiscLayout::FullDisc, 7000000000, -1, c.substr(1) + "d", known,
       "Damaged or incomplete at byte 7000000000"},
      {"a whole disc as long as one", DiscLayout::FullDisc, 7419363328, -1, std::string(40, 'd'), known,
       "Unknown dump (SHA-1 dddddddd...)"},
      {"a trimmed game partition", DiscLayout::GamePartition, 3000000000, -1, "1a2b3c4d" + std::string(32, 'e'), known,
       "Unknown dump (SHA-1 1a2b3c4d...)"},
      {"no list", DiscLayout::GamePartition, 3000000000, -1, a, none, "Xbox disc image, not verified"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DiscFacts facts;
    facts.layout = k.layout;
    facts.size = k.size;
    facts.damagedAt = k.damagedAt;
    facts.sha1 = k.sha1;
    EXPECT_EQ(verdictText(judgeDisc(facts, k.list)), k.text);
  }
}

TEST(DiscCheck, TheSpaceABuildNeedsIsRoundedAgainstThePlayer) {
  struct Case {
    uint64_t needed, available;
    const char* text;
  };
  // Needed space is rounded up and free space down, to tenths of 10^9 bytes: 9410000000 shows as
  // 9.5 and 9499999999 as 9.4. Rounding both to the nearest would show 9.4 needed and 9.5 free. An
  // exact tenth such as 123.4 stays.
  const Case cases[] = {
      {9500000000ull, 3100000000ull, "Needs 9.5 GB free; 3.1 GB free"},
      {9410000000ull, 9499999999ull, "Needs 9.5 GB free; 9.4 GB free"},
      {1, 0, "Needs 0.1 GB free; 0.0 GB free"},
      {123400000000ull, 99999999999ull, "Needs 123.4 GB free; 99.9 GB free"},
  };
  for (const Case& k : cases) EXPECT_EQ(spaceText(k.needed, k.available), k.text);
  EXPECT_EQ(checkingText(45), "Checking the disc... 45%");
  // A percentage above 100 is capped.
  EXPECT_EQ(checkingText(130), "Checking the disc... 100%");
}

}  // namespace
