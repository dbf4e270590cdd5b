// launcher-disc-search: the search for disc images nearby as a small program
// of the launcher's own, which tasks/nearby_search.cpp runs once for each
// part of a request, all at once, so that a place that does not answer holds
// up nothing but the child reading it. It reports on descriptor 3 in the
// records of tasks/disc_search.h, as it goes, and last says it has ended.
//   launcher-disc-search LAUNCHER_PID look-up HOME CONFIG_HOME ROOT [SKIPPED]...
//       the folders to search, in order, each once
//   launcher-disc-search LAUNCHER_PID folder FOLDER HOME [SKIPPED]...
//       a folder's images and those of its immediate sub-folders
//   launcher-disc-search LAUNCHER_PID media PARENT HOME [SKIPPED]...
//       the same for each volume mounted in a media parent
// HOME is the home folder, whose images are "from home". A SKIPPED folder is
// never entered: one that did not answer earlier, or another place of the
// same request, which its own child reads.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tasks/disc_search.h"
#include "tasks/helper.h"

namespace {

constexpr int kUsage = 2;

void lookUp(const PlaceNames& names) {
  const SearchPlaces places = lookUpPlaces(names, kHelperReportFd);
  std::vector<std::string> reported;
  for (const std::string& folder : places.folders) {
    if (std::find(reported.begin(), reported.end(), folder) != reported.end()) continue;
    reported.push_back(folder);
    std::string body(1, kReportPlace);
    putCounted(body, folder);
    writeRecord(kHelperReportFd, body);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!joinLauncher(argc, argv) || argc < 5) return kUsage;
  const std::string job = argv[2];
  const int fixed = job == "look-up" ? 6 : 5;  // the arguments before the skipped folders
  if (argc < fixed) return kUsage;
  const std::vector<std::string> skipped(argv + fixed, argv + argc);
  if (job == "look-up") {
    lookUp(PlaceNames{argv[3], argv[4], argv[5], {}, skipped});
  } else if (job == "folder" || job == "media") {
    SearchPlaces places;
    (job == "folder" ? places.folders : places.mediaParents).push_back(argv[3]);
    places.home = argv[4];
    places.skipped = skipped;
    findNearbyImages(places, SearchLimits{}, kHelperReportFd);
  } else {
    return kUsage;
  }
  writeRecord(kHelperReportFd, std::string(1, kReportEnd));
  // Nothing is left to do: it ends at once, as the launcher, which may let
  // it go now, expects.
  _exit(0);
}
