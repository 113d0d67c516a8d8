// The window's glyphs, one byte per pixel row, leftmost pixel in the top bit:
// code page 437 in 8 x 8 for the 40 x 25 screen and in 8 x 16 for the 80 x 25
// start-up text screen. Generated at build time from Debian's console-data
// fonts (GPL-2.0).
#pragma once

#include <cstdint>

namespace yard {

extern const uint8_t kFont8x8[256][8];
extern const uint8_t kFont8x16[256][16];

}  // namespace yard
