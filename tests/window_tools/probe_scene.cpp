/*
 * Draws a fixed test picture, then echoes keys to screen and log; the scene's layout leaves row 16
 * onward to the prompt and key lines.
 */
#include "tests/window_tools/probe_scene.h"

#include <string>

namespace yard::probe {

namespace {

bool IsControl(int code) { return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31); }

std::string Codes(const std::string& key) {
  std::string out;
  // The unsigned cast keeps bytes above 127 positive; a two-byte key 0, 72 gives "0 72".
  for (char ch : key) out += (out.empty() ? "" : " ") + std::to_string(static_cast<unsigned char>(ch));
  return out;
}

}  // namespace

void DrawScene(Console& c) {
  for (int k = 0; k < 256; ++k) {
    // Skipped codes leave their cells untouched, so later glyphs keep their places.
    if (IsControl(k)) continue;
    c.locate(1 + k / 40, 1 + k % 40);
    c.setColor(static_cast<float>(1 + k % 15));
    c.printInline(std::string(1, static_cast<char>(k)));
  }
  for (int k = 0; k < 256; ++k) {
    // Code 255 lands on row 15, column 16.
    c.locate(9 + k / 40, 1 + k % 40);
    c.setColor(static_cast<float>(k));
    c.printInline("\xDB");
  }
}

void Run(Console& c, std::ostream& log) {
  c.print("Window probe: the start-up screen");
  c.print("80 x 25, 8 x 16 glyphs, light grey on black");
  c.printInline("Press a key");
  log << "startup" << std::endl;
  log << "key " << Codes(c.waitKey()) << std::endl;

  c.setMode();
  DrawScene(c);
  c.locate(16, 1);
  c.setColor(14);
  log << "name " << c.inputLine("Name") << std::endl;

  // No break here: leaving relies on an exception such as ProgramExit, which main catches.
  for (int n = 0;; ++n) {
    const std::string key = c.waitKey();
    log << "key " << Codes(key) << std::endl;
    if (key == "\x1b") c.endProgram();
    std::string text = "key " + std::to_string(n + 1) + ": " + Codes(key);
    // Padding overwrites leftovers when n = 8 returns to row 17.
    text.resize(30, ' ');
    c.locate(17 + n % 8, 1);
    c.setColor(static_cast<float>(10 + n % 6));
    c.printInline(text);
  }
}

}  // namespace yard::probe
