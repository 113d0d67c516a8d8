// How the terminal is told a colour: exact 24-bit values when it says it can
// show them, else the nearest of the 256 xterm colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace yard {

enum class ColourMode { kTrueColour, kXterm256 };

// From the value of COLORTERM (empty when unset).
ColourMode ChooseColourMode(std::string_view colorterm);

// 0xRRGGBB.
using Rgb = uint32_t;
Rgb PaletteRgb(uint8_t colour);

// The xterm colour (16..255) nearest to rgb. The first sixteen are left out:
// they follow the user's theme, so nothing is known of how they look.
uint8_t NearestXterm256(Rgb rgb);

}  // namespace yard
