// Pictures as files, for the tools (the icon, the README's screenshots) and
// the tests; the programs themselves write none.
#pragma once

#include <string>

#include "platform/pixels/pixels.h"

namespace yard {

// PNG of the picture in the palette's colours, colour 0 transparent (for
// icons). False when the file cannot be written.
bool WritePng(const std::string& path, const IndexedImage& image, const Palette& palette);

// Binary PPM (P6) of the picture in the palette's colours, and binary PGM
// (P5) of the indices themselves. False when the file cannot be written.
bool WritePpm(const std::string& path, const IndexedImage& image, const Palette& palette);
bool WritePgm(const std::string& path, const IndexedImage& image);
// Reads a P5 file with maxval 255; false when it is not one.
bool ReadPgm(const std::string& path, IndexedImage& image);

}  // namespace yard
