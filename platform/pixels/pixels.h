// Cells to pixels. The 40 x 25 screen becomes the 320 x 200 picture of
// palette indices that the window scales up; the start-up text screen becomes
// 8 x 16 glyphs (640 x 400 for 80 x 25). Pure functions of the screen image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace yard {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row-major palette indices

  uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const IndexedImage&) const = default;
};

struct Rgb8 {
  uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};
using Palette = std::array<Rgb8, 256>;

// Pixel size of one cell: 8 x 8 on the 40 x 25 screen, 8 x 16 on the start-up
// text screen.
constexpr int kCellWidth = 8;
constexpr int CellHeight(bool graphics) { return graphics ? 8 : 16; }

// Glyph pixels in the cell's colour, every other pixel colour 0; the cursor
// overlay XOR-ed with its colour into the whole cell (overwrite) or its lower
// half (insert).
void RenderScreen(const ScreenImage& image, IndexedImage& out);
// Only the cell at (row, col), 1-based, into a picture RenderScreen made of a
// screen of the same size and mode: a front end redraws what changed.
void RenderCell(const ScreenImage& image, int row, int col, IndexedImage& out);
// Whether the cell at (row, col) looks different in `next` than in `shown`
// (two screens of the same size): it changed, or the cursor left it or came
// to it.
bool CellChanged(const ScreenImage& shown, const ScreenImage& next, int row, int col);
// What a window shows before the program prints: the 80 x 25 text screen,
// blank.
ScreenImage BlankTextScreen();
IndexedImage RenderScreen(const ScreenImage& image);

// The VGA default palette in 8 bits per channel.
const Palette& VgaPalette8();

// The palette as opaque 32-bit pixels, in the order a pixel buffer wants:
// a window surface's 0xAARRGGBB words, or the red, green, blue and alpha
// bytes of a canvas (one little-endian word a pixel).
enum class PixelOrder { kArgbWords, kRgbaBytes };
std::array<uint32_t, 256> PalettePixels(const Palette& palette, PixelOrder order);

// One glyph of the 8 x 8 font, each of its pixels `scale` x `scale`: the
// glyph's pixels in the cell's colour, the rest colour 0.
IndexedImage IconImage(const Cell& glyph, int scale);

}  // namespace yard
