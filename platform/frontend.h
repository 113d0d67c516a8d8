// What the console stands on: a screen to show cells on, a keyboard, clocks,
// a beep and the switch between the start-up text screen and the 40 x 25
// screen. Nothing else of the programs reaches the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yard {

// One character cell: a code page 437 glyph drawn in a palette colour on
// colour 0.
struct Cell {
  uint8_t glyph = 0;
  uint8_t colour = 0;
  bool operator==(const Cell&) const = default;
};

// The glyphs code page 437 draws as background only: code 0, the blank and
// code 255. Exact: a code of 32.5 is no glyph at all.
constexpr bool IsBlankGlyph(float code) { return code == 0 || code == 32 || code == 255; }

// A cell of the start-up text screen that nothing was printed on since the
// program began: a front end whose screen has content of its own (a terminal)
// leaves that content there. A printed blank is a cell like any other.
constexpr Cell kUntouched{0, 0};

// The line editor's cursor, shown by XOR-ing the text colour into the cell:
// the whole cell in overwrite mode, its lower four pixel rows in insert mode.
struct CursorOverlay {
  bool visible = false;
  int row = 1;  // 1-based
  int col = 1;  // 1-based, 1..width
  bool insert = false;
  uint8_t colour = 15;
  bool operator==(const CursorOverlay&) const = default;
};

// Everything a front end needs to draw one picture.
struct ScreenImage {
  int width = 40;
  int height = 25;
  std::vector<Cell> cells;  // row-major: (row - 1) * width + (col - 1)
  CursorOverlay cursor;
  // False: the start-up text screen (light grey on black, the terminal's or
  // window's own text mode). True: the 40 x 25 cells of the 320 x 200 screen.
  bool graphics = false;
  // How many times the text window has scrolled by one row since this screen
  // began; a front end whose real screen keeps content of its own (a terminal
  // before the switch) scrolls it by the difference to stay in step.
  uint64_t scrolls = 0;

  bool operator==(const ScreenImage&) const = default;
  const Cell& at(int row, int col) const { return cells[(row - 1) * width + (col - 1)]; }
  Cell& at(int row, int col) { return cells[(row - 1) * width + (col - 1)]; }
};

// Keys travel as 16-bit codes: 1..255 is a character; kExtended | scan is a
// key without a character (its console text is code 0 followed by the scan
// code). Ctrl+Break is kExtended | 0.
constexpr uint16_t kExtended = 0x100;
constexpr uint16_t ExtendedKey(uint8_t scan) { return static_cast<uint16_t>(kExtended | scan); }
constexpr uint16_t kCtrlBreak = ExtendedKey(0);
// What a line editor refuses with the beep and nothing else takes as a key:
// a typed character that code page 437 has no code for, or keys past what a
// typed line can take.
constexpr uint16_t kRefusedKey = 0x200;
// A combining accent (U+0300..U+036F) typed apart from its letter, as some
// systems send an accented letter: its key is its own code point, and the
// line editor joins it to the letter before the cursor, or refuses it.
constexpr uint16_t kFirstAccentKey = 0x300, kLastAccentKey = 0x36F;
constexpr bool IsAccentKey(uint16_t key) { return key >= kFirstAccentKey && key <= kLastAccentKey; }
// Keys only a typed line takes; every other read passes over them.
constexpr bool IsLineOnlyKey(uint16_t key) { return key >= kRefusedKey; }

// The keyboard buffer of a PC: keys typed while the program is busy wait
// here, and beyond it they are dropped.
constexpr int kKeyBufferSize = 15;
// The longest line typed input takes; a front end that types in a paste
// need not hold more.
constexpr int kMaxTypedLine = 255;

// A mouse button going down, moving while held, or coming up, at a cell of
// the screen being shown: each front end turns its own coordinates (terminal
// columns, window or canvas pixels) into the cell under the pointer. Row and
// column 0 mean the pointer is off the picture (a window's black bars, the
// margin of a large terminal).
struct MouseEvent {
  enum class Action : uint8_t { kPress, kDrag, kRelease };
  enum class Button : uint8_t { kLeft, kMiddle, kRight };
  Action action = Action::kPress;
  Button button = Button::kLeft;
  int row = 0;  // 1-based, 0 off the picture
  int col = 0;
  bool onPicture() const { return row > 0 && col > 0; }
  bool operator==(const MouseEvent&) const = default;
};

// Where keys go: the console's key buffer. push() returns false when the
// buffer is full and the key was dropped, as a PC keyboard does. Mouse
// events go to the same place, in the order they came among the keys; a
// front end sends them only while the program asked for them (setMouse).
class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual bool push(uint16_t key) = 0;
  virtual bool pushMouse(const MouseEvent& event) = 0;
  virtual int room() const = 0;
  // No key waiting (mouse events do not count).
  virtual bool empty() const = 0;
};

// The beep, as a PC speaker sounds it: a square wave of this pitch and length.
constexpr int kBeepHz = 800;
constexpr double kBeepSeconds = 0.25;

struct TimeOfDay {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
};

// The text screen that was there when the program started. The defaults are
// the PC's usual text screen, which a front end with a screen of its own (a
// window, a page) starts with.
struct StartupScreen {
  int width = 80;
  int height = 25;
  int row = 1;  // cursor, 1-based
  int col = 1;
};

// Thrown by a front end when the user closes the program's window or the
// program must otherwise end at once; it unwinds to main, which exits 0.
// Console::endProgram ends the same way.
struct ProgramExit {};

class Frontend {
 public:
  virtual ~Frontend() = default;

  // Size of the start-up text screen and where its cursor stands.
  virtual StartupScreen startupScreen() = 0;
  // Make the image visible. The console calls it only where the program
  // waits or reads the keyboard or a clock, so every image is a state the
  // program rests in. Never waits for the display; may hold an image back
  // while the last picture is less than a refresh old, but every change is on
  // screen within about 1/60 s (later calls to pollKeys or wait catch up).
  virtual void show(const ScreenImage& image) = 0;
  // Move waiting keystrokes into the sink. Never blocks.
  virtual void pollKeys(KeySink& sink) = 0;
  // Sleep until a key or a mouse event has been delivered to the sink or
  // monotonic() reaches the deadline, keeping the window or terminal
  // responsive meanwhile. A deadline of infinity waits for input only.
  virtual void wait(KeySink& sink, double deadline) = 0;
  // Report the mouse from now on (true) or no longer (false). Off at the
  // start, so a program that never asks (the game) never hears of it; a
  // front end without a mouse ignores the request.
  virtual void setMouse(bool on) { (void)on; }
  // Whether the program holds work that its files do not (the editor's map
  // differs from the one last saved or loaded): a front end that can lose it
  // by other means than the program's own keys (a browser tab closed or led
  // away) warns before it does. Nothing changes for the program.
  virtual void setUnsavedWork(bool unsaved) { (void)unsaved; }
  // The program reads a typed line (true) or no longer (false). Meanwhile
  // keys that come faster than the key buffer empties (a burst over a slow
  // link, a typing tool) may wait for room instead of being dropped, as
  // pasted keys do; elsewhere the buffer's size is part of the game.
  virtual void setLineInput(bool on) { (void)on; }
  // A match has ended: `replayFile` is its whole record (core/replay_file.h),
  // for the front end to keep where its player finds it again. The program
  // keeps nothing itself and its screen and keys do not change. Ignored by a
  // front end that keeps nothing.
  virtual void keepMatch(std::string_view replayFile) { (void)replayFile; }
  // Seconds on a monotonic clock.
  virtual double monotonic() = 0;
  // Local time of day.
  virtual TimeOfDay timeOfDay() = 0;
  virtual void beep() = 0;
  // Switch to the 40 x 25 cell screen (320 x 200, 256 colours).
  virtual void enterGraphics() = 0;
  // Back to the text screen of the start, at the end of the program.
  virtual void leaveGraphics() = 0;
};

// How a program shows itself where a desktop names its windows: the title,
// and an icon of one glyph in one colour (none while the colour is 0). Only
// a window uses it.
struct ProgramLook {
  std::string title;
  Cell icon;
  // Gamepads type the match's keys (the game); a program of typed names
  // (the editor) stays with the keyboard.
  bool pads = false;
};

}  // namespace yard
