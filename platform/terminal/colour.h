// How the terminal is told a colour: exact 24-bit values when it can show
// them, else the nearest of the 256 xterm colours; on the Linux console, its
// own sixteen, which are the programs' sixteen.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/terminal/term_query.h"

namespace yard {

enum class ColourMode { kTrueColour, kXterm256, kConsole16 };

// From the values of TERM and COLORTERM (empty when unset).
ColourMode ChooseColourMode(std::string_view term, std::string_view colorterm);
// What the terminal answered of 24-bit colour over what the variables said
// (they are lost over ssh and mosh).
ColourMode AnsweredColourMode(ColourMode fromVariables, Answer trueColour);

// 0xRRGGBB.
using Rgb = uint32_t;
Rgb PaletteRgb(uint8_t colour);

// The xterm colour (16..255) nearest to rgb. The first sixteen are left out:
// they follow the user's theme, so nothing is known of how they look.
uint8_t NearestXterm256(Rgb rgb);

// The palette colour (0..15) nearest to rgb.
uint8_t NearestOf16(Rgb rgb);

}  // namespace yard
