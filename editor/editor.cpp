// The editor's screen, cursor and key loop.
#include "editor/editor.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/banner.h"
#include "core/text.h"
#include "editor/chart.h"
#include "editor/keys.h"

namespace yard::editor {

namespace {

constexpr int kCursorGlyph = 197;
constexpr float kMoveCursorColour = 15;
constexpr float kPaintCursorColour = 12;
constexpr int kStatusRow = 18;
constexpr int kStatusCol = 7;
constexpr std::string_view kStatusText = "Color ";
constexpr std::string_view kStartCell = "5-0";
constexpr int kStartX = 13;
constexpr int kStartY = 6;

constexpr std::string_view kCodePrompt = "ASCII Num";
constexpr float kCodePromptColour = 4;
// Covers the prompt, its "? " and four typed characters.
constexpr int kCodePromptWidth = 15;
constexpr float kCodeCount = 256;
constexpr float kColourCount = 16;

const std::string kUpKey = ExtendedKeyText(kMoveScans[0]);
const std::string kDownKey = ExtendedKeyText(kMoveScans[1]);
const std::string kRightKey = ExtendedKeyText(kMoveScans[2]);
const std::string kLeftKey = ExtendedKeyText(kMoveScans[3]);

// The map cell at a screen place, if there is one.
bool MapCellAt(int row, int col, EditorState::MapCell& cell) {
  cell = {col - kMapColOffset, row - kMapRowOffset};
  return cell.x >= 1 && cell.x <= kMapWidth && cell.y >= 1 && cell.y <= kMapHeight;
}

// A typed glyph number as a code the status line can always draw: whole, and
// within 0..255 (the clamp comes first so that huge numbers cannot overflow
// the rounding).
float TypedCode(float typed) {
  if (typed >= kCodeCount) return kCodeCount - 1;
  if (typed < 0) return 0;
  int whole = WholeRound(typed);
  return static_cast<float>(whole > 255 ? 255 : whole);
}

void CodePrompt(Console& con, EditorState& s) {
  con.locate(kPromptRow, kPromptCol);
  con.setColor(kCodePromptColour);
  s.code = TypedCode(con.inputNumber(kCodePrompt));
  con.locate(kPromptRow, kPromptCol);
  con.print(std::string(kCodePromptWidth, ' '));
}

void DrawCursor(Console& con, const EditorState& s) {
  con.setColor(s.mode == 0 ? kMoveCursorColour : kPaintCursorColour);
  con.locate(MapScreenRow(s.y), MapScreenCol(s.x));
  con.print(Chr(kCursorGlyph));
}

void DrawStatus(Console& con, const EditorState& s) {
  con.locate(kStatusRow, kStatusCol);
  con.setColor(s.colour);
  con.printInline(kStatusText);
  con.print(Chr(WholeRound(s.code)));
}

// Placing: the current colour and code into the cell under the cursor,
// emptied by the current values, not by values parsed back from the text.
// The cursor covers the cell, so it is not drawn here.
void Place(EditorState& s) {
  CellText& cell = s.grid.at(s.x, s.y);
  cell = MakeCellText(s.colour, s.code);
  NormalizeCell(cell, s.colour, s.code);
}

// Queues the map cells on the straight line from one screen place to the
// next, the first left out: a pointer moved fast skips cells that it passed.
void AddStroke(EditorState& s, int fromRow, int fromCol, int toRow, int toCol) {
  const int dr = std::abs(toRow - fromRow), dc = std::abs(toCol - fromCol);
  const int sr = toRow > fromRow ? 1 : -1, sc = toCol > fromCol ? 1 : -1;
  int row = fromRow, col = fromCol, err = dc - dr;
  while (row != toRow || col != toCol) {
    const int e2 = 2 * err;
    if (e2 > -dr) {
      err -= dr;
      col += sc;
    }
    if (e2 < dc) {
      err += dc;
      row += sr;
    }
    EditorState::MapCell cell;
    if (MapCellAt(row, col, cell)) s.path.push_back(cell);
  }
}

// A right click takes up the colour and glyph of a cell; an empty cell gives
// colour 0 and code 0, the eraser.
void PickUp(EditorState& s, const EditorState::MapCell& at) {
  float colour = 0, code = 0;
  ParseCell(s.grid.at(at.x, at.y), colour, code);
  const int c = std::clamp(WholeRound(std::clamp(colour, -1.0f, 256.0f)), 0, 255);
  const int g = std::clamp(WholeRound(std::clamp(code, -1.0f, 256.0f)), 0, 255);
  const bool empty = c == 0 || IsBlankGlyph(static_cast<float>(g));
  s.colour = empty ? 0 : static_cast<float>(c);
  s.code = empty ? 0 : static_cast<float>(g);
}

// The mouse with the chart closed. Fills the path with the cells the cursor
// is to visit.
void Pointer(Console& con, EditorState& s, const MouseEvent& e) {
  using A = MouseEvent::Action;
  EditorState::MapCell cell;
  if (e.button == MouseEvent::Button::kRight) {
    if (e.action == A::kPress && MapCellAt(e.row, e.col, cell)) {
      PickUp(s, cell);
      DrawStatus(con, s);
    }
    return;
  }
  if (e.button != MouseEvent::Button::kLeft) return;
  switch (e.action) {
    case A::kRelease:
      s.leftHeld = false;
      return;
    case A::kPress:
      if (e.row == kStatusRow) {
        s.leftHeld = false;
        s.chartOpen = true;
        DrawChart(con, s.colour, s.code);
        return;
      }
      s.leftHeld = true;
      s.pointerRow = e.row;
      s.pointerCol = e.col;
      if (MapCellAt(e.row, e.col, cell)) s.path.push_back(cell);
      return;
    case A::kDrag:
      if (!s.leftHeld || (e.row == s.pointerRow && e.col == s.pointerCol)) return;
      if (!e.onPicture()) {
        s.pointerRow = s.pointerCol = 0;
        return;
      }
      // Back on the picture after leaving it: the stroke goes on from here.
      if (s.pointerRow == 0) {
        if (MapCellAt(e.row, e.col, cell)) s.path.push_back(cell);
      } else {
        AddStroke(s, s.pointerRow, s.pointerCol, e.row, e.col);
      }
      s.pointerRow = e.row;
      s.pointerCol = e.col;
      return;
  }
}

// The mouse with the chart open: a glyph or a swatch becomes current; a click
// outside the chart closes it (true).
bool ChartClick(Console& con, EditorState& s, const MouseEvent& e) {
  if (e.action != MouseEvent::Action::kPress) return false;
  const ChartItem item = ChartAt(e.row, e.col);
  if (item.kind == ChartItem::Kind::kNone) return !InsideChart(e.row, e.col);
  if (e.button != MouseEvent::Button::kLeft) return false;
  if (item.kind == ChartItem::Kind::kGlyph) {
    s.code = static_cast<float>(item.value);
  } else {
    s.colour = static_cast<float>(item.value);
  }
  // The status line first: a control code there acts (code 12 clears the
  // screen), and the chart is drawn over what it leaves.
  DrawStatus(con, s);
  DrawChart(con, s.colour, s.code);
  return false;
}

enum class Step { kKey, kPointer, kRedraw };

// Waits for what takes this pass: a key (into s.key), a cell the mouse moves
// the cursor to, or the close of the chart, which redraws as "r" does.
Step NextStep(Console& con, EditorState& s, EditorState::MapCell& to) {
  for (;;) {
    if (!s.heldKey.empty()) {
      s.key = std::move(s.heldKey);
      s.heldKey.clear();
      return Step::kKey;
    }
    if (!s.path.empty()) {
      to = s.path.front();
      s.path.pop_front();
      return Step::kPointer;
    }
    Console::Input in = con.waitInput();
    if (!in.isMouse) {
      if (s.chartOpen) {
        s.heldKey = std::move(in.key);
        return Step::kRedraw;
      }
      s.key = std::move(in.key);
      return Step::kKey;
    }
    if (s.chartOpen) {
      if (ChartClick(con, s, in.mouse)) return Step::kRedraw;
    } else {
      Pointer(con, s, in.mouse);
    }
  }
}

}  // namespace

void StartUp(Console& con, EditorState& s) {
  con.setMode();
  con.setMouse(true);
  con.clear();
  s.grid.fill(kStartCell);
  s.x = kStartX;
  s.y = kStartY;
  s.colour = 0;
  s.code = 0;
  s.mode = 0;
  s.fileName.clear();
  s.keepAtRedraw = true;
}

void FullRedraw(Console& con, EditorState& s) {
  con.clear();
  DrawBanner(con, kEditorTitle);
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) ShowCell(con, s.grid, x, y, s.cellColour, s.cellCode);
  // The clear took any failure message and the chart with it.
  s.failureShown = false;
  s.chartOpen = false;
  if (s.keepAtRedraw) {
    s.kept = s.grid;
    s.keepAtRedraw = false;
  }
}

Next KeyPass(Console& con, EditorState& s) {
  DrawCursor(con, s);
  DrawStatus(con, s);
  con.setUnsavedWork(s.grid.cells != s.kept.cells);
  EditorState::MapCell to;
  const Step step = NextStep(con, s, to);
  if (step == Step::kRedraw) return Next::Redraw;
  if (s.failureShown) {
    con.locate(kPromptRow, kPromptCol);
    con.print(std::string(kFilePromptWidth, ' '));
    s.failureShown = false;
  }
  s.oldX = s.x;
  s.oldY = s.y;

  // The mouse moved the cursor: as an arrow key does, but to any cell.
  if (step == Step::kPointer) {
    s.x = to.x;
    s.y = to.y;
    if (s.mode == 1) Place(s);
    ShowCell(con, s.grid, s.oldX, s.oldY, s.cellColour, s.cellCode);
    return Next::Pass;
  }

  // The rows of the key table, tested in this order; a key matches at most
  // one of them.
  const std::string& k = s.key;
  if (k == kUpKey) {
    if (s.y != 1) --s.y;
  } else if (k == kDownKey) {
    if (s.y != kMapHeight) ++s.y;
  } else if (k == kRightKey) {
    if (s.x != kMapWidth) ++s.x;
  } else if (k == kLeftKey) {
    if (s.x != 1) --s.x;
  } else if (IsKeyOf(kSaveKeys, k)) {
    SaveStep(con, s);
    return Next::Pass;
  } else if (IsKeyOf(kLoadKeys, k)) {
    return LoadStep(con, s) ? Next::Redraw : Next::Pass;
  } else if (IsKeyOf(kRedrawKeys, k)) {
    return Next::Redraw;
  } else if (IsKeyOf(kNextCodeKeys, k)) {
    s.code = s.code + 1;
    if (s.code == kCodeCount) s.code = 0;
  } else if (IsKeyOf(kAskCodeKeys, k)) {
    CodePrompt(con, s);
    return Next::Pass;
  } else if (IsKeyOf(kModeKeys, k)) {
    s.mode = s.mode + 1;
    if (s.mode == 2) s.mode = 0;
  } else if (IsKeyOf(kQuitKeys, k)) {
    con.endProgram();
  } else if (IsKeyOf(kNextColourKeys, k)) {
    // Past 15 back to 0; a colour above 15, which only a right click on a
    // hand-made map's cell gives, goes back to 0 too instead of climbing
    // past 255.
    s.colour = s.colour + 1;
    if (s.colour >= kColourCount) s.colour = 0;
  } else {
    for (std::size_t i = 0; i < std::size(kColourKeys); ++i)
      if (k == kColourKeys[i]) s.colour = static_cast<float>(i + 1);
  }

  if (IsKeyOf(kPlaceKeys, k) || s.mode == 1) Place(s);
  // The cell the cursor stood on, drawn again whether or not it moved.
  ShowCell(con, s.grid, s.oldX, s.oldY, s.cellColour, s.cellCode);
  return Next::Pass;
}

void Run(Console& con, EditorState& s) {
  try {
    StartUp(con, s);
    for (;;) {
      FullRedraw(con, s);
      while (KeyPass(con, s) == Next::Pass) {
      }
    }
  } catch (const ConsoleError& e) {
    con.unhandledError(e);
  }
}

}  // namespace yard::editor
