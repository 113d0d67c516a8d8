// The line editor of Console::inputLine and Console::inputNumber: what each
// key does to the typed line, and the line drawn where it wraps and scrolls
// as printed text would, with its cursor.
#include <algorithm>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/line_editor.h"
#include "platform/keys.h"
#include "platform/text_cp437.h"

namespace yard {

namespace {

constexpr std::size_t kMaxLine = kMaxTypedLine;

// The character keys the line editor acts on.
namespace key {
constexpr uint16_t kCtrlB = 2;  // to the previous word
constexpr uint16_t kCtrlC = 3;  // break
constexpr uint16_t kCtrlE = 5;  // erase to the end
constexpr uint16_t kCtrlF = 6;  // to the next word
constexpr uint16_t kCtrlG = 7;  // refused
constexpr uint16_t kBackspace = 8;
constexpr uint16_t kTab = 9;
constexpr uint16_t kCtrlJ = 10;  // ignored
constexpr uint16_t kCtrlK = 11;  // to the start
constexpr uint16_t kCtrlL = 12;  // refused
constexpr uint16_t kEnter = 13;
constexpr uint16_t kCtrlN = 14;  // to the end
constexpr uint16_t kCtrlR = 18;  // insert mode on or off
constexpr uint16_t kCtrlU = 21;  // erase the line
constexpr uint16_t kEsc = 27;    // erase the line
}  // namespace key

bool IsWordChar(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

}  // namespace

namespace {

// Where the characters of a typed line stand on the screen. The line wraps
// and scrolls as printed text does: each further screen row is reached by a
// line end from the row before, so a line begun on the row below the text
// window goes on in the window's last row, and rows scrolled off the top have
// a row number below 1.
class LineLayout {
 public:
  explicit LineLayout(CellScreen& s) : s_(s), startCol_(s.col()) { rows_.push_back(s.row()); }

  void place(std::size_t i, int& row, int& col) {
    const std::size_t width = static_cast<std::size_t>(s_.width());
    const std::size_t offset = static_cast<std::size_t>(startCol_ - 1) + i;
    while (rows_.size() <= offset / width) addRow();
    row = rows_[offset / width];
    col = static_cast<int>(offset % width) + 1;
  }

 private:
  void addRow() {
    const int window = s_.height() - 1;
    const int last = rows_.back();
    if (last < window) {
      rows_.push_back(last + 1);
      return;
    }
    s_.scroll();
    for (int& r : rows_)
      if (r <= window) --r;
    rows_.push_back(window);
  }

  CellScreen& s_;
  const int startCol_;
  std::vector<int> rows_;
};

std::size_t PreviousWordStart(const std::string& line, std::size_t pos) {
  while (pos > 0 && !IsWordChar(line[pos - 1])) --pos;
  while (pos > 0 && IsWordChar(line[pos - 1])) --pos;
  return pos;
}

std::size_t NextWordStart(const std::string& line, std::size_t pos) {
  while (pos < line.size() && IsWordChar(line[pos])) ++pos;
  while (pos < line.size() && !IsWordChar(line[pos])) ++pos;
  return pos;
}

}  // namespace

namespace {

// What a key asks of the line; the keys that ask the same are synonyms.
enum class Edit {
  kType,        // the key's own character
  kJoinAccent,  // onto the letter before the cursor
  kBreak,
  kEnter,
  kBackspace,
  kDelete,
  kLeft,
  kRight,  // past the end it types a blank
  kToStart,
  kToEnd,
  kWordBack,
  kWordForward,
  kEraseToEnd,
  kEraseLine,
  kSwitchInsert,
  kTab,
  kRefuse,
  kIgnore,
};

struct KeyEdit {
  uint16_t key;
  Edit edit;
};

// Every key with a meaning of its own, character keys and keys without a
// character side by side, so that synonyms stand on one line each.
constexpr KeyEdit kKeyEdits[] = {
    {kCtrlBreak, Edit::kBreak},
    {key::kCtrlC, Edit::kBreak},
    {key::kEnter, Edit::kEnter},
    {key::kBackspace, Edit::kBackspace},
    {ExtendedKey(scan::kDel), Edit::kDelete},
    {ExtendedKey(scan::kLeft), Edit::kLeft},
    {ExtendedKey(scan::kRight), Edit::kRight},
    {ExtendedKey(scan::kHome), Edit::kToStart},
    {key::kCtrlK, Edit::kToStart},
    {ExtendedKey(scan::kEnd), Edit::kToEnd},
    {key::kCtrlN, Edit::kToEnd},
    {ExtendedKey(scan::kCtrlLeft), Edit::kWordBack},
    {key::kCtrlB, Edit::kWordBack},
    {ExtendedKey(scan::kCtrlRight), Edit::kWordForward},
    {key::kCtrlF, Edit::kWordForward},
    {ExtendedKey(scan::kCtrlEnd), Edit::kEraseToEnd},
    {key::kCtrlE, Edit::kEraseToEnd},
    {key::kEsc, Edit::kEraseLine},
    {key::kCtrlU, Edit::kEraseLine},
    {ExtendedKey(scan::kIns), Edit::kSwitchInsert},
    {key::kCtrlR, Edit::kSwitchInsert},
    {key::kTab, Edit::kTab},
    {ExtendedKey(scan::kUp), Edit::kRefuse},
    {ExtendedKey(scan::kDown), Edit::kRefuse},
    {ExtendedKey(scan::kCtrlHome), Edit::kRefuse},
    {key::kCtrlG, Edit::kRefuse},
    {key::kCtrlL, Edit::kRefuse},
    {kRefusedKey, Edit::kRefuse},
    {key::kCtrlJ, Edit::kIgnore},
};

Edit EditOf(uint16_t key) {
  for (const KeyEdit& k : kKeyEdits)
    if (k.key == key) return k.edit;
  if (IsAccentKey(key)) return Edit::kJoinAccent;
  if (!(key & kExtended)) return Edit::kType;
  // Alt combinations are refused; every other key without a character (the
  // plain, Shift and Ctrl function keys, Page Up and Down, Shift+Tab, ...)
  // is ignored.
  const uint8_t sc = static_cast<uint8_t>(key & 0xFF);
  return scan::IsAltKey(sc) || scan::IsAltFunctionKey(sc) ? Edit::kRefuse : Edit::kIgnore;
}

}  // namespace

bool LineEditor::type(char ch) {
  if (!insert && pos < text.size()) {
    text[pos++] = ch;
    return true;
  }
  if (text.size() >= kMaxLine) return false;
  text.insert(pos++, 1, ch);
  return true;
}

bool LineEditor::joinAccent(char32_t accent) {
  if (pos == 0) return false;
  const uint8_t joined = JoinAccent(static_cast<uint8_t>(text[pos - 1]), accent);
  if (joined) text[pos - 1] = static_cast<char>(joined);
  return joined != 0;
}

bool LineEditor::typeTab() {
  // The blanks that fit stay typed when the line fills.
  do {
    if (!type(' ')) return false;
  } while (pos % 8 != 0);
  return true;
}

LineOutcome LineEditor::apply(uint16_t key) {
  constexpr LineOutcome changed = LineOutcome::kChanged, refused = LineOutcome::kRefused;
  switch (EditOf(key)) {
    case Edit::kType:
      return type(static_cast<char>(key)) ? changed : refused;
    case Edit::kJoinAccent:
      return joinAccent(key) ? changed : refused;
    case Edit::kBreak:
      return LineOutcome::kBreak;
    case Edit::kEnter:
      return LineOutcome::kEnter;
    case Edit::kBackspace:
      // At the first position it takes the character under the cursor.
      if (pos > 0) --pos;
      if (pos < text.size()) text.erase(pos, 1);
      return changed;
    case Edit::kDelete:
      if (pos < text.size()) text.erase(pos, 1);
      return changed;
    case Edit::kLeft:
      if (pos > 0) --pos;
      return changed;
    case Edit::kRight:
      if (pos < text.size()) {
        ++pos;
        return changed;
      }
      return type(' ') ? changed : refused;
    case Edit::kToStart:
      pos = 0;
      return changed;
    case Edit::kToEnd:
      pos = text.size();
      return changed;
    case Edit::kWordBack:
      pos = PreviousWordStart(text, pos);
      return changed;
    case Edit::kWordForward:
      pos = NextWordStart(text, pos);
      return changed;
    case Edit::kEraseToEnd:
      text.erase(pos);
      return changed;
    case Edit::kEraseLine:
      text.clear();
      pos = 0;
      return changed;
    case Edit::kSwitchInsert:
      insert = !insert;
      return changed;
    case Edit::kTab:
      return typeTab() ? changed : refused;
    case Edit::kRefuse:
      return refused;
    case Edit::kIgnore:
      return changed;
  }
  return changed;
}

namespace {

// The typed line on the screen: its cells, blanked again where it shrank, and
// the cursor overlay.
class LineDrawing {
 public:
  explicit LineDrawing(CellScreen& s) : s_(s), layout_(s), colour_(s.colour()) {}

  void draw(const LineEditor& ed) {
    int row, col;
    for (std::size_t i = 0; i < std::max(shown_, ed.text.size()); ++i) {
      layout_.place(i, row, col);
      const uint8_t glyph = i < ed.text.size() ? static_cast<uint8_t>(ed.text[i]) : ' ';
      if (row >= 1) s_.image().at(row, col) = Cell{glyph, colour_};
    }
    shown_ = std::max(shown_, ed.text.size());
    layout_.place(ed.pos, row, col);
    CursorOverlay& cur = s_.image().cursor;
    cur.visible = row >= 1;
    cur.row = row;
    cur.col = col;
    cur.insert = ed.insert;
    cur.colour = colour_;
  }

  // After Enter: the cursor goes and the line end is made from where it stood.
  void finish(const LineEditor& ed) {
    int row, col;
    layout_.place(ed.pos, row, col);
    s_.image().cursor.visible = false;
    s_.moveTo(std::max(row, 1), col);
    s_.lineEnd();
  }

 private:
  CellScreen& s_;
  LineLayout layout_;
  const uint8_t colour_;
  std::size_t shown_ = 0;  // cells drawn so far, to blank when the line shrinks
};

}  // namespace

// Reads one line with the line editor, after writing the prompt, "?" and a
// blank; performs the line end after Enter.
std::string Console::readLine(std::string_view prompt) {
  CellScreen& s = *screen_;
  s.writeText(prompt);
  s.writeText("? ");
  flushBeeps();
  // A prompt that ends in the pending column puts the line at the start of
  // the next row, where its first character would go anyway.
  if (s.col() == s.width() + 1) s.lineEnd();

  LineDrawing drawing(s);
  LineEditor ed;
  drawing.draw(ed);
  for (;;) {
    switch (ed.apply(nextKey())) {
      case LineOutcome::kBreak:
        breakProgram();
      case LineOutcome::kEnter:
        drawing.finish(ed);
        return ed.text;
      case LineOutcome::kRefused:
        frontend_.beep();
        break;
      case LineOutcome::kChanged:
        break;
    }
    drawing.draw(ed);
  }
}

}  // namespace yard
