// The page table, the rows shown only on a condition, and the questions
// asked of them: which rows a page shows, which page a row is on, and at
// which position. The checks below fail the build when a page or a row goes
// missing from the table.
#include "ui/page_table.h"

#include <algorithm>
#include <cassert>

#include "settings/settings.h"

namespace {

constexpr int32_t kGameRows[]     = {RowStartGame, RowDisc, RowBuildGame, RowAddToSteam};
constexpr int32_t kVideoRows[]    = {RowResolution, RowDisplayMode, RowAspectRatio,
                                     RowFrameRate,  RowMsaa,        RowSmaa,
                                     RowSharpening, RowAmbientOcclusion, RowLighting};
constexpr int32_t kAudioRows[]    = {RowOutput, RowHitVoices};
constexpr int32_t kGameplayRows[] = {RowIntroMovies, RowUnlocks,     RowCpuCostumes,
                                     RowDedicationCard, RowFreeCamera, RowTextureDump,
                                     RowKeyboardPlayer};
constexpr int32_t kUpdatesRows[]  = {RowReleaseCheck, RowCheckAtStartup};

}  // namespace

//   name        description                                                               isSettingsPage  rows              PageId
constexpr std::array<PageDef, kPageCount> kPages = {{
    {"Game",     "Starts the game, or builds it from your own Disc 2 ISO",                 false,          kGameRows},      // PageGame
    {"Video",    "Display, frame rate, anti-aliasing, post-processing, and aspect ratio",  true,           kVideoRows},     // PageVideo
    {"Audio",    "Surround output and imported Morvane hit voice volume",                  true,           kAudioRows},     // PageAudio
    {"Gameplay", "Boot behavior, unlocks, costumes, free camera, dumps, and keyboard",     true,           kGameplayRows},  // PageGameplay
    {"Updates",  "Checks GitHub for a newer release and installs it",                      true,           kUpdatesRows},   // PageUpdates
}};
// An initialiser list that is too short still compiles and leaves the last entries zeroed, so a
// null name at the end betrays a missing page. Entries must follow PageId order, because pageDef
// indexes by it.
static_assert(kPages.back().name != nullptr, "one PageDef per PageId");

namespace {

// Found by the launcher's Steam command: a Steam installation with an
// account, the launcher not started by Steam (app/add_to_steam.h).
bool steamFound(const LauncherState& state) { return state.steamRow != SteamRow::Hidden; }

//   row             shown while
constexpr RowCondition kRowConditions[] = {
    {RowAddToSteam,  steamFound},
};

// Counts over all pages instead of stopping at the first match, so a row listed twice (count 2)
// fails just as a forgotten one (count 0) does.
constexpr bool everyRowOnOnePage() {
  for (int32_t id = 0; id < kRowCount; ++id) {
    size_t pages = 0;
    for (const PageDef& page : kPages) pages += static_cast<size_t>(std::ranges::count(page.rows, id));
    if (pages != 1) return false;
  }
  return true;
}
static_assert(everyRowOnOnePage(), "every RowId stands on exactly one page");
// Video already fills the limit with nine rows; a tenth needs kMaxPageRows raised.
static_assert(std::ranges::all_of(kPages, [](const PageDef& p) { return p.rows.size() <= static_cast<size_t>(kMaxPageRows); }),
              "kMaxPageRows holds the longest page");

}  // namespace

const PageDef& pageDef(int32_t page) {
  assert(page >= 0 && page < kPageCount && "page outside the page table");
  // With asserts compiled out, the clamp still keeps the index in range: -1 gives Game and 5 gives
  // Updates.
  return kPages[static_cast<size_t>(std::clamp(page, 0, kPageCount - 1))];
}

bool rowShown(const LauncherState& state, int32_t rowId) {
  for (const RowCondition& condition : kRowConditions)
    if (condition.rowId == rowId) return condition.holds(state);
  return true;
}

ShownRows shownRows(const LauncherState& state, int32_t page) {
  ShownRows shown;
  for (int32_t rowId : pageDef(page).rows)
    if (rowShown(state, rowId)) shown.ids[shown.count++] = rowId;
  return shown;
}

int32_t rowPage(int32_t rowId) {
  for (int32_t page = 0; page < kPageCount; ++page)
    if (std::ranges::count(pageDef(page).rows, rowId) != 0) return page;
  // Reached only by an id outside 0 to kRowCount - 1, since the build check places the others.
  assert(false && "row on no page");
  return PageGame;
}

int32_t rowPosition(const LauncherState& state, int32_t rowId) {
  const ShownRows rows = shownRows(state, rowPage(rowId));
  const auto found = std::ranges::find(rows, rowId);
  return found == rows.end() ? 0 : static_cast<int32_t>(found - rows.begin());
}
