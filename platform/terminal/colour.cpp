/*
 * Chooses how colours are sent to the terminal and finds the closest colour it offers. The mode
 * comes from environment variables and may be corrected by the terminal's own answer. Both
 * nearest-colour searches compare squared RGB distances and keep the lowest index on a tie.
 */
#include "platform/terminal/colour.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/tables.h"

namespace yard {

ColourMode ChooseColourMode(std::string_view term, std::string_view colorterm) {
  // Tested first, so COLORTERM cannot move the console off its sixteen colours.
  if (term == "linux") return ColourMode::kConsole16;
  std::string v(colorterm);
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  if (v.find("truecolor") != std::string::npos || v.find("24bit") != std::string::npos) return ColourMode::kTrueColour;
  return ColourMode::kXterm256;
}

ColourMode AnsweredColourMode(ColourMode fromVariables, Answer trueColour) {
  // An answer does not override the console mode, and no answer leaves the guess from the
  // variables.
  if (fromVariables == ColourMode::kConsole16 || trueColour == Answer::kUnknown) return fromVariables;
  return trueColour == Answer::kYes ? ColourMode::kTrueColour : ColourMode::kXterm256;
}

Rgb PaletteRgb(uint8_t colour) {
  const Rgb6& p = kVgaPalette[colour];
  return (Rgb{Dac8(p.r)} << 16) | (Rgb{Dac8(p.g)} << 8) | Dac8(p.b);
}

namespace {

Rgb XtermRgb(int i) {
  if (i >= 232) {
    Rgb v = static_cast<Rgb>(8 + 10 * (i - 232));
    return (v << 16) | (v << 8) | v;
  }
  static constexpr Rgb kLevel[6] = {0, 95, 135, 175, 215, 255};
  // The 6 x 6 x 6 cube counts blue fastest: colour 110 gives c = 94, levels 2, 3 and 4, so 135,
  // 175, 215. Indices below 16 are not valid here.
  int c = i - 16;
  return (kLevel[c / 36] << 16) | (kLevel[c / 6 % 6] << 8) | kLevel[c % 6];
}

// The square root is left out because it would not change which colour is nearest.
long Distance(Rgb a, Rgb b) {
  long dr = static_cast<long>(a >> 16) - static_cast<long>(b >> 16);
  long dg = static_cast<long>((a >> 8) & 0xFF) - static_cast<long>((b >> 8) & 0xFF);
  long db = static_cast<long>(a & 0xFF) - static_cast<long>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

uint8_t NearestXterm256(Rgb rgb) {
  int best = 16;
  long bestDistance = Distance(rgb, XtermRgb(16));
  for (int i = 17; i < 256; ++i) {
    long d = Distance(rgb, XtermRgb(i));
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t NearestOf16(Rgb rgb) {
  uint8_t best = 0;
  long bestDistance = Distance(rgb, PaletteRgb(0));
  for (int i = 1; i < 16; ++i) {
    const long d = Distance(rgb, PaletteRgb(static_cast<uint8_t>(i)));
    if (d < bestDistance) {
      best = static_cast<uint8_t>(i);
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace yard
