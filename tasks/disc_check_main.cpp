// launcher-disc-check: the disc check of one image as a small program of
// the launcher's own, which tasks/disc_check.cpp runs for each disc taken,
// so that an image on a share or a card that stops answering holds up
// nothing but this program. It reports on descriptor 3 in the records
// below, as it goes, and ends with the verdict.
//   launcher-disc-check LAUNCHER_PID IMAGE KNOWN_DISCS CHECKED_DISCS
// KNOWN_DISCS is the installation's list of known images (it may be
// missing), CHECKED_DISCS the record of images already checked, which it
// reads and writes.
#include <time.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tasks/disc_image.h"
#include "tasks/helper.h"

namespace {

constexpr int kUsage = 2;
constexpr uint64_t kProgressEveryNs = 100 * 1000 * 1000;  // a report while reading, at most this often

uint64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

void report(char kind, std::initializer_list<std::string> fields) {
  std::string body(1, kind);
  for (const std::string& field : fields) putCounted(body, field);
  writeRecord(kHelperReportFd, body);
}

}  // namespace

int main(int argc, char** argv) {
  if (!joinLauncher(argc, argv) || argc != 5) return kUsage;
  uint64_t reportedAt = 0;
  bool reported = false;
  DiscCheckListener listener;
  listener.buildSpace = [](uint64_t bytes) { report(kDiscReportSpace, {std::to_string(bytes)}); };
  listener.progress = [&](uint64_t done, uint64_t total) {
    const uint64_t now = monotonicNs();
    if (reported && now < reportedAt + kProgressEveryNs) return;
    reported = true;
    reportedAt = now;
    report(kDiscReportProgress, {std::to_string(done), std::to_string(total)});
  };
  const DiscVerdict verdict = checkDiscImage({argv[2], argv[3], argv[4]}, listener);
  // A sanitized build checks for leaks before it says the verdict: the
  // launcher ending meanwhile (and with it this program) cannot then cut
  // the check short in the middle of an exit.
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  report(kDiscReportVerdict, {std::to_string(static_cast<int>(verdict.kind)), std::to_string(verdict.offset),
                              verdict.sha1, verdict.label, verdict.detail});
  return 0;
}
