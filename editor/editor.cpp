// The editor's screen, cursor and key loop.
#include "editor/editor.h"

#include <string>

#include "core/banner.h"
#include "core/text.h"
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

int ScreenRow(int y) { return y + 4; }
int ScreenCol(int x) { return x + 6; }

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
  con.locate(ScreenRow(s.y), ScreenCol(s.x));
  con.print(Chr(kCursorGlyph));
}

void DrawStatus(Console& con, const EditorState& s) {
  con.locate(kStatusRow, kStatusCol);
  con.setColor(s.colour);
  con.printInline(kStatusText);
  con.print(Chr(WholeRound(s.code)));
}

}  // namespace

void StartUp(Console& con, EditorState& s) {
  con.setMode();
  con.clear();
  s.grid.fill(kStartCell);
  s.x = kStartX;
  s.y = kStartY;
  s.colour = 0;
  s.code = 0;
  s.mode = 0;
  s.fileName.clear();
}

void FullRedraw(Console& con, EditorState& s) {
  con.clear();
  DrawBanner(con, kEditorTitle);
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) ShowCell(con, s.grid, x, y, s.cellColour, s.cellCode);
  // The clear took any failure message with it.
  s.failureShown = false;
}

Next KeyPass(Console& con, EditorState& s) {
  DrawCursor(con, s);
  DrawStatus(con, s);
  s.key = con.waitKey();
  if (s.failureShown) {
    con.locate(kPromptRow, kPromptCol);
    con.print(std::string(kFilePromptWidth, ' '));
    s.failureShown = false;
  }
  s.oldX = s.x;
  s.oldY = s.y;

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
    s.colour = s.colour + 1;
    if (s.colour == kColourCount) s.colour = 0;
  } else {
    for (std::size_t i = 0; i < std::size(kColourKeys); ++i)
      if (k == kColourKeys[i]) s.colour = static_cast<float>(i + 1);
  }

  // Placing: the cursor covers the cell, so it is not drawn here.
  if (IsKeyOf(kPlaceKeys, k) || s.mode == 1) {
    CellText& cell = s.grid.at(s.x, s.y);
    cell = MakeCellText(s.colour, s.code);
    NormalizeCell(cell, s.colour, s.code);
  }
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
