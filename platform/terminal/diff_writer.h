// Turns the change from the picture on the terminal to the next one into
// the bytes that make it: only the cells that look different, each run of
// them after an explicit cursor move, colours set only when they change (a
// blank has no foreground to set), a picture of any size inside
// synchronized-output markers. Remembers what the terminal shows.
#pragma once

#include <string>

#include "platform/terminal/colour.h"
#include "platform/text_cp437.h"
#include "platform/terminal/picture.h"

namespace yard {

class DiffWriter {
 public:
  explicit DiffWriter(ColourMode mode) : mode_(mode) {}

  ColourMode mode() const { return mode_; }
  // Something else set the terminal's colours: the next cell sets all of
  // its own.
  void forgetPen() { attrsKnown_ = false; }
  // Colours from now on in `mode`.
  void setMode(ColourMode mode) {
    mode_ = mode;
    attrsKnown_ = false;
  }

  // The terminal now shows `shown` and nothing is known of its cursor or
  // attributes (after a clear, a start, a return from a stop).
  void reset(TermGrid shown);

  struct Frame {
    const TermGrid* grid = nullptr;
    int termWidth = 0;  // the real terminal: what lies outside is not written
    int termHeight = 0;
    // Rows 1..scrollBottom scroll up by scrollRows before the cells are
    // written (the start-up screen's text window moving in step with the
    // console's), the new rows blank.
    int scrollRows = 0;
    int scrollBottom = 0;
    // Where to leave the terminal's cursor; 0 leaves it wherever.
    int cursorRow = 0;
    int cursorCol = 0;
    // Erase the terminal to black first (a start, a resize, a return from a
    // stop), inside the same synchronized update as the cells.
    bool clearFirst = false;
  };
  // Appends the bytes for one picture to `out`; nothing when the terminal
  // already shows it. Allocates nothing once `out` has grown to a picture's
  // size.
  void render(const Frame& frame, std::string& out);
  std::string render(const Frame& frame) {
    std::string out;
    render(frame, out);
    return out;
  }

  const TermGrid& shown() const { return shown_; }

 private:
  void moveTo(std::string& out, int row, int col);
  void clear(std::string& out);
  void setAttributes(std::string& out, const TermCell& cell);
  void colour(std::string& out, bool background, Rgb rgb) const;

  ColourMode mode_;
  TermGrid shown_;
  // The terminal's cursor; row 0 when unknown.
  int row_ = 0;
  int col_ = 0;
  bool attrsKnown_ = false;
  TermCell attrs_;
};

}  // namespace yard
