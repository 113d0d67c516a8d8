/*
 * Draws character cells as a picture of palette indices. The full render sizes the picture and
 * passes each cell to RenderCell, which can later redraw alone the cells CellChanged picks out.
 * Colours stay indices until a table from PalettePixels turns them into 32-bit pixels.
 */
#include "platform/pixels/pixels.h"

#include <algorithm>
#include <array>

#include "platform/pixels/font.h"
#include "platform/tables.h"

namespace yard {

namespace {

const uint8_t* Glyph(bool graphics, uint8_t code) { return graphics ? kFont8x8[code] : kFont8x16[code]; }

}  // namespace

void RenderCell(const ScreenImage& image, int row, int col, IndexedImage& out) {
  const int cellHeight = CellHeight(image.graphics);
  const Cell& cell = image.at(row, col);
  const uint8_t* glyph = Glyph(image.graphics, cell.glyph);
  uint8_t* dst = &out.pixels[static_cast<std::size_t>((row - 1) * cellHeight) * out.width + (col - 1) * kCellWidth];
  for (int y = 0; y < cellHeight; ++y, dst += out.width) {
    const uint8_t bits = glyph[y];
    // The top bit of a glyph byte is the leftmost pixel. Unset bits write 0, which also wipes an
    // old cursor from the cell.
    for (int x = 0; x < kCellWidth; ++x) dst[x] = (bits & (0x80 >> x)) ? cell.colour : 0;
  }
  const CursorOverlay& cur = image.cursor;
  if (cur.visible && cur.row == row && cur.col == col) {
    const int first = cur.insert ? cellHeight / 2 : 0;
    for (int y = first; y < cellHeight; ++y) {
      uint8_t* line =
          &out.pixels[static_cast<std::size_t>((row - 1) * cellHeight + y) * out.width + (col - 1) * kCellWidth];
      // The XOR works on glyph pixels drawn just above, so rendering a cell twice does not switch
      // its cursor off.
      for (int x = 0; x < kCellWidth; ++x) line[x] ^= cur.colour;
    }
  }
}

bool CellChanged(const ScreenImage& shown, const ScreenImage& next, int row, int col) {
  if (!(next.at(row, col) == shown.at(row, col))) return true;
  if (next.cursor == shown.cursor) return false;
  // A cursor that moved or changed its look affects the cell it is on now and the one it was on
  // before.
  auto under = [&](const CursorOverlay& c) { return c.visible && c.row == row && c.col == col; };
  return under(next.cursor) || under(shown.cursor);
}

void RenderScreen(const ScreenImage& image, IndexedImage& out) {
  out.width = image.width * kCellWidth;
  out.height = image.height * CellHeight(image.graphics);
  // A reused picture may keep old values here; the loop below overwrites them all.
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int row = 1; row <= image.height; ++row)
    for (int col = 1; col <= image.width; ++col) RenderCell(image, row, col, out);
}

IndexedImage RenderScreen(const ScreenImage& image) {
  IndexedImage out;
  RenderScreen(image, out);
  return out;
}

const Palette& VgaPalette8() {
  static const Palette palette = [] {
    Palette p{};
    for (int i = 0; i < 256; ++i) p[i] = {Dac8(kVgaPalette[i].r), Dac8(kVgaPalette[i].g), Dac8(kVgaPalette[i].b)};
    return p;
  }();
  return palette;
}

std::array<uint32_t, 256> PalettePixels(const Palette& palette, PixelOrder order) {
  std::array<uint32_t, 256> out{};
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = palette[i].r, g = palette[i].g, b = palette[i].b;
    // Red 1, green 2, blue 3 gives 0xFF010203 as a word, or 0xFF030201, which little-endian memory
    // holds as bytes 1, 2, 3, 255.
    out[i] = 0xFF000000u | (order == PixelOrder::kArgbWords ? r << 16 | g << 8 | b : b << 16 | g << 8 | r);
  }
  return out;
}

IndexedImage IconImage(const Cell& glyph, int scale) {
  ScreenImage cell;
  cell.width = cell.height = 1;
  cell.graphics = true;
  cell.cells = {glyph};
  const IndexedImage small = RenderScreen(cell);
  IndexedImage out;
  out.width = small.width * scale;
  out.height = small.height * scale;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // Integer division repeats source pixels: at scale 3, x from 0 to 2 reads column 0.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = small.at(x / scale, y / scale);
  return out;
}

ScreenImage BlankTextScreen() {
  ScreenImage image;
  image.width = StartupScreen{}.width;
  image.height = StartupScreen{}.height;
  image.cells.assign(static_cast<std::size_t>(image.width) * image.height, Cell{32, 7});
  return image;
}

}  // namespace yard
