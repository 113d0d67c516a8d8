// Display reference data: the Unicode form of each code page 437 glyph and the
// VGA default 256-colour palette (6-bit intensities).
#pragma once

#include <cstdint>

namespace yard {

struct Rgb6 {
  uint8_t r, g, b;
};

extern const char32_t kCp437Unicode[256];
extern const Rgb6 kVgaPalette[256];

// 6-bit DAC value to 8 bits: v * 255 / 63, rounded.
constexpr uint8_t Dac8(uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }

}  // namespace yard
