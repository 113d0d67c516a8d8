// Saving the map to a map file and loading one into it.
#include <string>
#include <utility>

#include "core/map_file.h"
#include "core/text.h"
#include "editor/editor.h"

namespace yard::editor {

namespace {

constexpr float kFilePromptColour = 12;
constexpr float kFailureColour = 4;
constexpr std::string_view kSavePrompt = "File name to save as";
constexpr std::string_view kLoadPrompt = "File name to load";

void ClearPromptLine(Console& con) {
  con.locate(kPromptRow, kPromptCol);
  con.print(std::string(kFilePromptWidth, ' '));
}

// Asks for a name on the prompt line; `spilled` tells whether prompt and name
// ran on past the line (into the rows below, scrolling the screen when long).
std::string AskName(Console& con, std::string_view prompt, bool& spilled) {
  std::string name = con.inputLine(prompt);
  spilled = con.screen().row() != kPromptRow + 1;
  return name;
}

// A mistyped name or a broken file must not cost the player the map: the
// reason stays on the prompt line until the next key, and the editor goes on.
// Nothing of the typed name may stay beside it; one that ran past the line is
// gone only with a redraw of the whole screen, which here draws the map
// without emptying any of its cells: a failure changes nothing of the map.
void ShowFailure(Console& con, EditorState& s, const ConsoleError& e, bool spilled) {
  if (spilled) {
    const MapGrid grid = s.grid;
    const float colour = s.cellColour;
    const float code = s.cellCode;
    FullRedraw(con, s);
    s.grid = grid;
    s.cellColour = colour;
    s.cellCode = code;
  }
  con.locate(kPromptRow, kPromptCol);
  con.print(std::string(con.screen().width() - kPromptCol + 1, ' '));
  con.locate(kPromptRow, kPromptCol);
  con.setColor(kFailureColour);
  con.print(e.what());
  s.failureShown = true;
}

// A hand-made file can hold a colour or glyph code no screen can show; the
// redraw after the load would fail on it and end the editor. Such a file is
// refused like a broken one, before it replaces anything.
void CheckDrawable(const MapGrid& grid, float colour, float code) {
  for (int y = 1; y <= kMapHeight; ++y) {
    for (int x = 1; x <= kMapWidth; ++x) {
      ParseCell(grid.at(x, y), colour, code);
      ByteValue(colour);
      ByteValue(code);
    }
  }
}

}  // namespace

void SaveStep(Console& con, EditorState& s) {
  con.locate(kPromptRow, kPromptCol);
  con.setColor(kFilePromptColour);
  std::string name = s.fileName;
  bool spilled = false;
  if (name.empty()) name = AskName(con, kSavePrompt, spilled);

  // Cells are emptied as they are saved; that happens on a copy, so a save
  // that fails leaves the grid exactly as it was.
  MapGrid saved = s.grid;
  float colour = s.cellColour;
  float code = s.cellCode;
  for (int y = 1; y <= kMapHeight; ++y) {
    for (int x = 1; x <= kMapWidth; ++x) {
      CellText& cell = saved.at(x, y);
      ParseCell(cell, colour, code);
      NormalizeCell(cell, colour, code);
    }
  }
  try {
    WriteMapFile(con, name, saved);
  } catch (const ConsoleError& e) {
    ShowFailure(con, s, e, spilled);
    return;
  }
  s.grid = std::move(saved);
  s.kept = s.grid;
  s.cellColour = colour;
  s.cellCode = code;
  s.fileName = std::move(name);
  ClearPromptLine(con);
}

bool LoadStep(Console& con, EditorState& s) {
  con.locate(kPromptRow, kPromptCol);
  con.setColor(kFilePromptColour);
  bool spilled = false;
  std::string name = AskName(con, kLoadPrompt, spilled);

  // Read into a scratch grid: a missing, short or broken file changes
  // nothing, and the name typed for it is not remembered.
  MapGrid loaded;
  try {
    MapFileReader reader(con);
    reader.open(name);
    for (int y = 1; y <= kMapHeight; ++y)
      for (int x = 1; x <= kMapWidth; ++x) loaded.at(x, y) = reader.readCell();
    reader.close();
    CheckDrawable(loaded, s.cellColour, s.cellCode);
  } catch (const ConsoleError& e) {
    ShowFailure(con, s, e, spilled);
    return false;
  }
  s.grid = std::move(loaded);
  s.fileName = std::move(name);
  // The redraw that follows empties cells as it shows them; what it leaves
  // is the map as loaded.
  s.keepAtRedraw = true;
  return true;
}

}  // namespace yard::editor
