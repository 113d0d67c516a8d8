/*
 * Turns a key event that a front end has already named into a 16-bit console key code, with 0
 * meaning no key. Named keys are settled in a switch, by arithmetic for the function keys, or in
 * the cursor table; character keys are lowercased and go to the Ctrl or the Alt rules. Nothing
 * here keeps state, so each result depends on the arguments alone.
 */
#include "platform/named_keys.h"

#include "platform/frontend.h"
#include "platform/keys.h"

namespace yard {

namespace {

struct NavCodes {
  uint8_t plain, ctrl;  // ctrl 0: none on a PC keyboard
};

// The cursor block, in NamedKey's order from kUp.
constexpr NavCodes kNav[] = {
    {scan::kUp, scan::kCtrlUp},
    {scan::kDown, scan::kCtrlDown},
    {scan::kLeft, scan::kCtrlLeft},
    {scan::kRight, scan::kCtrlRight},
    {scan::kHome, scan::kCtrlHome},
    {scan::kEnd, scan::kCtrlEnd},
    {scan::kPgUp, scan::kCtrlPgUp},
    {scan::kPgDn, scan::kCtrlPgDn},
    {scan::kIns, 0},
    {scan::kDel, 0},
};
// Catches a missing or extra row, but not two rows swapped: the order must be kept by hand.
static_assert(sizeof kNav / sizeof kNav[0] ==
              static_cast<int>(NamedKey::kDelete) - static_cast<int>(NamedKey::kUp) + 1);

char32_t Lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Ctrl+letters are 1..26; a few other keys give a code too.
uint16_t CtrlCharacter(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 1);
  switch (c) {
    case '2':
      return ExtendedKey(scan::kCtrl2);
    case '6':
      return 30;
    case '-':
      return 31;
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    default:
      return 0;
  }
}

// Alt+letters follow the layout's letter; the top row goes by position, as
// its scan codes do.
uint16_t AltCharacter(char32_t c, int topRow) {
  // Letters are tested first, so a layout with a letter on the top row still gets that letter's
  // code.
  if (c >= 'a' && c <= 'z') return ExtendedKey(scan::kAltLetter[c - 'a']);
  if (topRow >= 0 && topRow < kTopRowEquals) return ExtendedKey(static_cast<uint8_t>(scan::kAlt1 + topRow));
  if (topRow == kTopRowEquals) return ExtendedKey(scan::kAltEquals);
  return 0;
}

}  // namespace

uint16_t NamedKeyCode(NamedKey key, KeyMods m) {
  switch (key) {
    case NamedKey::kEnter:
      return m.alt ? 0 : m.ctrl ? 10 : 13;
    case NamedKey::kEscape:
      return m.alt ? 0 : 27;
    case NamedKey::kBackspace:
      return m.alt ? 0 : m.ctrl ? 127 : 8;
    case NamedKey::kTab:
      return m.alt || m.ctrl ? 0 : m.shift ? ExtendedKey(scan::kShiftTab) : 9;
    case NamedKey::kPause:
      return m.ctrl ? kCtrlBreak : 0;
    default:
      break;
  }
  const int k = static_cast<int>(key);
  if (k >= static_cast<int>(NamedKey::kF1))
    return ExtendedKey(scan::FunctionKey(k - static_cast<int>(NamedKey::kF1), m.shift, m.ctrl, m.alt));
  // The index is in range only because every key before kUp has returned in the switch and the
  // function keys just above.
  const NavCodes codes = kNav[k - static_cast<int>(NamedKey::kUp)];
  if (m.alt) return 0;
  // Scan code 0 is Ctrl+Break's, so a missing code must not reach ExtendedKey.
  if (m.ctrl) return codes.ctrl ? ExtendedKey(codes.ctrl) : 0;
  return ExtendedKey(codes.plain);
}

uint16_t CharacterComboCode(char32_t ch, int topRow, KeyMods m) {
  // Equal flags mean neither or both, so past this line exactly one is held.
  if (m.ctrl == m.alt) return 0;
  return m.ctrl ? CtrlCharacter(Lower(ch)) : AltCharacter(Lower(ch), topRow);
}

}  // namespace yard
