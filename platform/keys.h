// PC keyboard scan codes of the keys without a character, as the console's
// key texts carry them (code 0 followed by the scan code).
#pragma once

#include <cstdint>

namespace yard::scan {

constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
constexpr uint8_t kHome = 71, kEnd = 79, kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;
constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
// With a modifier, F1..F10 run in blocks of ten and F11, F12 in pairs.
constexpr uint8_t kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104, kAltF10 = 113;
constexpr uint8_t kShiftF11 = 135, kCtrlF11 = 137, kAltF11 = 139, kAltF12 = 140;
constexpr uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118, kCtrlHome = 119;
constexpr uint8_t kCtrlPgUp = 132, kCtrlUp = 141, kCtrlDown = 145;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kCtrl2 = 3;
constexpr uint8_t kBreak = 0;  // Ctrl+Break

// Alt+letters, by letter.
constexpr uint8_t kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Alt+1..9, Alt+0, Alt+-, Alt+= run 120..131.
constexpr uint8_t kAlt1 = 120, kAltEquals = 131;

// F1..F12 (index 0..11), plain or with one modifier; Alt wins over Ctrl,
// Ctrl over Shift.
constexpr uint8_t FunctionKey(int index, bool shift, bool ctrl, bool alt) {
  if (index < 10) return static_cast<uint8_t>((alt ? kAltF1 : ctrl ? kCtrlF1 : shift ? kShiftF1 : kF1) + index);
  return static_cast<uint8_t>((alt ? kAltF11 : ctrl ? kCtrlF11 : shift ? kShiftF11 : kF11) + index - 10);
}

constexpr bool IsAltFunctionKey(uint8_t s) { return (s >= kAltF1 && s <= kAltF10) || s == kAltF11 || s == kAltF12; }
constexpr bool IsAltKey(uint8_t s) {
  return (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) || (s >= kAlt1 && s <= kAltEquals);
}

}  // namespace yard::scan
