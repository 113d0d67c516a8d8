// The terminal's picture path: random screens, cursors and terminal sizes
// (too small ones included) through compose, diff and the erase of a
// redraw; the bytes, replayed into the tests' terminal model, must give
// exactly the intended screen, and every escape sequence in them is whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/diff_writer.h"
#include "platform/terminal/picture.h"
#include "tests/support/mini_terminal.h"

namespace {

using namespace yard;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t next() { return p_ < end_ ? *p_++ : 0; }
  int upTo(int n) { return next() % n; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "picture_fuzz: %s\n", what.c_str());
  std::abort();
}

void Check(const testing::MiniTerminal& term, const TermGrid& want, int step) {
  if (!term.fault.empty()) Fail("step " + std::to_string(step) + ": " + term.fault);
  for (int r = 1; r <= want.height; ++r)
    for (int c = 1; c <= want.width; ++c) {
      if (r == want.height && c == want.width) continue;  // never written
      const TermCell& w = want.at(r, c);
      if (w == kKeep) continue;
      if (!term.grid.at(r, c).looksLike(w))
        Fail("step " + std::to_string(step) + ": row " + std::to_string(r) + " column " + std::to_string(c) +
             " differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const bool graphics = in.next() % 4 != 0;
  int width = 1 + in.upTo(120), height = 1 + in.upTo(40);
  ScreenImage img;
  img.graphics = graphics;
  img.width = graphics ? 40 : width;
  img.height = graphics ? 25 : height;
  img.cells.assign(static_cast<std::size_t>(img.width) * img.height, graphics ? Cell{} : kUntouched);

  testing::MiniTerminal term(width, height, TermCell{U'#', 0x123456, 0x654321, true});
  DiffWriter writer(ColourMode::kTrueColour);
  writer.reset(TermGrid());
  TermGrid grid;
  bool clear = graphics;
  for (int step = 0; step < 64 && in.more(); ++step) {
    const uint8_t op = in.next();
    if (graphics && op % 16 == 0) {
      // A resize: the front end erases and draws everything.
      width = 1 + in.upTo(120), height = 1 + in.upTo(40);
      term = testing::MiniTerminal(width, height, TermCell{U'#', 0x123456, 0x654321, true});
      clear = true;
    }
    for (int n = in.upTo(12); n > 0; --n) {
      const int r = 1 + in.upTo(img.height), c = 1 + in.upTo(img.width);
      img.at(r, c) = Cell{in.next(), static_cast<uint8_t>(in.next() % 4 == 0 ? in.next() : 7 + 8 * (in.next() % 2))};
    }
    if (op & 0x20) {
      img.cursor =
          CursorOverlay{(op & 0x40) != 0, 1 + in.upTo(img.height), 1 + in.upTo(img.width), (op & 0x80) != 0, in.next()};
    }
    if (graphics) {
      ComposeGraphics(img, width, height, grid);
    } else {
      ComposeStartup(img, grid);
    }
    DiffWriter::Frame frame{&grid, width, height};
    frame.clearFirst = clear;
    clear = false;
    if (!graphics && (op & 1)) {
      frame.cursorRow = 1 + in.upTo(height);
      frame.cursorCol = 1 + in.upTo(width);
    }
    const std::string bytes = writer.render(frame);
    term.feed(bytes);
    Check(term, grid, step);
    // The same picture again writes nothing but, at most, the cursor move.
    const std::string again = writer.render(DiffWriter::Frame{&grid, width, height});
    if (!again.empty())
      Fail("step " + std::to_string(step) + ": an unchanged picture wrote " + std::to_string(again.size()) + " bytes");
  }
  return 0;
}
