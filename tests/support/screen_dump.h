// Golden screens: a readable text dump of the cells (glyphs as Unicode, then a
// colour layer) compared with a file under tests/golden/.
#pragma once

#include <string>

#include "platform/frontend.h"

namespace yard::testing {

// Glyph rows as UTF-8 (blank glyphs as spaces), a line "--", then one row of
// colours per screen row: two hex digits per cell, ".." for blank glyphs.
std::string DumpScreen(const ScreenImage& image);
// Glyph rows only, trailing blanks trimmed.
std::string DumpText(const ScreenImage& image);
// One row of the glyph layer as UTF-8, trailing blanks trimmed.
std::string RowText(const ScreenImage& image, int row);

// Compares `actual` with tests/golden/<name>.txt; with YARD_UPDATE_GOLDEN=1 in
// the environment it writes the file instead.
void ExpectGolden(const std::string& name, const std::string& actual);

// UTF-8 of one code page 437 glyph as the screens show it.
std::string GlyphUtf8(unsigned char code);

}  // namespace yard::testing
