#include "platform/window/key_map.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/text_cp437.h"

namespace yard {

namespace {

enum class Nav { kNone, kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

struct NavCodes {
  uint8_t plain, ctrl;  // ctrl 0: none on a PC keyboard
};

NavCodes CodesOf(Nav nav) {
  switch (nav) {
    case Nav::kUp: return {scan::kUp, scan::kCtrlUp};
    case Nav::kDown: return {scan::kDown, scan::kCtrlDown};
    case Nav::kLeft: return {scan::kLeft, scan::kCtrlLeft};
    case Nav::kRight: return {scan::kRight, scan::kCtrlRight};
    case Nav::kHome: return {scan::kHome, scan::kCtrlHome};
    case Nav::kEnd: return {scan::kEnd, scan::kCtrlEnd};
    case Nav::kPgUp: return {scan::kPgUp, scan::kCtrlPgUp};
    case Nav::kPgDn: return {scan::kPgDn, scan::kCtrlPgDn};
    case Nav::kIns: return {scan::kIns, 0};
    case Nav::kDel: return {scan::kDel, 0};
    case Nav::kNone: break;
  }
  return {0, 0};
}

Nav NavOf(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_UP: return Nav::kUp;
    case SDL_SCANCODE_DOWN: return Nav::kDown;
    case SDL_SCANCODE_LEFT: return Nav::kLeft;
    case SDL_SCANCODE_RIGHT: return Nav::kRight;
    case SDL_SCANCODE_HOME: return Nav::kHome;
    case SDL_SCANCODE_END: return Nav::kEnd;
    case SDL_SCANCODE_PAGEUP: return Nav::kPgUp;
    case SDL_SCANCODE_PAGEDOWN: return Nav::kPgDn;
    case SDL_SCANCODE_INSERT: return Nav::kIns;
    case SDL_SCANCODE_DELETE: return Nav::kDel;
    default: return Nav::kNone;
  }
}

// The keypad's cursor keys, when Num Lock (or Shift against it) makes them so.
Nav KeypadNavOf(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_KP_8: return Nav::kUp;
    case SDL_SCANCODE_KP_2: return Nav::kDown;
    case SDL_SCANCODE_KP_4: return Nav::kLeft;
    case SDL_SCANCODE_KP_6: return Nav::kRight;
    case SDL_SCANCODE_KP_7: return Nav::kHome;
    case SDL_SCANCODE_KP_1: return Nav::kEnd;
    case SDL_SCANCODE_KP_9: return Nav::kPgUp;
    case SDL_SCANCODE_KP_3: return Nav::kPgDn;
    case SDL_SCANCODE_KP_0: return Nav::kIns;
    case SDL_SCANCODE_KP_PERIOD: return Nav::kDel;
    default: return Nav::kNone;
  }
}

// F1..F12 as 0..11, or -1.
int FunctionIndex(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return sc - SDL_SCANCODE_F1;
  return -1;
}

// Ctrl with a character key: Ctrl+letters 1..26 and the few others a PC
// keyboard gives; 0 for none.
uint16_t CtrlCharacter(SDL_Keycode sym) {
  if (sym >= 'a' && sym <= 'z') return static_cast<uint16_t>(sym - 'a' + 1);
  switch (sym) {
    case '2': return ExtendedKey(scan::kCtrl2);
    case '6': return 30;
    case '-': return 31;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    default: return 0;
  }
}

// Alt with a character key: letters follow the layout; the digit row, minus
// and equals go by position, as their scan codes do.
uint16_t AltCharacter(SDL_Scancode sc, SDL_Keycode sym) {
  if (sym >= 'a' && sym <= 'z') return ExtendedKey(scan::kAltLetter[sym - 'a']);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return ExtendedKey(static_cast<uint8_t>(scan::kAlt1 + (sc - SDL_SCANCODE_1)));
  if (sc == SDL_SCANCODE_MINUS) return ExtendedKey(scan::kAlt1 + 10);
  if (sc == SDL_SCANCODE_EQUALS) return ExtendedKey(scan::kAltEquals);
  return 0;
}

}  // namespace

bool KeyTranslator::keyDown(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod, std::vector<uint16_t>& keys) {
  const bool shift = mod & KMOD_SHIFT;
  const bool ctrl = mod & KMOD_CTRL;
  const bool alt = mod & KMOD_LALT;
  const bool numLock = mod & KMOD_NUM;
  swallowText_ = false;
  uint16_t key = 0;

  if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_RETURN2 || sc == SDL_SCANCODE_KP_ENTER) {
    if (mod & KMOD_ALT) return true;
    key = ctrl ? 10 : 13;
  } else if (sc == SDL_SCANCODE_ESCAPE) {
    if (!alt) key = 27;
  } else if (sc == SDL_SCANCODE_BACKSPACE) {
    if (!alt) key = ctrl ? 127 : 8;
  } else if (sc == SDL_SCANCODE_TAB) {
    if (!alt && !ctrl) key = shift ? ExtendedKey(scan::kShiftTab) : 9;
  } else if (sc == SDL_SCANCODE_PAUSE) {
    if (ctrl) key = kCtrlBreak;
  } else if (int f = FunctionIndex(sc); f >= 0) {
    key = ExtendedKey(scan::FunctionKey(f, shift, ctrl, alt));
  } else if (Nav nav = NavOf(sc); nav != Nav::kNone || (KeypadNavOf(sc) != Nav::kNone && numLock == shift)) {
    if (nav == Nav::kNone) nav = KeypadNavOf(sc);
    const NavCodes codes = CodesOf(nav);
    if (!alt) key = ctrl ? (codes.ctrl ? ExtendedKey(codes.ctrl) : 0) : ExtendedKey(codes.plain);
  } else if ((sym & SDLK_SCANCODE_MASK) == 0 && sym != 0) {
    // A character key: its character arrives as text input, unless Ctrl or
    // Alt make it a combination.
    if (!ctrl && !alt) return false;
    if (ctrl && !alt) key = CtrlCharacter(sym);
    if (alt && !ctrl) key = AltCharacter(sc, sym);
    swallowText_ = true;
  }
  if (key != 0) {
    keys.push_back(key);
    swallowText_ = true;
  }
  return false;
}

void KeyTranslator::textInput(std::string_view utf8, std::vector<uint16_t>& keys) {
  if (swallowText_) {
    swallowText_ = false;
    return;
  }
  for (uint8_t code : TextToCp437(utf8)) keys.push_back(code);
}

}  // namespace yard
