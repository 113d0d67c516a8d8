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
constexpr double kForever = std::numeric_limits<double>::infinity();

uint8_t Byte(int v) { return static_cast<uint8_t>(v); }

// An empty text screen of the start-up size; a front end that cannot tell the
// size gets the usual one (a text window needs two rows at least).
std::unique_ptr<CellScreen> TextScreen(StartupScreen& s) {
  // The corrections go into the caller's copy too, so the constructor clamps the cursor against
  // the size really used.
  if (s.width < 1) s.width = StartupScreen{}.width;
  if (s.height < 2) s.height = StartupScreen{}.height;
  return std::make_unique<CellScreen>(s.width, s.height, Cell{' ', kStartupColour}, kStartupColour, kUntouched);
}

}  // namespace

// An extended key becomes two characters, a zero byte and then its low byte: scan code 72 gives
// "\0H". An ordinary key gives one character, so the length tells the two kinds apart.
std::string KeyText(uint16_t key) {
  if (key & kExtended) return std::string{'\0', static_cast<char>(key & 0xFF)};
  return std::string(1, static_cast<char>(key));
}

// The slot after the newest key wraps round the ring. A full buffer refuses the new key and keeps
// the older ones.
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
  // Mouse stamps are compared with this running total, so a key that leaves without being counted
  // would hold back the mouse events behind it.
  ++taken_;
  return key;
}

bool KeyBuffer::pushMouse(const MouseEvent& event) {
  if (mouseCount_ == kMouseSize) return false;
  // The stamp is the total of keys taken once all those now waiting are gone. With 5 taken and 2
  // waiting it is 7, and the event comes first as soon as taken_ reaches 7.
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
  // A start-up cursor on the bottom row moves up with the text: on a 25-row screen everything
  // scrolls one row and printing goes on at row 24.
  if (row == s.height) screen_->scroll();
  screen_->moveTo(row == s.height ? row - 1 : row, col);
}

// --- output ---------------------------------------------------------------

// Pictures go to the front end only where the program waits or reads the
// keyboard or the clock, never between two prints: every picture on screen
// is then a state the program rests in (in a match, a whole frame).
void Console::show() { frontend_.show(screen_->image()); }

void Console::flushBeeps() {
  // takeBeeps is called once, before the loop, and its result counts down to zero.
  for (int n = screen_->takeBeeps(); n > 0; --n) frontend_.beep();
}

void Console::setMode() {
  // A second call changes nothing, so it does not clear the screen either.
  if (graphics_) return;
  show();  // the start-up screen as the program left it
  screen_ = std::make_unique<CellScreen>(kGraphicsWidth, kGraphicsHeight, Cell{0, 0}, 15);
  screen_->image().graphics = true;
  graphics_ = true;
  frontend_.enterGraphics();
  show();
}

void Console::clear() { screen_->clear(); }

int ByteValue(float v, RaiseSite where) {
  const int b = WholeRound(v, where);
  // Checked before Byte narrows the value, which would turn 256 into 0.
  if (b < 0 || b > 255) throw ConsoleError(err::kIllegalFunctionCall, where);
  return b;
}

void Console::checkPlace(int row, int col, RaiseSite where) const {
  if (row < 1 || row > screen_->height() || col < 1 || col > screen_->width())
    throw ConsoleError(err::kIllegalFunctionCall, where);
}

void Console::setColor(float colour, RaiseSite where) { screen_->setColour(Byte(ByteValue(colour, where))); }

void Console::locate(float row, float col, RaiseSite where) {
  const int r = WholeRound(row, where);
  const int c = WholeRound(col, where);
  // Both numbers are rounded and checked before the cursor moves, so a failing call leaves it
  // where it was.
  checkPlace(r, c, where);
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
  checkPlace(row, col);
  ScreenImage& image = screen_->image();
  // Five glyphs from column 38 of a 40-column screen fill columns 38 to 40, and the last two are
  // dropped.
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
  // Only a typed line hears of a character it cannot hold or a loose accent.
  while (!keys_.empty()) {
    const uint16_t key = keys_.pop();
    if (!IsLineOnlyKey(key)) return KeyText(key);
  }
  return std::string();
}

uint16_t Console::nextKey() {
  show();
  for (;;) {
    pollKeys();
    keys_.dropMouseBeforeKey();
    if (!keys_.empty()) return keys_.pop();
    // The wait may end with only a mouse event in the buffer, so the loop polls and looks again.
    frontend_.wait(keys_, kForever);
  }
}

std::string Console::waitKey() {
  for (;;)
    if (const uint16_t key = nextKey(); !IsLineOnlyKey(key)) return KeyText(key);
}

void Console::setMouse(bool on) {
  if (on == mouse_) return;
  mouse_ = on;
  // Events already buffered would otherwise be handed out by a later waitInput.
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
      if (const uint16_t key = keys_.pop(); !IsLineOnlyKey(key)) {
        in.key = KeyText(key);
        return in;
      }
      continue;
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
  // Seconds since midnight: 12:00:00.50 gives 43200.5. The sum is made in double and narrowed
  // once; in the evening a float can only step by 1/128 second.
  double seconds = ((t.hours * 60.0 + t.minutes) * 60.0 + t.seconds) + t.hundredths / 100.0;
  return static_cast<float>(seconds);
}

// --- typed-line input (the line editor itself is in line_editor.cpp) -------

namespace {

// The value of a typed line for inputLine; false when the line holds more
// than one value or junk after a closing quote.
bool LineValue(const std::string& line, std::string& value) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    // Inside quotes commas and blanks belong to the value. Without a closing quote the rest of the
    // line is taken, trailing blanks included.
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
  // Outer blanks go and inner ones stay: "  a b " gives "a b". An empty or blank line is accepted
  // as an empty value.
  value = line.substr(i, end - i);
  return true;
}

// Tells the front end that a line is being typed, for as long as it is.
class LineInput {
 public:
  explicit LineInput(Frontend& frontend) : frontend_(frontend) { frontend_.setLineInput(true); }
  // Runs also when an exception such as ProgramExit leaves the input, so the front end is not left
  // in typing state.
  ~LineInput() { frontend_.setLineInput(false); }
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

 private:
  Frontend& frontend_;
};

}  // namespace

std::string Console::inputLine(std::string_view prompt) {
  const LineInput typing(frontend_);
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
  const LineInput typing(frontend_);
  for (;;) {
    std::string line = readLine(prompt);
    int error = 0;
    try {
      NumberRead n = ReadNumber(line);
      std::size_t i = n.end;
      while (i < line.size() && line[i] == ' ') ++i;
      // Only blanks may follow the number. Anything else, as in "12 x", leaves i short of the end
      // and the question is asked again.
      if (i == line.size()) return ToSingle(n.value);
    } catch (const ConsoleError& e) {
      // A number that cannot be read or converted is answered here with its message and a new
      // prompt; it does not reach the error handler.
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

// Returns when the handler returns, so the caller must be ready to go on after it; without a
// handler it does not return.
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
  // Pads a short name with blanks to 8 characters; taking the larger size keeps a longer name from
  // being cut.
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
  // The text goes where the visible cursor stands, which can differ from the print position. The
  // overlay is copied first because the next step hides it.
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
  waitKey();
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

// Holds one file at a time and does not own it: the object must stay alive until it is detached or
// closed. Attaching the same file twice raises the error too.
void Console::attachFile(OpenFile* file, RaiseSite where) {
  if (openFile_ != nullptr) throw ConsoleError(err::kFileAlreadyOpen, where);
  openFile_ = file;
}

void Console::detachFile(OpenFile* file) {
  // A file that is not the attached one is ignored, so a late detach cannot drop another file.
  if (openFile_ == file) openFile_ = nullptr;
}

void Console::closeFiles() noexcept {
  if (openFile_ != nullptr) {
    OpenFile* f = openFile_;
    // Forgotten before it is closed, so a detachFile or closeFiles call made during the close
    // finds nothing left to do.
    openFile_ = nullptr;
    f->closeFile();
  }
}

}  // namespace yard
