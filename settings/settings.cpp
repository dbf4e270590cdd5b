// STUB: replaced by the settings model implementation.
#include "settings/settings.h"

const std::array<RowDef, kRowCount> kRows{};
const RowDef& rowDef(int32_t id) { return kRows[static_cast<size_t>(id)]; }
bool isActionRow(int32_t id) {
  return id == RowReleaseCheck || id == RowDisc || id == RowBuildGame || id == RowStartGame;
}
int32_t heightIndex(int32_t) { return 0; }
void fillRowValues(const Settings&, int32_t, RowArray&, RowArray&) {}
void storeRowValues(const RowArray&, const std::string&, int32_t, int32_t, const std::string&,
                    const DisplaySize&, Settings&) {}
std::string rowValueText(int32_t, int32_t) { return {}; }
