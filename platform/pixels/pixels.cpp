#include "platform/pixels/pixels.h"

#include <fstream>

#include "platform/pixels/font.h"
#include "platform/tables.h"

namespace yard {

namespace {

const uint8_t* Glyph(bool graphics, uint8_t code) { return graphics ? kFont8x8[code] : kFont8x16[code]; }

}  // namespace

void RenderScreen(const ScreenImage& image, IndexedImage& out) {
  const int cellHeight = CellHeight(image.graphics);
  out.width = image.width * kCellWidth;
  out.height = image.height * cellHeight;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int row = 1; row <= image.height; ++row) {
    for (int col = 1; col <= image.width; ++col) {
      const Cell& cell = image.at(row, col);
      const uint8_t* glyph = Glyph(image.graphics, cell.glyph);
      uint8_t* dst = &out.pixels[static_cast<std::size_t>((row - 1) * cellHeight) * out.width + (col - 1) * kCellWidth];
      for (int y = 0; y < cellHeight; ++y, dst += out.width) {
        const uint8_t bits = glyph[y];
        for (int x = 0; x < kCellWidth; ++x) dst[x] = (bits & (0x80 >> x)) ? cell.colour : 0;
      }
    }
  }
  const CursorOverlay& cur = image.cursor;
  if (cur.visible && cur.row >= 1 && cur.row <= image.height && cur.col >= 1 && cur.col <= image.width) {
    const int first = cur.insert ? cellHeight / 2 : 0;
    for (int y = first; y < cellHeight; ++y) {
      uint8_t* dst = &out.pixels[static_cast<std::size_t>((cur.row - 1) * cellHeight + y) * out.width +
                                 (cur.col - 1) * kCellWidth];
      for (int x = 0; x < kCellWidth; ++x) dst[x] ^= cur.colour;
    }
  }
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

bool WritePpm(const std::string& path, const IndexedImage& image, const Palette& palette) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  std::vector<char> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (uint8_t index : image.pixels) {
    const Rgb8& c = palette[index];
    rgb.push_back(static_cast<char>(c.r));
    rgb.push_back(static_cast<char>(c.g));
    rgb.push_back(static_cast<char>(c.b));
  }
  out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out.flush());
}

bool WritePgm(const std::string& path, const IndexedImage& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  return static_cast<bool>(out.flush());
}

bool ReadPgm(const std::string& path, IndexedImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P5" || maxval != 255 || width <= 0 || height <= 0)
    return false;
  in.get();  // the one whitespace byte before the pixels
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
  if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()))) return false;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  return true;
}

}  // namespace yard
