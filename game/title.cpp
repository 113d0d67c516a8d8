/*
 * Opens the program: Calibrate counts how many passes of screen output and clock reading fit into
 * about a second, keeps the count in g.speedCount for FramePause, and hands over to TitleMenu,
 * which waits for a choice.
 */
#include <string>

#include "game/game.h"

namespace yard::game {

namespace {

// How long the calibration counts passes.
constexpr float kCalibrationSeconds = 1;

// Builds a stretch of one glyph for the title picture; count must not be negative, since the cast
// would turn it into a huge length.
std::string Run(int count, char code) { return std::string(static_cast<std::size_t>(count), code); }

}  // namespace

State Calibrate(Game& g) {
  Console& con = g.con;
  con.print("calculating speed");
  const float start = con.timer();
  // The time of day falls back to 0 at midnight; elapsed monotonic time ends
  // a calibration that starts just before it.
  const double monoStart = con.monotonic();
  // Counts from 1, so speedCount is not 0 when FramePause divides by it.
  for (int64_t pass = 1;; ++pass) {
    con.locate(2, 1);
    con.printNumber(con.timer());
    if (con.timer() >= start + kCalibrationSeconds || con.monotonic() - monoStart >= kCalibrationSeconds) {
      g.speedCount = pass;
      break;
    }
  }
  con.setMode();
  return State::Title;
}

State TitleMenu(Game& g) {
  Console& con = g.con;
  // A key other than 1, 2 or 3 draws the menu again and waits anew.
  for (;;) {
    con.clear();
    con.setColor(4);
    con.print(" B O L T Y A R D   V 2  ");
    con.print(Run(3, ' ') + Run(15, '\xDC') + '\xDB' + Run(4, ' '));
    con.print(Run(2, ' ') + Run(17, '\xDB') + '\xDD' + Run(4, ' '));
    con.print(' ' + Run(5, '\xB2') + Run(2, '\xDC') + '\xDF' + Run(15, ' '));
    con.print('\xDC' + Run(4, '\xB2') + Run(17, ' '));
    con.print(Run(4, '\xB2') + Run(15, ' '));
    for (int i = 0; i < 3; ++i) con.print("");
    con.setColor(12);
    con.print("1) The Game");
    con.print("2) Instructions");
    con.print("3) Exit");

    const std::string key = con.waitKey();
    if (key == "1") return State::MapMenu;
    if (key == "2") return State::Instructions;
    if (key == "3") {
      con.clear();
      con.endProgram();
    }
  }
}

}  // namespace yard::game
