/*
 * Renders a screen image as text and checks it against a stored file. Each row becomes UTF-8 with
 * its trailing blanks cut, the rows are joined, and a colour layer and a cursor line follow.
 * ExpectGolden takes the finished text and either writes it out or compares it byte for byte.
 */
#include "tests/support/screen_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/tables.h"
#include "platform/text_cp437.h"

namespace yard::testing {

std::string GlyphUtf8(unsigned char code) {
  std::string s;
  // Blank glyphs are tested before the table lookup, so that different blank codes all print as a
  // plain space.
  AppendUtf8(s, IsBlankGlyph(code) ? U' ' : kCp437Unicode[code]);
  return s;
}

std::string RowText(const ScreenImage& image, int row) {
  std::string line;
  // Blanks between glyphs are kept; a row with nothing but blanks leaves last at 0 and gives an
  // empty string.
  int last = 0;
  for (int c = 1; c <= image.width; ++c)
    if (!IsBlankGlyph(image.at(row, c).glyph)) last = c;
  for (int c = 1; c <= last; ++c) line += GlyphUtf8(image.at(row, c).glyph);
  return line;
}

std::string DumpText(const ScreenImage& image) {
  std::string out;
  for (int r = 1; r <= image.height; ++r) out += RowText(image, r) + "\n";
  return out;
}

std::string DumpScreen(const ScreenImage& image) {
  std::string out = DumpText(image) + "--\n";
  for (int r = 1; r <= image.height; ++r) {
    std::string line;
    for (int c = 1; c <= image.width; ++c) {
      const Cell& cell = image.at(r, c);
      char buf[4];
      if (IsBlankGlyph(cell.glyph)) {
        line += "..";
      } else {
        std::snprintf(buf, sizeof buf, "%02X", cell.colour);
        line += buf;
      }
    }
    while (line.size() >= 2 && line.compare(line.size() - 2, 2, "..") == 0) line.resize(line.size() - 2);
    // A blank row still adds its newline, so the line number within the layer remains the screen
    // row.
    out += line + "\n";
  }
  // A hidden cursor adds no line, so showing or hiding it changes the dump.
  if (image.cursor.visible)
    out += "cursor " + std::to_string(image.cursor.row) + "," + std::to_string(image.cursor.col) +
           (image.cursor.insert ? " insert\n" : " overwrite\n");
  return out;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(YARD_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
  const char* update = std::getenv("YARD_UPDATE_GOLDEN");
  // Only the exact value 1 updates. That run returns before the comparison, so it reports no
  // difference.
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT leaves this function only; the calling test carries on.
  ASSERT_TRUE(in.good()) << "missing golden file " << path << " (run with YARD_UPDATE_GOLDEN=1 to create it)";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "golden screen " << name << " differs";
}

}  // namespace yard::testing
