// The five pages of the screen in one constant table: each page's name,
// description, whether it holds settings, and its rows top to bottom; read
// through pageDef, and asked where a row stands. Plain data that calls no
// SDL; the pages' ids are state/screen.h's, navigation on the table is
// ui/pages.h, and the drawing reads it too.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "state/screen.h"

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
// Where a row stands: its page and its position on that page. Every row
// stands on exactly one page.
int32_t rowPage(int32_t rowId);
int32_t rowPosition(int32_t rowId);
