// The console both programs talk through: a 40 x 25 cell screen (after
// setMode; the start-up text screen before it), a polled keyboard, a clock,
// typed-line input and the ends of a program. Bound to one front end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/console_error.h"
#include "core/screen.h"
#include "platform/frontend.h"

namespace yard {

// A file the console must close when the program ends (the map file).
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Write out what is buffered and close; never fails (a file that cannot be
  // closed is abandoned).
  virtual void closeFile() noexcept = 0;
};

// Key texts as Console::inkey returns them.
std::string KeyText(uint16_t key);
inline std::string ExtendedKeyText(uint8_t scan) { return KeyText(ExtendedKey(scan)); }

// The keyboard buffer: keys wait here in the order typed; beyond its size
// they are dropped, as on a PC. Mouse events wait beside them, each marked
// with the keys that came before it, so the two come out in the order they
// came in.
class KeyBuffer final : public KeySink {
 public:
  static constexpr int kSize = kKeyBufferSize;
  static constexpr int kMouseSize = 64;
  bool push(uint16_t key) override;
  bool pushMouse(const MouseEvent& event) override;
  int room() const override { return kSize - count_; }
  bool empty() const override { return count_ == 0; }
  uint16_t pop();  // oldest key; only when not empty
  void clear() {
    taken_ += static_cast<uint64_t>(count_);
    head_ = count_ = 0;
  }
  // A mouse event waits that came before every key still waiting.
  bool mouseFirst() const { return mouseCount_ > 0 && mouse_[mouseHead_].keysBefore <= taken_; }
  MouseEvent popMouse();  // only when a mouse event waits
  void clearMouse() { mouseHead_ = mouseCount_ = 0; }
  // Drops the mouse events that came before the next key (all of them when
  // no key waits); those after it stay.
  void dropMouseBeforeKey() {
    while (mouseFirst()) popMouse();
  }

 private:
  struct StampedMouse {
    MouseEvent event;
    uint64_t keysBefore;
  };
  std::array<uint16_t, kSize> keys_{};
  int head_ = 0;
  int count_ = 0;
  uint64_t taken_ = 0;  // keys popped or cleared, ever
  std::array<StampedMouse, kMouseSize> mouse_{};
  int mouseHead_ = 0;
  int mouseCount_ = 0;
};

// The range checks every drawing operation makes before it changes
// anything, in one place: a colour or character code is a whole number
// 0..255, a place is a row and column of the screen. Error 5 "Illegal
// function call" otherwise.
int ByteValue(float v, RaiseSite where = {});

class Console {
 public:
  using ErrorHandler = std::function<void(const ConsoleError&)>;

  // `module` is the program's name as the unhandled-error report shows it.
  Console(Frontend& frontend, std::string module);

  // --- the console operations the programs use ---
  void setMode();
  void clear();
  void setColor(float colour, RaiseSite where = {});
  void locate(float row, float col, RaiseSite where = {});
  // Raises error 5 unless (row, col) is a cell of the screen.
  void checkPlace(int row, int col, RaiseSite where = {}) const;
  void print(std::string_view text);
  void printInline(std::string_view text);
  void printNumber(float v);
  void tab(float n, RaiseSite where = {});
  std::string inkey();
  float timer();
  std::string inputLine(std::string_view prompt);
  float inputNumber(std::string_view prompt);
  [[noreturn]] void endProgram();

  // --- errors and the other ends of a program ---
  void setErrorHandler(ErrorHandler handler);
  bool hasErrorHandler() const { return static_cast<bool>(handler_); }
  // Pass an error to the installed handler, or, without one, write the
  // unhandled-error report and end the program.
  void raise(const ConsoleError& e);
  [[noreturn]] void unhandledError(const ConsoleError& e);
  // "*Break*": Ctrl+C or Ctrl+Break in the line editor.
  [[noreturn]] void breakProgram();

  // --- waiting without spinning ---
  // The next key, waiting for one (same result as polling inkey until it
  // gives a key, but the front end sleeps meanwhile). Mouse events that came
  // before the key are dropped: only waitInput hands them out.
  std::string waitKey();

  // --- the mouse, for a program that asks for it (the editor) ---
  // The front end reports the mouse while this is on; off drops what waits.
  void setMouse(bool on);
  bool mouse() const { return mouse_; }
  // A key (as waitKey gives it) or a mouse event, whichever came first.
  struct Input {
    bool isMouse = false;
    std::string key;
    MouseEvent mouse;
  };
  Input waitInput();

  // Passed to the front end as it is (see Frontend::setUnsavedWork).
  void setUnsavedWork(bool unsaved) { frontend_.setUnsavedWork(unsaved); }
  // Glyphs as they are, control codes too, from (row, col) along the row in
  // the colour, cut at the right edge: no printing rule applies, and the
  // print position and the colour stay as they were. For pictures drawn
  // over the screen, such as the editor's chart.
  void drawGlyphs(int row, int col, std::string_view glyphs, uint8_t colour);
  // Seconds on the monotonic clock.
  double monotonic();
  // Sleep until the monotonic clock reaches the deadline; keys typed
  // meanwhile wait in the buffer.
  void pauseUntil(double deadline);

  // --- the map file the console closes at every end ---
  // Raises error 55 "File already open" when another file is open.
  void attachFile(OpenFile* file, RaiseSite where = {});
  void detachFile(OpenFile* file);

  // --- state, for the programs' tests and the front ends ---
  const CellScreen& screen() const { return *screen_; }
  bool graphics() const { return graphics_; }
  KeyBuffer& keys() { return keys_; }
  Frontend& frontend() { return frontend_; }

 private:
  void show();
  void pollKeys();
  void flushBeeps();
  uint16_t nextKey();  // waits
  std::string readLine(std::string_view prompt);
  [[noreturn]] void endAfterError();
  void closeFiles() noexcept;
  [[noreturn]] void finish();

  Frontend& frontend_;
  std::string module_;
  std::unique_ptr<CellScreen> screen_;
  bool graphics_ = false;
  KeyBuffer keys_;
  ErrorHandler handler_;
  OpenFile* openFile_ = nullptr;
  bool mouse_ = false;
};

}  // namespace yard
