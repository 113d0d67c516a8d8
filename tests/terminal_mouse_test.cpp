// Mouse reports from the terminal's bytes to the console's mouse events, on
// terminals of the picture's size and larger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/picture.h"

namespace yard {
namespace {

using A = MouseEvent::Action;
using B = MouseEvent::Button;

// Keeps keys and mouse events in separate lists, so their order relative to each other is lost;
// the first test below runs its own loop for that reason.
struct Decoded {
  std::vector<uint16_t> keys;
  std::vector<MouseEvent> mouse;
};

// The bytes fed in the given pieces, on a terminal of width x height showing
// the 40 x 25 screen.
Decoded Decode(const std::vector<std::string>& pieces, int width, int height) {
  KeyDecoder d;
  double now = 0;
  // Pieces arrive one millisecond apart, close enough that a report cut in four is still joined.
  for (const std::string& p : pieces) d.feed(p, now += 0.001);
  d.timeout(now + 1);
  Decoded out;
  while (d.hasKey()) out.keys.push_back(d.takeKey());
  // On 120 x 40 the 80 x 25 picture leaves (120 - 80) / 2 = 20 columns on the left and (40 - 25) /
  // 2 = 7 rows above, so column 21, row 8 is cell 1, 1.
  const PicturePlace place = PlacePicture(40, 25, width, height);
  while (d.hasMouse()) {
    MouseEvent e;
    // A false result, as for the wheel or motion without a button, adds no event. A press off the
    // picture does add one, at row 0, column 0.
    if (PictureMouse(d.takeMouse(), place, 40, e)) out.mouse.push_back(e);
  }
  return out;
}

TEST(TerminalMouse, ReportsKeepTheirPlaceAmongTheKeys) {
  KeyDecoder d;
  d.feed(std::string("a\x1b[<0;3;3Mbc\x1b[<0;5;3m\x1b[<2;3;3M"), 0);
  std::string order;
  while (d.hasKey() || d.hasMouse()) {
    // mouseFirst settles the order while both queues hold something; the second test takes the
    // remaining reports once the keys have run out, so takeKey is not called on an empty queue.
    if (d.mouseFirst() || !d.hasKey()) {
      order += d.takeMouse().release ? "R" : "P";
    } else {
      order += static_cast<char>(d.takeKey());
    }
  }
  EXPECT_EQ(order, "aPbcRP");
}

// Reports give column then row, events row then column. Each cell is two columns wide, so 37 and
// 38 both give (37 + 1) / 2 = 19.
TEST(TerminalMouse, ReportsGiveTheCellUnderThePointer) {
  struct Case {
    const char* name;
    std::vector<std::string> bytes;
    // Counted in the terminal's own columns and rows, not in cells of the 40 x 25 screen.
    int width, height;
    std::vector<MouseEvent> mouse;
    std::vector<uint16_t> keys;
  };
  // In the button number, 32 added means a drag, while 4 and 16 are held modifiers and leave the
  // button as it was. A final m instead of M is the release.
  const Case cases[] = {
      {"press on the cursor's cell, both of its columns",
       {"\x1b[<0;37;10M\x1b[<0;38;10M"},
       80,
       24,
       {{A::kPress, B::kLeft, 10, 19}, {A::kPress, B::kLeft, 10, 19}},
       {}},
      {"drag and release",
       {"\x1b[<32;39;10M\x1b[<0;41;11m"},
       80,
       24,
       {{A::kDrag, B::kLeft, 10, 20}, {A::kRelease, B::kLeft, 11, 21}},
       {}},
      {"right button press, drag and release",
       {"\x1b[<2;1;1M\x1b[<34;80;24M\x1b[<2;80;24m"},
       80,
       24,
       {{A::kPress, B::kRight, 1, 1}, {A::kDrag, B::kRight, 24, 40}, {A::kRelease, B::kRight, 24, 40}},
       {}},
      {"modifiers held are the same click",
       {"\x1b[<16;5;18M\x1b[<4;5;18M"},
       80,
       24,
       {{A::kPress, B::kLeft, 18, 3}, {A::kPress, B::kLeft, 18, 3}},
       {}},
      {"outside the map is still a cell of the screen", {"\x1b[<0;13;18M"}, 80, 24, {{A::kPress, B::kLeft, 18, 7}}, {}},
      {"a larger terminal centres the picture",
       {"\x1b[<0;21;8M\x1b[<0;100;32M\x1b[<0;37;17M"},
       120,
       40,
       {{A::kPress, B::kLeft, 1, 1}, {A::kPress, B::kLeft, 25, 40}, {A::kPress, B::kLeft, 10, 9}},
       {}},
      {"the margins of a larger terminal are off the picture",
       {"\x1b[<0;20;8M\x1b[<32;101;20M\x1b[<0;50;7m\x1b[<0;50;33M"},
       120,
       40,
       {{A::kPress, B::kLeft, 0, 0},
        {A::kDrag, B::kLeft, 0, 0},
        {A::kRelease, B::kLeft, 0, 0},
        {A::kPress, B::kLeft, 0, 0}},
       {}},
      {"row 25 shows only where there is room", {"\x1b[<0;1;25M"}, 80, 24, {{A::kPress, B::kLeft, 0, 0}}, {}},
      {"row 25 on a 25-row terminal", {"\x1b[<0;1;25M"}, 80, 25, {{A::kPress, B::kLeft, 25, 1}}, {}},
      {"a terminal too small shows no picture", {"\x1b[<0;1;1M"}, 60, 20, {{A::kPress, B::kLeft, 0, 0}}, {}},
      {"middle button", {"\x1b[<1;3;3M"}, 80, 24, {{A::kPress, B::kMiddle, 3, 2}}, {}},
      {"the wheel and motion without a button are no events",
       {"\x1b[<64;3;3M\x1b[<65;3;3M\x1b[<35;3;3M"},
       80,
       24,
       {},
       {}},
      {"a report split across reads", {"\x1b[<", "0;3", "7;10", "M"}, 80, 24, {{A::kPress, B::kLeft, 10, 19}}, {}},
      {"keys around reports",
       {"a\x1b[<0;3;3Mb\x1b[A"},
       80,
       24,
       {{A::kPress, B::kLeft, 3, 2}},
       {'a', 'b', ExtendedKey(72)}},
      {"broken reports are dropped", {"\x1b[<0;3M\x1b[<0;3;3;4M\x1b[<;3;3Mc"}, 80, 24, {}, {'c'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes, c.width, c.height);
    EXPECT_EQ(d.mouse, c.mouse);
    // Checked in every row, so a broken or split report whose digits leaked out as typed keys
    // would fail here.
    EXPECT_EQ(d.keys, c.keys);
  }
}

}  // namespace
}  // namespace yard
