// The PC keyboard's rules every front end with named key events shares: a
// named key or a Ctrl/Alt combination with its modifiers, to a console key.
#include "platform/named_keys.h"

#include <gtest/gtest.h>

#include "platform/frontend.h"
#include "platform/keys.h"

namespace yard {
namespace {

// Two tables of cases check how a key press becomes a 16-bit console code. NamedKeyCode takes a
// named key with its modifiers; CharacterComboCode takes a character, its place on the top row and
// the modifiers. Each test walks its table and makes one call per row, with 0 standing for a press
// that gives no code. Some codes are plain numbers, such as 13 for Enter, while X passes a scan
// code through ExtendedKey for the others, such as the arrows.
constexpr uint16_t X(uint8_t scan) { return ExtendedKey(scan); }

// The three flags are Shift, Ctrl and Alt, in that order. They are given by position, so a swapped
// pair would still compile and quietly test another combination.
constexpr KeyMods kPlain{}, kShift{true, false, false}, kCtrl{false, true, false}, kAlt{false, false, true};
constexpr KeyMods kCtrlAlt{false, true, true}, kShiftCtrl{true, true, false};

TEST(NamedKeys, Table) {
  struct Case {
    const char* name;
    NamedKey key;
    KeyMods mods;
    uint16_t code;  // 0: none
  };
  // The function key rows pin the ends of each run: Shift+F1 is 84, so Shift+F10 is 84 + 9 = 93,
  // and Alt+F10 is 104 + 9 = 113. F12 has to leave the runs, because 84 + 11 = 95 already falls in
  // the Ctrl run that starts at 94. With Ctrl and Alt both down F2 gives 104 + 1 = 105, the Alt
  // code.
  const Case cases[] = {
      {"Enter", NamedKey::kEnter, kPlain, 13},
      {"Shift+Enter", NamedKey::kEnter, kShift, 13},
      {"Ctrl+Enter", NamedKey::kEnter, kCtrl, 10},
      {"Alt+Enter is the front end's", NamedKey::kEnter, kAlt, 0},
      {"Esc", NamedKey::kEscape, kPlain, 27},
      {"Ctrl+Esc", NamedKey::kEscape, kCtrl, 27},
      {"Alt+Esc", NamedKey::kEscape, kAlt, 0},
      {"Backspace", NamedKey::kBackspace, kPlain, 8},
      {"Ctrl+Backspace", NamedKey::kBackspace, kCtrl, 127},
      {"Alt+Backspace", NamedKey::kBackspace, kAlt, 0},
      {"Tab", NamedKey::kTab, kPlain, 9},
      {"Shift+Tab", NamedKey::kTab, kShift, X(scan::kShiftTab)},
      {"Ctrl+Tab", NamedKey::kTab, kCtrl, 0},
      {"Alt+Tab", NamedKey::kTab, kAlt, 0},
      {"Pause alone", NamedKey::kPause, kPlain, 0},
      {"Ctrl+Pause is Ctrl+Break", NamedKey::kPause, kCtrl, kCtrlBreak},
      {"Ctrl+Alt+Pause is Ctrl+Break", NamedKey::kPause, kCtrlAlt, kCtrlBreak},
      {"Up", NamedKey::kUp, kPlain, X(scan::kUp)},
      {"Shift+Up is Up", NamedKey::kUp, kShift, X(scan::kUp)},
      {"Alt+Up", NamedKey::kUp, kAlt, 0},
      {"Down", NamedKey::kDown, kPlain, X(scan::kDown)},
      {"Left", NamedKey::kLeft, kPlain, X(scan::kLeft)},
      {"Right", NamedKey::kRight, kPlain, X(scan::kRight)},
      {"Home", NamedKey::kHome, kPlain, X(scan::kHome)},
      {"End", NamedKey::kEnd, kPlain, X(scan::kEnd)},
      {"Page Up", NamedKey::kPageUp, kPlain, X(scan::kPgUp)},
      {"Page Down", NamedKey::kPageDown, kPlain, X(scan::kPgDn)},
      {"Insert", NamedKey::kInsert, kPlain, X(scan::kIns)},
      {"Delete", NamedKey::kDelete, kPlain, X(scan::kDel)},
      {"Ctrl+Up", NamedKey::kUp, kCtrl, X(scan::kCtrlUp)},
      {"Ctrl+Down", NamedKey::kDown, kCtrl, X(scan::kCtrlDown)},
      {"Ctrl+Left", NamedKey::kLeft, kCtrl, X(scan::kCtrlLeft)},
      {"Ctrl+Right", NamedKey::kRight, kShiftCtrl, X(scan::kCtrlRight)},
      {"Ctrl+Home", NamedKey::kHome, kCtrl, X(scan::kCtrlHome)},
      {"Ctrl+End", NamedKey::kEnd, kCtrl, X(scan::kCtrlEnd)},
      {"Ctrl+Page Up", NamedKey::kPageUp, kCtrl, X(scan::kCtrlPgUp)},
      {"Ctrl+Page Down", NamedKey::kPageDown, kCtrl, X(scan::kCtrlPgDn)},
      {"Ctrl+Insert has no code", NamedKey::kInsert, kCtrl, 0},
      {"Ctrl+Delete has no code", NamedKey::kDelete, kCtrl, 0},
      {"F1", NamedKey::kF1, kPlain, X(scan::kF1)},
      {"F10", NamedKey::kF10, kPlain, X(scan::kF10)},
      {"F11", NamedKey::kF11, kPlain, X(scan::kF11)},
      {"F12", NamedKey::kF12, kPlain, X(scan::kF12)},
      {"Shift+F1", NamedKey::kF1, kShift, X(84)},
      {"Ctrl+F1", NamedKey::kF1, kCtrl, X(94)},
      {"Alt+F1", NamedKey::kF1, kAlt, X(104)},
      {"Shift+F10", NamedKey::kF10, kShift, X(93)},
      {"Alt+F10", NamedKey::kF10, kAlt, X(113)},
      {"Shift+F12", NamedKey::kF12, kShift, X(136)},
      {"Ctrl+F12", NamedKey::kF12, kCtrl, X(138)},
      {"Alt+F12", NamedKey::kF12, kAlt, X(140)},
      {"Alt wins over Ctrl on a function key", NamedKey::kF2, kCtrlAlt, X(105)},
  };
  for (const Case& c : cases) {
    // The codes alone would not tell which row failed, so the trace adds its name; EXPECT_EQ then
    // lets the remaining rows run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NamedKeyCode(c.key, c.mods), c.code);
  }
  // The index counts from 0, so 6 is F7.
  EXPECT_EQ(FunctionKeyNamed(6), NamedKey::kF7);
}

TEST(NamedKeys, CharacterCombinations) {
  struct Case {
    const char* name;
    char32_t ch;
    // Place on the top row counted from 0, so '1' is 0, '2' is 1 and '0' is 9; minus, equals and
    // keys elsewhere use the named constants.
    int topRow;
    KeyMods mods;
    uint16_t code;  // 0: none
  };
  // Ctrl with a letter gives its number in the alphabet in either case: 'a' is 1, 'Z' is 26. Alt
  // tries the letter first and the place second: 'a' at place 0 gives 30, while '&' at place 0
  // gives 120 and place 9 gives 120 + 9 = 129.
  const Case cases[] = {
      {"Ctrl+A", 'a', kNotTopRow, kCtrl, 1},
      {"Ctrl+Shift+Z", 'Z', kNotTopRow, kShiftCtrl, 26},
      {"Ctrl+2", '2', 1, kCtrl, X(scan::kCtrl2)},
      {"Ctrl+6", '6', 5, kCtrl, 30},
      {"Ctrl+minus", '-', kTopRowMinus, kCtrl, 31},
      {"Ctrl+[", '[', kNotTopRow, kCtrl, 27},
      {"Ctrl+backslash", '\\', kNotTopRow, kCtrl, 28},
      {"Ctrl+]", ']', kNotTopRow, kCtrl, 29},
      {"Ctrl+1 has no code", '1', 0, kCtrl, 0},
      {"Ctrl with a character beyond ASCII", 0xE9, kNotTopRow, kCtrl, 0},
      {"Alt+X", 'x', kNotTopRow, kAlt, X(45)},
      {"Alt+Q", 'Q', kNotTopRow, kAlt, X(16)},
      {"Alt+letter by the layout's letter, not the place", 'a', 0, kAlt, X(30)},
      {"Alt+1 by place, whatever the layout puts there", '&', 0, kAlt, X(120)},
      {"Alt+0", '0', 9, kAlt, X(129)},
      {"Alt+minus", '-', kTopRowMinus, kAlt, X(130)},
      {"Alt+equals", '=', kTopRowEquals, kAlt, X(131)},
      {"Alt+top row with a character beyond ASCII", 0xE9, 1, kAlt, X(121)},
      {"Alt+punctuation has no code", ';', kNotTopRow, kAlt, 0},
      {"Ctrl+Alt+letter gives nothing", 'a', kNotTopRow, kCtrlAlt, 0},
      {"a plain character is not a combination", 'a', kNotTopRow, kPlain, 0},
      {"nor with Shift alone", 'a', kNotTopRow, kShift, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CharacterComboCode(c.ch, c.topRow, c.mods), c.code);
  }
}

}  // namespace
}  // namespace yard
