// yardedit: paints the 27 x 12 map cell by cell with a cursor, any glyph in
// any colour, and saves and loads it as a map file the game reads.
#pragma once

#include <deque>
#include <string>

#include "core/console.h"
#include "core/map_grid.h"

namespace yard::editor {

// Everything the editor holds for the whole run.
struct EditorState {
  MapGrid grid;
  int x = 13;        // cursor column, 1..27
  int y = 6;         // cursor row, 1..12
  float colour = 0;  // 0..15
  float code = 0;    // glyph code, a whole number 0..255
  int mode = 0;      // 0 move mode, 1 paint mode
  // Base name of the map file (without ".dat"); asked by the first save,
  // replaced by every successful load.
  std::string fileName;
  std::string key;  // the last key read
  int oldX = 13;
  int oldY = 6;
  // Colour and code of the cell text shown or saved last: a text without a
  // dash is handled with these, like the cell before it.
  float cellColour = 0;
  float cellCode = 0;
  // The map as last saved or loaded (as the redraw after a load shows it),
  // to tell whether the one being edited would be lost.
  MapGrid kept;
  bool keepAtRedraw = true;
  // The prompt line shows why a load or save failed, until the next key.
  bool failureShown = false;

  // The mouse. While the left button is held, where the pointer was last
  // (screen row and column, 0 off the picture) and the map cells it has
  // passed that still wait for their pass of the loop, one pass each.
  bool leftHeld = false;
  int pointerRow = 0;
  int pointerCol = 0;
  struct MapCell {
    int x, y;
  };
  std::deque<MapCell> path;
  // The chart of glyphs and colours is open over the map.
  bool chartOpen = false;
  // A key pressed while the chart was open: it closed the chart, and has its
  // pass after the redraw.
  std::string heldKey;
};

// What follows a pass of the key loop.
enum class Next { Pass, Redraw };

// The whole editor: start-up, the full redraw, then the key loop. Ends only
// by throwing ProgramExit (Esc, a break at a prompt, or the unhandled-error
// report for any error the editor does not deal with itself).
[[noreturn]] void Run(Console& con, EditorState& state);

// Switches to the 40 x 25 screen and sets the start values: every cell "5-0"
// (which the first full redraw empties), cursor (13, 6), colour, code and
// mode 0, no file name.
void StartUp(Console& con, EditorState& state);

// Banner, frame and every cell shown from its text (which empties cells).
void FullRedraw(Console& con, EditorState& state);

// Draws the cursor and the status line, waits for one key and acts on it.
// A mouse click or drag that moves the cursor takes the pass instead, one
// pass for each cell the cursor arrives on; the mouse's other acts (picking
// up a cell, the chart) happen while the pass waits.
Next KeyPass(Console& con, EditorState& state);

// Writes the grid to fileName + ".dat", asking for the name first when there
// is none yet. A failure is shown on the prompt line and changes nothing.
void SaveStep(Console& con, EditorState& state);

// Asks for a name and reads that map into the grid. Returns false when the
// load failed: the failure is on the prompt line and the grid and the
// remembered name are as they were.
bool LoadStep(Console& con, EditorState& state);

// The prompt line (row 19 from column 7) and how much of it the save and
// load prompts clear.
constexpr int kPromptRow = 19;
constexpr int kPromptCol = 7;
constexpr int kFilePromptWidth = 32;

}  // namespace yard::editor
