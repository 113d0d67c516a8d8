// The site's map pictures as a WebAssembly module of their own, for the
// pages that run no program (the map list, a shared link): the page hands
// over a map file's bytes and gets the game's picture of it back, with the
// game's reason when it would refuse the map.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/site/map_picture.h"

namespace {

// The map is read from a file, as the game reads it, in the module's own
// memory-only folder.
constexpr const char* kBaseName = "/picture";
constexpr const char* kFileName = "/picture.dat";

std::string g_refusal;
std::vector<uint8_t> g_rgba;

}  // namespace

extern "C" {

// Draws the map file of `length` bytes; its picture is then at
// yard_map_picture_rgba(), 232 x 112 pixels of RGBA. Returns the refusal:
// empty when the game plays the map.
EMSCRIPTEN_KEEPALIVE const char* yard_map_picture(const uint8_t* bytes, int length) {
  std::FILE* f = std::fopen(kFileName, "wb");
  if (f == nullptr) return "The map could not be read.";
  const bool written =
      length <= 0 || std::fwrite(bytes, 1, static_cast<std::size_t>(length), f) == static_cast<std::size_t>(length);
  std::fclose(f);
  if (!written) return "The map could not be read.";
  yard::site::MapPicture drawn = yard::site::DrawMapFile(kBaseName);
  std::remove(kFileName);
  g_refusal = std::move(drawn.refusal);
  const yard::Palette& palette = yard::VgaPalette8();
  g_rgba.resize(drawn.picture.pixels.size() * 4);
  for (std::size_t i = 0; i < drawn.picture.pixels.size(); ++i) {
    const yard::Rgb8 c = palette[drawn.picture.pixels[i]];
    g_rgba[i * 4] = c.r;
    g_rgba[i * 4 + 1] = c.g;
    g_rgba[i * 4 + 2] = c.b;
    g_rgba[i * 4 + 3] = 255;
  }
  return g_refusal.c_str();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* yard_map_picture_rgba() { return g_rgba.data(); }
EMSCRIPTEN_KEEPALIVE int yard_map_picture_width() { return yard::site::kFrameCols * yard::kCellWidth; }
EMSCRIPTEN_KEEPALIVE int yard_map_picture_height() { return yard::site::kFrameRows * yard::CellHeight(true); }
}
