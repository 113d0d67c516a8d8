#include "core/console.h"

#include <cmath>
#include <limits>

#include "core/text.h"
#include "platform/keys.h"

namespace yard {

namespace {

constexpr int kGraphicsWidth = 40;
constexpr int kGraphicsHeight = 25;
constexpr uint8_t kStartupColour = 7;   // light grey on black
constexpr uint8_t kReportColour = 7;    // the unhandled-error report and "Hit any key"
constexpr double kPauseBeforeAnyKey = 0.5;
constexpr std::size_t kMaxLine = 255;
constexpr double kForever = std::numeric_limits<double>::infinity();

uint8_t Byte(int v) { return static_cast<uint8_t>(v); }

bool IsWordChar(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

}  // namespace

std::string KeyText(uint16_t key) {
  if (key & kExtended) return std::string{'\0', static_cast<char>(key & 0xFF)};
  return std::string(1, static_cast<char>(key));
}

bool KeyBuffer::push(uint16_t key) {
  if (count_ == kSize) return false;
  keys_[(head_ + count_) % kSize] = key;
  ++count_;
  return true;
}

uint16_t KeyBuffer::pop() {
  uint16_t key = keys_[head_];
  head_ = (head_ + 1) % kSize;
  --count_;
  return key;
}

Console::Console(Frontend& frontend, std::string module) : frontend_(frontend), module_(std::move(module)) {
  StartupScreen s = frontend_.startupScreen();
  if (s.width < 1) s.width = 80;
  if (s.height < 2) s.height = 25;
  screen_ = std::make_unique<CellScreen>(s.width, s.height, Cell{' ', kStartupColour}, kStartupColour);
  int row = s.row < 1 ? 1 : (s.row > s.height ? s.height : s.row);
  int col = s.col < 1 ? 1 : (s.col > s.width ? s.width : s.col);
  if (row == s.height) {
    screen_->scroll();
    row = s.height - 1;
  }
  screen_->moveTo(row, col);
}

// --- output ---------------------------------------------------------------

void Console::show() { frontend_.show(screen_->image()); }

void Console::flushBeeps() {
  for (int n = screen_->takeBeeps(); n > 0; --n) frontend_.beep();
}

void Console::setMode() {
  if (graphics_) return;
  screen_ = std::make_unique<CellScreen>(kGraphicsWidth, kGraphicsHeight, Cell{0, 0}, 15);
  screen_->image().graphics = true;
  graphics_ = true;
  frontend_.enterGraphics();
  show();
}

void Console::clear() { screen_->clear(); }

void Console::setColor(float colour) {
  int c = WholeRound(colour);
  if (c < 0 || c > 255) throw ConsoleError(err::kIllegalFunctionCall);
  screen_->setColour(Byte(c));
}

void Console::locate(float row, float col) {
  int r = WholeRound(row);
  int c = WholeRound(col);
  if (r < 1 || r > screen_->height() || c < 1 || c > screen_->width()) throw ConsoleError(err::kIllegalFunctionCall);
  screen_->moveTo(r, c);
}

void Console::print(std::string_view text) {
  screen_->printText(text);
  screen_->lineEnd();
  flushBeeps();
}

void Console::printInline(std::string_view text) {
  screen_->printText(text);
  flushBeeps();
}

void Console::printNumber(float v) {
  std::string text = NumberText(v);
  text += ' ';
  screen_->printText(text);
  screen_->lineEnd();
}

void Console::tab(float n) { screen_->tab(WholeRound(n)); }

// --- keyboard and clock ---------------------------------------------------

void Console::pollKeys() { frontend_.pollKeys(keys_); }

std::string Console::inkey() {
  pollKeys();
  show();
  if (keys_.empty()) return std::string();
  return KeyText(keys_.pop());
}

uint16_t Console::nextKey() {
  for (;;) {
    pollKeys();
    if (!keys_.empty()) return keys_.pop();
    show();
    frontend_.wait(keys_, kForever);
  }
}

std::string Console::waitKey() { return KeyText(nextKey()); }

double Console::monotonic() { return frontend_.monotonic(); }

void Console::pauseUntil(double deadline) {
  show();
  while (frontend_.monotonic() < deadline) frontend_.wait(keys_, deadline);
}

float Console::timer() {
  show();
  TimeOfDay t = frontend_.timeOfDay();
  double seconds = ((t.hours * 60.0 + t.minutes) * 60.0 + t.seconds) + t.hundredths / 100.0;
  return static_cast<float>(seconds);
}

// --- typed-line input -----------------------------------------------------

// Reads one line with the line editor, after writing the prompt, "?" and a
// blank; performs the line end after Enter.
std::string Console::readLine(std::string_view prompt) {
  CellScreen& s = *screen_;
  s.writeText(prompt);
  s.writeText("? ");
  flushBeeps();

  const int width = s.width();
  const int window = s.height() - 1;
  // Where the line starts; a start in the pending column wraps like a
  // character would.
  if (s.col() == width + 1) s.lineEnd();
  int startRow = s.row();
  const int startCol = s.col();
  const int lastRow = startRow > window ? s.height() : window;
  const uint8_t colour = s.colour();

  std::string line;
  std::size_t pos = 0;
  bool insert = false;
  std::size_t shown = 0;  // characters drawn so far (cells to blank when the line shrinks)

  // Screen place of line position i, scrolling the text window as needed.
  auto place = [&](std::size_t i, int& row, int& col) {
    long offset = static_cast<long>(startCol - 1) + static_cast<long>(i);
    row = startRow + static_cast<int>(offset / width);
    col = static_cast<int>(offset % width) + 1;
    while (row > lastRow) {
      s.scroll();
      --startRow;
      --row;
    }
  };
  auto redraw = [&]() {
    int row, col;
    for (std::size_t i = 0; i < line.size(); ++i) {
      place(i, row, col);
      s.image().at(row, col) = Cell{static_cast<uint8_t>(line[i]), colour};
    }
    for (std::size_t i = line.size(); i < shown; ++i) {
      place(i, row, col);
      if (row >= 1) s.image().at(row, col) = Cell{' ', colour};
    }
    shown = std::max(shown, line.size());
    place(pos, row, col);
    CursorOverlay& cur = s.image().cursor;
    cur.visible = true;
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
    uint16_t key = nextKey();
    if (!(key & kExtended)) {
      switch (key) {
        case 13:  // Enter
        {
          int row, col;
          place(pos, row, col);
          s.image().cursor.visible = false;
          s.moveTo(row < 1 ? 1 : row, col);
          s.lineEnd();
          return line;
        }
        case 8:  // Backspace
          if (pos > 0) {
            line.erase(--pos, 1);
          } else if (!line.empty()) {
            line.erase(0, 1);
          }
          break;
        case 11:  // Ctrl+K
          pos = 0;
          break;
        case 14:  // Ctrl+N
          pos = line.size();
          break;
        case 2:  // Ctrl+B: start of the previous word
          while (pos > 0 && !IsWordChar(line[pos - 1])) --pos;
          while (pos > 0 && IsWordChar(line[pos - 1])) --pos;
          break;
        case 6:  // Ctrl+F: start of the next word
          while (pos < line.size() && IsWordChar(line[pos])) ++pos;
          while (pos < line.size() && !IsWordChar(line[pos])) ++pos;
          break;
        case 5:  // Ctrl+E
          line.erase(pos);
          break;
        case 27:  // Esc
        case 21:  // Ctrl+U
          line.clear();
          pos = 0;
          break;
        case 18:  // Ctrl+R
          insert = !insert;
          break;
        case 9:  // Tab: blanks up to the next multiple of 8
          do {
            if (!typeChar(' ')) break;
          } while (pos % 8 != 0);
          break;
        case 3:  // Ctrl+C
          breakProgram();
        case 7:   // Ctrl+G
        case 12:  // Ctrl+L
          refuse();
          break;
        case 10:  // Ctrl+J
          break;
        default:
          typeChar(static_cast<char>(key));
      }
    } else {
      const uint8_t sc = static_cast<uint8_t>(key & 0xFF);
      if (sc == scan::kBreak) breakProgram();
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
          while (pos > 0 && !IsWordChar(line[pos - 1])) --pos;
          while (pos > 0 && IsWordChar(line[pos - 1])) --pos;
          break;
        case scan::kCtrlRight:
          while (pos < line.size() && IsWordChar(line[pos])) ++pos;
          while (pos < line.size() && !IsWordChar(line[pos])) ++pos;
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
          if (scan::IsAltKey(sc)) refuse();
          // Function keys and the other keys without a character are ignored.
      }
    }
    redraw();
  }
}

namespace {

// The value of a typed line for inputLine; false when the line holds more
// than one value or junk after a closing quote.
bool LineValue(const std::string& line, std::string& value) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    if (close == std::string::npos) {
      value = line.substr(i + 1);
      return true;
    }
    value = line.substr(i + 1, close - i - 1);
    for (std::size_t j = close + 1; j < line.size(); ++j)
      if (line[j] != ' ') return false;
    return true;
  }
  std::size_t comma = line.find(',', i);
  if (comma != std::string::npos) return false;
  std::size_t end = line.size();
  while (end > i && line[end - 1] == ' ') --end;
  value = line.substr(i, end - i);
  return true;
}

}  // namespace

std::string Console::inputLine(std::string_view prompt) {
  for (;;) {
    std::string line = readLine(prompt);
    std::string value;
    if (LineValue(line, value)) return value;
    screen_->lineEnd();
    screen_->writeText("Redo from start");
    screen_->lineEnd();
  }
}

float Console::inputNumber(std::string_view prompt) {
  for (;;) {
    std::string line = readLine(prompt);
    int error = 0;
    try {
      NumberRead n = ReadNumber(line);
      std::size_t i = n.end;
      while (i < line.size() && line[i] == ' ') ++i;
      if (i == line.size()) {
        // A number that single precision cannot hold overflows too.
        float v = static_cast<float>(n.value);
        if (std::isfinite(v)) return v;
        error = err::kOverflow;
      }
    } catch (const ConsoleError& e) {
      error = e.code();
    }
    if (error != 0) {
      screen_->lineEnd();
      screen_->writeText(ErrorMessage(error));
    }
    screen_->lineEnd();
    screen_->writeText("Redo from start");
    screen_->lineEnd();
  }
}

// --- errors and the ends of a program ---------------------------------------

void Console::setErrorHandler(ErrorHandler handler) { handler_ = std::move(handler); }

void Console::raise(const ConsoleError& e) {
  if (handler_) {
    handler_(e);
    return;
  }
  unhandledError(e);
}

void Console::unhandledError(const ConsoleError& e) {
  CellScreen& s = *screen_;
  s.image().cursor.visible = false;
  s.setColour(kReportColour);
  std::string name = module_;
  name.resize(std::max<std::size_t>(8, name.size()), ' ');
  s.lineEnd();
  s.writeGlyphs(e.what());
  s.writeGlyphs(" in ");
  s.writeGlyphs("module ");
  s.writeGlyphs(name);
  s.writeGlyphs(" at address ");
  s.writeGlyphs(e.address());
  s.lineEnd();
  endAfterError();
}

void Console::breakProgram() {
  keys_.clear();
  CellScreen& s = *screen_;
  const CursorOverlay cur = s.image().cursor;
  if (cur.visible) s.moveTo(cur.row, cur.col);
  s.image().cursor.visible = false;
  s.writeGlyphs("*Break*");
  endAfterError();
}

void Console::endAfterError() {
  closeFiles();
  CellScreen& s = *screen_;
  s.setColour(kReportColour);
  s.lineEnd();
  s.writeGlyphs("Hit any key to return to system");
  pauseUntil(frontend_.monotonic() + kPauseBeforeAnyKey);
  pollKeys();
  keys_.clear();
  nextKey();
  s.lineEnd();
  show();
  finish();
}

void Console::endProgram() {
  closeFiles();
  finish();
}

void Console::finish() {
  if (graphics_) frontend_.leaveGraphics();
  throw ProgramExit{};
}

void Console::attachFile(OpenFile* file) {
  if (openFile_ != nullptr) throw ConsoleError(err::kFileAlreadyOpen);
  openFile_ = file;
}

void Console::detachFile(OpenFile* file) {
  if (openFile_ == file) openFile_ = nullptr;
}

void Console::closeFiles() noexcept {
  if (openFile_ != nullptr) {
    OpenFile* f = openFile_;
    openFile_ = nullptr;
    f->closeFile();
  }
}

}  // namespace yard
