// STUB: replaced by the text fitting implementation.
#include "ui/text.h"

float textWidth(std::string_view text, float scale) { return 8.0f * scale * static_cast<float>(text.size()); }
std::string_view truncateUtf8(std::string_view text, size_t) { return text; }
void wrapText(std::string_view, float, WrappedText& out) { out.count = 0; }
std::vector<std::string> wrapText(std::string_view, float) { return {}; }
