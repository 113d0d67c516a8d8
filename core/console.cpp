#include "core/console.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text.h"
#include "platform/keys.h"

namespace yard {

namespace {

constexpr int kGraphicsWidth = 40;
constexpr int kGraphicsHeight = 25;
constexpr uint8_t kStartupColour = 7;   // light grey on black
// What the console writes of its own ("*Break*", the unhandled-error report,
// "Hit any key ...") stays readable whatever colour the program left set.
constexpr uint8_t kReportColour = 7;
constexpr double kPauseBeforeAnyKey = 0.5;
constexpr std::size_t kMaxLine = kMaxTypedLine;
constexpr double kForever = std::numeric_limits<double>::infinity();

uint8_t Byte(int v) { return static_cast<uint8_t>(v); }

bool IsWordChar(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// An empty text screen of the start-up size; a front end that cannot tell the
// size gets the usual 80 x 25 (a text window needs two rows at least).
std::unique_ptr<CellScreen> TextScreen(StartupScreen& s) {
  if (s.width < 1) s.width = 80;
  if (s.height < 2) s.height = 25;
  return std::make_unique<CellScreen>(s.width, s.height, Cell{' ', kStartupColour}, kStartupColour, kUntouched);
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
  ++taken_;
  return key;
}

bool KeyBuffer::pushMouse(const MouseEvent& event) {
  if (mouseCount_ == kMouseSize) return false;
  mouse_[(mouseHead_ + mouseCount_) % kMouseSize] = StampedMouse{event, taken_ + static_cast<uint64_t>(count_)};
  ++mouseCount_;
  return true;
}

MouseEvent KeyBuffer::popMouse() {
  MouseEvent event = mouse_[mouseHead_].event;
  mouseHead_ = (mouseHead_ + 1) % kMouseSize;
  --mouseCount_;
  return event;
}

Console::Console(Frontend& frontend, std::string module) : frontend_(frontend), module_(std::move(module)) {
  StartupScreen s = frontend_.startupScreen();
  screen_ = TextScreen(s);
  const int row = std::clamp(s.row, 1, s.height);
  const int col = std::clamp(s.col, 1, s.width);
  if (row == s.height) screen_->scroll();
  screen_->moveTo(row == s.height ? row - 1 : row, col);
}

// --- output ---------------------------------------------------------------

// Pictures go to the front end only where the program waits or reads the
// keyboard or the clock, never between two prints: every picture on screen
// is then a state the program rests in (in a match, a whole frame).
void Console::show() { frontend_.show(screen_->image()); }

void Console::flushBeeps() {
  for (int n = screen_->takeBeeps(); n > 0; --n) frontend_.beep();
}

void Console::setMode() {
  if (graphics_) return;
  show();  // the start-up screen as the program left it
  screen_ = std::make_unique<CellScreen>(kGraphicsWidth, kGraphicsHeight, Cell{0, 0}, 15);
  screen_->image().graphics = true;
  graphics_ = true;
  frontend_.enterGraphics();
  show();
}

void Console::clear() { screen_->clear(); }

void Console::setColor(float colour, RaiseSite where) {
  const int c = WholeRound(colour, where);
  if (c < 0 || c > 255) throw ConsoleError(err::kIllegalFunctionCall, where);
  screen_->setColour(Byte(c));
}

void Console::locate(float row, float col, RaiseSite where) {
  const int r = WholeRound(row, where);
  const int c = WholeRound(col, where);
  if (r < 1 || r > screen_->height() || c < 1 || c > screen_->width())
    throw ConsoleError(err::kIllegalFunctionCall, where);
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

void Console::drawGlyphs(int row, int col, std::string_view glyphs, uint8_t colour) {
  if (row < 1 || row > screen_->height() || col < 1 || col > screen_->width())
    throw ConsoleError(err::kIllegalFunctionCall);
  ScreenImage& image = screen_->image();
  for (std::size_t i = 0; i < glyphs.size() && col + static_cast<int>(i) <= image.width; ++i)
    image.at(row, col + static_cast<int>(i)) = Cell{static_cast<uint8_t>(glyphs[i]), colour};
}

void Console::tab(float n, RaiseSite where) { screen_->tab(WholeRound(n, where)); }

// --- keyboard and clock ---------------------------------------------------

void Console::pollKeys() { frontend_.pollKeys(keys_); }

std::string Console::inkey() {
  pollKeys();
  keys_.dropMouseBeforeKey();
  show();
  if (keys_.empty()) return std::string();
  return KeyText(keys_.pop());
}

uint16_t Console::nextKey() {
  show();
  for (;;) {
    pollKeys();
    keys_.dropMouseBeforeKey();
    if (!keys_.empty()) return keys_.pop();
    frontend_.wait(keys_, kForever);
  }
}

std::string Console::waitKey() { return KeyText(nextKey()); }

void Console::setMouse(bool on) {
  if (on == mouse_) return;
  mouse_ = on;
  if (!on) keys_.clearMouse();
  frontend_.setMouse(on);
}

Console::Input Console::waitInput() {
  show();
  for (;;) {
    pollKeys();
    Input in;
    if (keys_.mouseFirst()) {
      in.isMouse = true;
      in.mouse = keys_.popMouse();
      return in;
    }
    if (!keys_.empty()) {
      in.key = KeyText(keys_.pop());
      return in;
    }
    frontend_.wait(keys_, kForever);
  }
}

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
    if (key == kCtrlBreak || key == 3) breakProgram();  // Ctrl+Break, Ctrl+C
    if (key == 13) {                                     // Enter
      int row, col;
      layout.place(pos, row, col);
      s.image().cursor.visible = false;
      s.moveTo(std::max(row, 1), col);
      s.lineEnd();
      return line;
    }
    if (!(key & kExtended)) {
      switch (key) {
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
        case 2:  // Ctrl+B
          pos = PreviousWordStart(line, pos);
          break;
        case 6:  // Ctrl+F
          pos = NextWordStart(line, pos);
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
        case 9:  // Tab
          do {
            if (!typeChar(' ')) break;
          } while (pos % 8 != 0);
          break;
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
      if (i == line.size()) return ToSingle(n.value);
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
  s.setColour(kReportColour);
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
  show();
  setMouse(false);
  if (graphics_) {
    frontend_.leaveGraphics();
    // The text mode comes back empty, its cursor at the top left.
    StartupScreen start = frontend_.startupScreen();
    screen_ = TextScreen(start);
    graphics_ = false;
  }
  throw ProgramExit{};
}

void Console::attachFile(OpenFile* file, RaiseSite where) {
  if (openFile_ != nullptr) throw ConsoleError(err::kFileAlreadyOpen, where);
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
