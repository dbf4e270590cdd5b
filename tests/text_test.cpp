// Text fitting: widths in the debug font, UTF-8-safe cuts, and the footer's
// two-line wrap with its ellipsis, checked against the lines the player reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/text.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TextWidth, EightUnitsPerByteTimesScale) {
  EXPECT_EQ(textWidth("", 2), 0);
  EXPECT_EQ(textWidth("Play", 1), 32);
  EXPECT_EQ(textWidth("Play", 2.5f), 80);
  EXPECT_EQ(textWidth("a b", 1), 24);         // a blank is as wide as any byte
  EXPECT_EQ(textWidth("\xC3\x9C", 1), 16);     // bytes, not characters
}

TEST(TruncateUtf8, CutsBackToACharacterBoundary) {
  const std::string disc = "Disc: \xC3\x9C";  // 6 bytes and U+00DC
  const std::string euro = "ab\xE2\x82\xAC";  // U+20AC is three bytes
  const std::string face = "\xF0\x9F\x98\x80!";
  struct Case {
    std::string text;
    size_t n;
    std::string expected;
  };
  const Case cases[] = {
      {disc, 7, "Disc: "},
      {disc, 8, disc},
      {disc, 100, disc},
      {disc, 0, ""},
      {"0123456789", 10, "0123456789"},
      {"0123456789", 11, "0123456789"},
      {"0123456789", 4, "0123"},
      {euro, 3, "ab"},
      {euro, 4, "ab"},
      {euro, 5, euro},
      {face, 1, ""},
      {face, 3, ""},
      {face, 4, "\xF0\x9F\x98\x80"},
      {"", 0, ""},
      {"", 5, ""},
      {"\x80\x80\x80", 2, ""},      // nothing but continuation bytes
      {"a\xC3", 1, "a"},            // a lead byte at the cut is a boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" to " << c.n);
    const std::string_view cut = truncateUtf8(c.text, c.n);
    EXPECT_EQ(cut, c.expected);
    EXPECT_EQ(cut.data(), c.text.data());  // a prefix of the text, not a copy
  }
}

struct WrapCase {
  const char* text;
  float width;
  Lines expected;
};

const std::string kPort = "Which player port the keyboard controls when a controller is also plugged in";

TEST(WrapText, FitsTheFooterLines) {
  const std::string word42(42, 'x');
  const std::string word70(70, 'y');
  const WrapCase cases[] = {
      {"Saves settings and launches the game (F5 or Start)", 250,
       {"Saves settings and launches the", "game (F5 or Start)"}},
      {kPort.c_str(), 250, {"Which player port the keyboard", "controls when a controller i..."}},
      {kPort.c_str(), 218, {"Which player port the", "keyboard controls when a..."}},
      {word42.c_str(), 250, {std::string(31, 'x'), std::string(11, 'x')}},
      // Hard breaks that still do not fit: the second is cut to m - 3.
      {word70.c_str(), 250, {std::string(31, 'y'), std::string(28, 'y') + "..."}},
      {"   word", 250, {"word"}},
      {"     ", 250, {}},
      {"", 250, {}},
      // A blank exactly at start + m: the line holds m bytes.
      {"abcde fgh", 40, {"abcde", "fgh"}},
      {"abcde fghij", 48, {"abcde", "fghij"}},  // m = 6
      {"abcdef ghi", 48, {"abcdef", "ghi"}},    // the blank at start + 6
      // Widths of 47 and less all give five bytes a line.
      {"abcdefghij", 0, {"abcde", "fghij"}},
      {"abcdefghij", 47, {"abcde", "fghij"}},
      {"abcdefghijk", -100, {"abcde", "fg..."}},
      {"abcdefghij", 48, {"abcdef", "ghij"}},
      // The blank before the ellipsis goes; the rest of the text is unchanged.
      {"one two abcdef gh ijkl", 80, {"one two", "abcdef..."}},
      {"one two three four five six seven", 80, {"one two", "three f..."}},
      {"fits  exactly  ", 250, {"fits  exactly  "}},
      {"short\ttab", 250, {"short\ttab"}},  // only the space is a blank
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.width);
    EXPECT_EQ(wrapText(c.text, c.width), c.expected);
  }
}

TEST(WrapText, NeverCutsACharacterBeforeTheEllipsis) {
  // 27 ASCII bytes, then two-byte characters across the m - 3 cut at width 250.
  std::string text(27, 'a');
  for (int i = 0; i < 20; ++i) text += "\xC3\x9C";
  text = "x " + text;
  const Lines lines = wrapText(text, 250);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "x");
  EXPECT_EQ(lines[1], std::string(27, 'a') + "...");  // byte 28 would split U+00DC
}

TEST(WrapText, ExtremeWidthsAreHarmless) {
  const float widths[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity()};
  for (float width : widths) {
    SCOPED_TRACE(width);
    const Lines lines = wrapText(kPort, width);
    if (width > 40) {
      EXPECT_EQ(lines, Lines{kPort});
    } else {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], "pl...");
    }
  }
}

TEST(WrapText, ReusesTheLinesStorage) {
  WrappedText out;
  wrapText(kPort, 250, out);  // warm both lines
  const char* first = out.lines[0].data();
  const char* second = out.lines[1].data();

  wrapText("Builds the game from your Disc 2 ISO (~10 minutes)", 250, out);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.lines[0], "Builds the game from your Disc");
  EXPECT_EQ(out.lines[1], "2 ISO (~10 minutes)");
  EXPECT_EQ(out.lines[0].data(), first);
  EXPECT_EQ(out.lines[1].data(), second);

  wrapText("", 250, out);  // an empty text leaves no line counted
  EXPECT_EQ(out.count, 0);
  wrapText("Short", 250, out);
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(out.lines[0], "Short");
}

}  // namespace
