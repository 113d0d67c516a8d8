// yard_screenshot: the picture of a golden screen dump (glyph rows in UTF-8,
// "--", colour rows, optional cursor line) as a binary PPM.
//
//   yard_screenshot DUMP.txt OUT.ppm [--aspect]
//
// --aspect scales each pixel to 5 x 6 (1600 x 1200 for the 40 x 25 screen),
// the shape the screen has on a 4:3 monitor.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pixels/picture_files.h"
#include "platform/pixels/pixels.h"
#include "platform/tables.h"

namespace {

// The lead byte gives the number of bytes that follow, and 0x3F shifted right by that number keeps
// its payload bits. For C3 A9, extra is 1 and C3 & 1F is 3; 3 shifted left by 6, or'd with 29,
// gives E9. A sequence cut off by the end of the line yields the bits read so far.
std::vector<char32_t> DecodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

// On false, error says why, and image may already hold the rows before the bad one, so the caller
// must not draw it.
bool ParseDump(std::istream& in, yard::ScreenImage& image, std::string& error) {
  std::map<char32_t, uint8_t> codes;
  // Counting down lets the lowest code win where the table repeats a character; a space is then
  // fixed at 32, whatever else maps to it.
  for (int k = 255; k >= 0; --k) codes[yard::kCp437Unicode[k]] = static_cast<uint8_t>(k);
  codes[U' '] = 32;

  std::vector<std::vector<char32_t>> glyphRows;
  std::string line;
  while (std::getline(in, line) && line != "--") glyphRows.push_back(DecodeUtf8(line));
  std::vector<std::string> colourRows;
  std::string cursorLine;
  while (std::getline(in, line)) {
    // A cursor line is kept apart so that it doesn't count as a colour row below; if there are
    // several, the last one wins.
    if (line.rfind("cursor ", 0) == 0) {
      cursorLine = line;
    } else {
      colourRows.push_back(line);
    }
  }
  const int height = static_cast<int>(glyphRows.size());
  if (height == 0 || colourRows.size() != glyphRows.size()) {
    error = "not a screen dump (glyph rows, \"--\", as many colour rows)";
    return false;
  }
  std::size_t widest = 0;
  for (const auto& row : glyphRows) widest = std::max(widest, row.size());
  // One row of 41 glyphs, or a height other than 25, makes it an 80-column text screen.
  image.graphics = widest <= 40 && height == 25;
  image.width = image.graphics ? 40 : 80;
  image.height = height;
  // Cells past the end of a short row stay blanks of colour 0.
  image.cells.assign(static_cast<std::size_t>(image.width) * height, yard::Cell{32, 0});
  for (int r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < glyphRows[r].size() && static_cast<int>(c) < image.width; ++c) {
      auto it = codes.find(glyphRows[r][c]);
      if (it == codes.end()) {
        error = "row " + std::to_string(r + 1) + " holds a character outside code page 437";
        return false;
      }
      yard::Cell& cell = image.at(r + 1, static_cast<int>(c) + 1);
      cell.glyph = it->second;
      // Two hex digits per cell: column index 3 reads characters 6 and 7, and "1f" becomes 31. A
      // ".." leaves colour 0.
      const std::string hex = colourRows[r].substr(2 * c, 2);
      if (hex.size() == 2 && hex != "..") cell.colour = static_cast<uint8_t>(std::stoi(hex, nullptr, 16));
    }
  }
  if (!cursorLine.empty()) {
    int row = 0, col = 0;
    char mode[16] = {};
    if (std::sscanf(cursorLine.c_str(), "cursor %d,%d %15s", &row, &col, mode) == 3) {
      image.cursor.visible = true;
      image.cursor.row = row;
      image.cursor.col = col;
      image.cursor.insert = std::string(mode) == "insert";
      // Needs the cells filled in first, as the cursor takes the colour of the cell it stands on.
      image.cursor.colour = image.at(row, col).colour;
    }
  }
  return true;
}

// Integer division repeats pixels: with sx 5, output columns 0 to 4 all read input column 0.
yard::IndexedImage Scale(const yard::IndexedImage& in, int sx, int sy) {
  yard::IndexedImage out;
  out.width = in.width * sx;
  out.height = in.height * sy;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.pixels[static_cast<std::size_t>(y) * out.width + x] = in.at(x / sx, y / sy);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--aspect")) {
    std::fprintf(stderr, "usage: yard_screenshot DUMP.txt OUT.ppm [--aspect]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "yard_screenshot: cannot read %s\n", argv[1]);
    return 1;
  }
  yard::ScreenImage image;
  std::string error;
  if (!ParseDump(in, image, error)) {
    std::fprintf(stderr, "yard_screenshot: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  yard::IndexedImage picture = yard::RenderScreen(image);
  // A fourth argument can only be --aspect here. Scaling copies palette indexes, so no new colours
  // arise.
  if (argc == 4) picture = Scale(picture, 5, 6);
  if (!yard::WritePpm(argv[2], picture, yard::VgaPalette8())) {
    std::fprintf(stderr, "yard_screenshot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
