#include "platform/web/web_keys.h"

#include <array>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/text_cp437.h"

namespace yard {

namespace {

struct NavKey {
  std::string_view name;  // the code of the key on the main block, the key of it on the keypad
  uint8_t plain, ctrl;    // ctrl 0: none on a PC keyboard
};

constexpr std::array<NavKey, 10> kNavKeys{{
    {"ArrowUp", scan::kUp, scan::kCtrlUp},
    {"ArrowDown", scan::kDown, scan::kCtrlDown},
    {"ArrowLeft", scan::kLeft, scan::kCtrlLeft},
    {"ArrowRight", scan::kRight, scan::kCtrlRight},
    {"Home", scan::kHome, scan::kCtrlHome},
    {"End", scan::kEnd, scan::kCtrlEnd},
    {"PageUp", scan::kPgUp, scan::kCtrlPgUp},
    {"PageDown", scan::kPgDn, scan::kCtrlPgDn},
    {"Insert", scan::kIns, 0},
    {"Delete", scan::kDel, 0},
}};

const NavKey* FindNav(std::string_view name) {
  for (const NavKey& k : kNavKeys)
    if (k.name == name) return &k;
  return nullptr;
}

// F1..F12 as 0..11, or -1.
int FunctionIndex(std::string_view code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return -1;
  int n = 0;
  for (char c : code.substr(1)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12 ? n - 1 : -1;
}

// One character typed, when `key` is a single character (named keys such as
// "Enter" or "Dead" are longer than one code point).
bool SingleCharacter(std::string_view key) {
  if (key.empty()) return false;
  const unsigned char lead = static_cast<unsigned char>(key[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return key.size() == length;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ctrl with a character key: Ctrl+letters 1..26 and the few others a PC
// keyboard gives; 0 for none.
uint16_t CtrlCharacter(std::string_view key) {
  if (key.size() != 1) return 0;
  const char c = Lower(key[0]);
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 1);
  switch (c) {
    case '2': return ExtendedKey(scan::kCtrl2);
    case '6': return 30;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    default: return 0;
  }
}

// Alt with a character key: letters follow the layout; the digit row, minus
// and equals go by position, as their scan codes do.
uint16_t AltCharacter(std::string_view key, std::string_view code) {
  if (key.size() == 1 && Lower(key[0]) >= 'a' && Lower(key[0]) <= 'z')
    return ExtendedKey(scan::kAltLetter[Lower(key[0]) - 'a']);
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return ExtendedKey(static_cast<uint8_t>(scan::kAlt1 + (code[5] == '0' ? 9 : code[5] - '1')));
  if (code == "Minus") return ExtendedKey(scan::kAlt1 + 10);
  if (code == "Equal") return ExtendedKey(scan::kAltEquals);
  return 0;
}

// Presses that stay the browser's even while the program runs: its own full
// screen, its developer tools and zoom. (Closing or opening tabs and windows
// never reaches a page at all.) Reloading does not: F5 and Ctrl+R are keys of
// the programs, and a reload would throw away the map being edited.
bool BrowserKeeps(const WebKeyEvent& e) {
  const bool shift = e.mods & web_mod::kShift;
  const bool ctrl = e.mods & (web_mod::kCtrl | web_mod::kMeta);
  if (e.code == "F11" || e.code == "F12") return true;
  if (!ctrl || (e.mods & web_mod::kAlt)) return false;
  const char c = e.key.size() == 1 ? Lower(e.key[0]) : '\0';
  if (c == 'w' || c == 't' || c == 'n' || c == 'q') return true;
  if (shift && (c == 'i' || c == 'j')) return true;
  return c == '+' || c == '-' || c == '=' || c == '0' || e.code == "Minus" || e.code == "Equal" ||
         e.code == "Digit0" || e.code == "NumpadAdd" || e.code == "NumpadSubtract" || e.code == "Tab";
}

}  // namespace

WebKeyAction TranslateWebKey(const WebKeyEvent& e) {
  WebKeyAction act;
  if ((e.mods & web_mod::kMeta) || BrowserKeeps(e)) return act;
  const bool shift = e.mods & web_mod::kShift;
  const bool altGraph = e.mods & web_mod::kAltGraph;
  // AltGr is reported as Ctrl+Alt on some systems; the character it makes
  // is what the player typed.
  const bool ctrl = (e.mods & web_mod::kCtrl) && !altGraph;
  const bool alt = (e.mods & web_mod::kAlt) && !altGraph;
  const std::string_view code = e.code;

  uint16_t key = 0;
  if (code == "Enter" || code == "NumpadEnter") {
    if (alt) {
      act.fullScreen = act.taken = true;
      return act;
    }
    key = ctrl ? 10 : 13;
  } else if (code == "Escape") {
    if (!alt) key = 27;
  } else if (code == "Backspace") {
    if (!alt) key = ctrl ? 127 : 8;
  } else if (code == "Tab") {
    if (!alt && !ctrl) key = shift ? ExtendedKey(scan::kShiftTab) : 9;
  } else if (code == "Pause" || e.key == "Cancel") {
    if (ctrl) key = kCtrlBreak;
  } else if (int f = FunctionIndex(code); f >= 0) {
    key = ExtendedKey(scan::FunctionKey(f, shift, ctrl, alt));
  } else if (const NavKey* nav = code.substr(0, 6) == "Numpad" ? FindNav(e.key) : FindNav(code)) {
    // A keypad key is a cursor key when Num Lock (or Shift against it) makes
    // its `key` one; otherwise it types its digit below.
    if (!alt) key = ctrl ? (nav->ctrl ? ExtendedKey(nav->ctrl) : 0) : ExtendedKey(nav->plain);
  } else if (SingleCharacter(e.key)) {
    if (ctrl && !alt) {
      key = CtrlCharacter(e.key);
    } else if (alt && !ctrl) {
      key = AltCharacter(e.key, code);
    } else if (!ctrl && !alt) {
      const std::vector<uint8_t> typed = TextToCp437(e.key);
      if (!typed.empty()) key = typed.front();
    }
  } else {
    // Modifiers alone, dead keys, media keys: nothing for the program.
    return act;
  }
  act.key = key;
  act.taken = true;
  return act;
}

}  // namespace yard
