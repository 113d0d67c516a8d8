// The line editor of Console::inputLine and Console::inputNumber: the typed
// line drawn where it wraps and scrolls as printed text would, its cursor,
// and the keys that edit it.
#include <algorithm>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/keys.h"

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

bool IsWordChar(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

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

// Alt with a function key: refused like the other Alt combinations, while
// plain, Shift and Ctrl function keys are ignored.
bool IsAltFunctionKey(uint8_t sc) {
  return (sc >= scan::kAltF10 - 9 && sc <= scan::kAltF10) || sc == scan::kAltF12 - 1 || sc == scan::kAltF12;
}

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

  LineLayout layout(s);
  const uint8_t colour = s.colour();
  std::string line;
  std::size_t pos = 0;
  bool insert = false;
  std::size_t shown = 0;  // cells drawn so far, to blank when the line shrinks

  auto redraw = [&]() {
    int row, col;
    for (std::size_t i = 0; i < std::max(shown, line.size()); ++i) {
      layout.place(i, row, col);
      const uint8_t glyph = i < line.size() ? static_cast<uint8_t>(line[i]) : ' ';
      if (row >= 1) s.image().at(row, col) = Cell{glyph, colour};
    }
    shown = std::max(shown, line.size());
    layout.place(pos, row, col);
    CursorOverlay& cur = s.image().cursor;
    cur.visible = row >= 1;
    cur.row = row;
    cur.col = col;
    cur.insert = insert;
    cur.colour = colour;
  };
  auto refuse = [&]() { frontend_.beep(); };
  // Types one character; false when the line is full and it was refused.
  auto typeChar = [&](char ch) {
    if (!insert && pos < line.size()) {
      line[pos++] = ch;
      return true;
    }
    if (line.size() >= kMaxLine) {
      refuse();
      return false;
    }
    line.insert(pos++, 1, ch);
    return true;
  };

  redraw();
  for (;;) {
    const uint16_t key = nextKey();
    if (key == kCtrlBreak || key == key::kCtrlC) breakProgram();
    if (key == key::kEnter) {
      int row, col;
      layout.place(pos, row, col);
      s.image().cursor.visible = false;
      s.moveTo(std::max(row, 1), col);
      s.lineEnd();
      return line;
    }
    if (!(key & kExtended)) {
      switch (key) {
        case key::kBackspace:
          if (pos > 0) {
            line.erase(--pos, 1);
          } else if (!line.empty()) {
            line.erase(0, 1);
          }
          break;
        case key::kCtrlK:
          pos = 0;
          break;
        case key::kCtrlN:
          pos = line.size();
          break;
        case key::kCtrlB:
          pos = PreviousWordStart(line, pos);
          break;
        case key::kCtrlF:
          pos = NextWordStart(line, pos);
          break;
        case key::kCtrlE:
          line.erase(pos);
          break;
        case key::kEsc:
        case key::kCtrlU:
          line.clear();
          pos = 0;
          break;
        case key::kCtrlR:
          insert = !insert;
          break;
        case key::kTab:
          do {
            if (!typeChar(' ')) break;
          } while (pos % 8 != 0);
          break;
        case key::kCtrlG:
        case key::kCtrlL:
          refuse();
          break;
        case key::kCtrlJ:
          break;
        default:
          typeChar(static_cast<char>(key));
      }
    } else {
      const uint8_t sc = static_cast<uint8_t>(key & 0xFF);
      switch (sc) {
        case scan::kDel:
          if (pos < line.size()) line.erase(pos, 1);
          break;
        case scan::kLeft:
          if (pos > 0) --pos;
          break;
        case scan::kRight:
          if (pos < line.size()) {
            ++pos;
          } else {
            typeChar(' ');
          }
          break;
        case scan::kHome:
          pos = 0;
          break;
        case scan::kEnd:
          pos = line.size();
          break;
        case scan::kCtrlLeft:
          pos = PreviousWordStart(line, pos);
          break;
        case scan::kCtrlRight:
          pos = NextWordStart(line, pos);
          break;
        case scan::kCtrlEnd:
          line.erase(pos);
          break;
        case scan::kIns:
          insert = !insert;
          break;
        case scan::kUp:
        case scan::kDown:
        case scan::kCtrlHome:
          refuse();
          break;
        default:
          // Every other key without a character (function keys, Page Up and
          // Down, Shift+Tab, ...) is ignored.
          if (scan::IsAltKey(sc) || IsAltFunctionKey(sc)) refuse();
      }
    }
    redraw();
  }
}

}  // namespace yard
