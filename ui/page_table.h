// The five pages of the screen in one constant table: each page's name,
// description, whether it holds settings, and its rows top to bottom; read
// through pageDef, and asked where a row stands. Beside it, the rows that
// stand on their page only while a condition of this machine holds, and the
// rows a page shows now. Plain data that calls no SDL; the pages' ids are
// state/screen.h's, navigation on the table is ui/pages.h, and the drawing
// reads it too.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "state/state.h"

inline constexpr int32_t kMaxPageRows = 9;  // the Video page's

struct PageDef {
  const char* name;
  const char* description;
  bool isSettingsPage;
  std::span<const int32_t> rows;  // RowIds
};

extern const std::array<PageDef, kPageCount> kPages;

// Checked access to the page table.
const PageDef& pageDef(int32_t page);

// A row that its page shows only while its condition holds: one that needs
// something the launcher finds on this machine as it runs. While it does
// not, the rows below it close up and the page is drawn, hit and navigated
// as if the row were not in the table.
struct RowCondition {
  int32_t rowId;
  bool (*holds)(const LauncherState& state);
};
bool rowShown(const LauncherState& state, int32_t rowId);

// The rows a page shows now, top to bottom: its table's, less those whose
// condition does not hold.
struct ShownRows {
  std::array<int32_t, kMaxPageRows> ids{};
  size_t count = 0;
  size_t size() const { return count; }
  int32_t operator[](size_t k) const { return ids[k]; }
  const int32_t* begin() const { return ids.data(); }
  const int32_t* end() const { return ids.data() + count; }
};
ShownRows shownRows(const LauncherState& state, int32_t page);

// Where a row stands: its page, and its position among the rows that page
// shows now. Every row stands on exactly one page.
int32_t rowPage(int32_t rowId);
int32_t rowPosition(const LauncherState& state, int32_t rowId);
