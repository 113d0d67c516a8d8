// The browser front end's deciding parts: how key events are named (and
// which presses stay the browser's; the rules behind the names are the shared
// ones of named_keys_test.cpp), the cell under the pointer, and the steps of
// a wait.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_mouse.h"
#include "platform/web/web_wait.h"

namespace yard {
namespace {

// Keeps the table rows short: the key value of a scan code that has no character.
constexpr uint16_t X(uint8_t scan) { return ExtendedKey(scan); }
using namespace web_mod;

// Each row is one browser key event and the action wanted for it. The event holds the key's text,
// the name of its physical position and, where given, the modifiers held. Characters follow the
// text, so the layout counts: Alt with "z" typed on KeyY gives the code for Z. Alt with a digit
// follows the position instead, so "&" on Digit1 is still Alt+1.
TEST(WebKeys, Table) {
  struct Case {
    const char* name;
    WebKeyEvent event;
    // 0 means that the program gets no key from this press.
    uint16_t key;
    // Whether the press is kept from the browser. It is separate from the key: Ctrl+Insert gives
    // no key and is still taken, while F11 gives none and is left alone.
    bool taken;
    // Set by Alt+Enter alone among these rows, which is why it has a default and the other rows
    // leave it out.
    bool fullScreen = false;
  };
  const Case cases[] = {
      {"letter as the layout gives it", {"q", "KeyA"}, 'q', true},
      {"shifted letter", {"A", "KeyA", kShift}, 'A', true},
      {"layout punctuation, by character", {";", "Semicolon"}, ';', true},
      {"quote", {"'", "Quote"}, '\'', true},
      {"space does not scroll the page", {" ", "Space"}, ' ', true},
      {"character beyond ASCII in code page 437", {"\xC3\xA9", "Digit2"}, 130, true},
      {"character code page 437 lacks: taken, refused", {"\xE2\x82\xAC", "KeyE", kAltGraph}, kRefusedKey, true},
      {"a combining accent, for the line editor to join", {"\xCC\x81", "Quote"}, 0x301, true},
      {"AltGr reported as Ctrl+Alt types its character", {"@", "KeyQ", kCtrl | kAlt | kAltGraph}, '@', true},
      {"dead key: nothing yet", {"Dead", "BracketLeft"}, 0, false},
      {"shift alone", {"Shift", "ShiftLeft", kShift}, 0, false},
      {"Enter", {"Enter", "Enter"}, 13, true},
      {"keypad Enter", {"Enter", "NumpadEnter"}, 13, true},
      {"Ctrl+Enter", {"Enter", "Enter", kCtrl}, 10, true},
      {"Alt+Enter switches full screen", {"Enter", "Enter", kAlt}, 0, true, true},
      {"Esc", {"Escape", "Escape"}, 27, true},
      {"Backspace does not go back a page", {"Backspace", "Backspace"}, 8, true},
      {"Ctrl+Backspace", {"Backspace", "Backspace", kCtrl}, 127, true},
      {"Tab keeps the focus", {"Tab", "Tab"}, 9, true},
      {"Shift+Tab", {"Tab", "Tab", kShift}, X(scan::kShiftTab), true},
      {"arrows by code, not scrolling", {"ArrowUp", "ArrowUp"}, X(scan::kUp), true},
      {"left", {"ArrowLeft", "ArrowLeft"}, X(scan::kLeft), true},
      {"Ctrl+right", {"ArrowRight", "ArrowRight", kCtrl}, X(scan::kCtrlRight), true},
      {"Ctrl+Insert has no code", {"Insert", "Insert", kCtrl}, 0, true},
      {"Page Down", {"PageDown", "PageDown"}, X(scan::kPgDn), true},
      {"keypad as cursor key without Num Lock", {"ArrowDown", "Numpad2"}, X(scan::kDown), true},
      {"keypad digit with Num Lock", {"2", "Numpad2"}, '2', true},
      {"F1", {"F1", "F1"}, X(scan::kF1), true},
      {"Shift+F10", {"F10", "F10", kShift}, X(scan::kShiftF1 + 9), true},
      {"Ctrl+F1", {"F1", "F1", kCtrl}, X(94), true},
      {"Alt+F1", {"F1", "F1", kAlt}, X(104), true},
      {"Ctrl+letter is its control code", {"h", "KeyH", kCtrl}, 8, true},
      {"Ctrl+C reaches the line editor", {"c", "KeyC", kCtrl}, 3, true},
      {"Ctrl+2", {"2", "Digit2", kCtrl}, X(scan::kCtrl2), true},
      {"Alt+letter by the layout's letter", {"z", "KeyY", kAlt}, X(scan::kAltLetter['z' - 'a']), true},
      {"Alt+digit by position", {"&", "Digit1", kAlt}, X(scan::kAlt1), true},
      {"Alt+0", {"0", "Digit0", kAlt}, X(scan::kAlt1 + 9), true},
      {"Ctrl+Pause is Ctrl+Break", {"Pause", "Pause", kCtrl}, kCtrlBreak, true},
      {"Ctrl+Break reported as Cancel", {"Cancel", "Pause", kCtrl}, kCtrlBreak, true},
      {"Pause alone", {"Pause", "Pause"}, 0, true},
      {"Ctrl+R is the program's, not a reload", {"r", "KeyR", kCtrl}, 18, true},
      {"F5 is the program's, not a reload", {"F5", "F5"}, X(scan::kF1 + 4), true},
      {"F11 stays the browser's", {"F11", "F11"}, 0, false},
      {"F12 stays the browser's", {"F12", "F12"}, 0, false},
      {"developer tools stay the browser's", {"I", "KeyI", kCtrl | kShift}, 0, false},
      {"zoom stays the browser's", {"-", "Minus", kCtrl}, 0, false},
      {"closing a tab stays the browser's", {"w", "KeyW", kCtrl}, 0, false},
      {"Meta combinations stay the system's", {"a", "KeyA", kMeta}, 0, false},
  };
  for (const Case& c : cases) {
    // Names the row in each failure message below, since the three checks would otherwise look
    // alike for every row.
    SCOPED_TRACE(c.name);
    const WebKeyAction act = TranslateWebKey(c.event);
    EXPECT_EQ(act.key, c.key);
    EXPECT_EQ(act.taken, c.taken);
    EXPECT_EQ(act.fullScreen, c.fullScreen);
  }
}

// Cells count from 1, row first, so {0, 0} can stand for no cell. On the 80 x 25 screen a cell is
// 10 x 24 pixels, and the point 400, 300 lies 40 cells across and 12.5 down: column 41, row 13.
// The right edge itself is already outside, and a canvas of size zero must give no cell rather
// than a division by zero.
TEST(WebPointer, CellUnderThePointer) {
  struct Case {
    const char* name;
    double x, y, width, height;
    int columns, rows;
    // Given as row then column, the reverse of the x, y and columns, rows order before it.
    CellPosition cell;
  };
  // A 40 x 25 picture stretched to 800 x 600 CSS pixels: cells 20 x 24.
  const Case cases[] = {
      {"top left corner", 0, 0, 800, 600, 40, 25, {1, 1}},
      {"last pixel of the first cell", 19.99, 23.99, 800, 600, 40, 25, {1, 1}},
      {"next cell across and down", 20, 24, 800, 600, 40, 25, {2, 2}},
      {"bottom right cell", 799.5, 599.5, 800, 600, 40, 25, {25, 40}},
      {"right edge is off the picture", 800, 10, 800, 600, 40, 25, {0, 0}},
      {"left of the picture", -0.5, 10, 800, 600, 40, 25, {0, 0}},
      {"below the picture", 10, 601, 800, 600, 40, 25, {0, 0}},
      {"start-up screen, 80 x 25", 400, 300, 800, 600, 80, 25, {13, 41}},
      {"canvas not laid out yet", 0, 0, 0, 0, 40, 25, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellPosition at = PointerCell(c.x, c.y, c.width, c.height, c.columns, c.rows);
    EXPECT_EQ(at.row, c.cell.row);
    EXPECT_EQ(at.col, c.cell.col);
  }
}

// Times are in seconds and timer lengths in milliseconds. 1.5 ms to go becomes a timer of 2:
// rounding down would wake the program before the deadline and make it wait again for the rest.
TEST(WebWait, Steps) {
  // An infinite deadline stands for a wait that only a key ends.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double now, deadline;
    WaitStep::Kind kind;
    double ms;
  };
  const Case cases[] = {
      {"deadline passed", 10, 9.5, WaitStep::kDone, 0},
      {"deadline now", 10, 10, WaitStep::kDone, 0},
      {"a key only: no timer at all", 10, inf, WaitStep::kForever, 0},
      {"a frame: one timer to the deadline", 10, 10.025, WaitStep::kTimer, 25},
      {"a part of a millisecond: rounded up, not a spin", 10, 10.0015, WaitStep::kTimer, 2},
      {"a hair before it: still a timer, of the shortest", 10, 10.0000001, WaitStep::kTimer, 1},
      {"far away: a timer the browser does not fire at once", 0, 1e7, WaitStep::kTimer, kLongestTimerMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaitStep step = PlanWait(c.now, c.deadline);
    EXPECT_EQ(step.kind, c.kind);
    // The margin is for deadlines such as 10.025, which a double cannot hold exactly, so the
    // difference is not exactly 25 ms.
    EXPECT_NEAR(step.ms, c.ms, 1e-9);
    if (step.kind == WaitStep::kTimer) {
      // Browsers keep a timer's delay in a signed 32-bit number of milliseconds, and a longer one
      // fires at once. The far deadline, 1e10 ms away, would pass that limit without the cap.
      EXPECT_LT(step.ms, 2147483647.0);
      // Never early, so one timer ends each pause.
      if (c.deadline - c.now < kLongestTimerMs / 1000) {
        // With 1.5 ms to go from 10, the 2 ms timer ends at 10.002, after the deadline of 10.0015.
        // A capped timer ends before its deadline by design, so the condition above leaves it out.
        EXPECT_GE(c.now + step.ms / 1000, c.deadline - 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace yard
