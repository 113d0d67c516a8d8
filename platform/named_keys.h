// The PC keyboard's rules for keys a front end knows by name (Enter, the
// cursor keys, the function keys...) and for character keys held with Ctrl
// or Alt: which console key each gives with which modifiers. Every front end
// that gets named key events (the window, the browser) only names its own
// events and asks here, so the keys mean the same everywhere.
#pragma once

#include <cstdint>

namespace yard {

enum class NamedKey : uint8_t {
  kEnter,
  kEscape,
  kBackspace,
  kTab,
  kPause,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// F1..F12 by index 0..11.
constexpr NamedKey FunctionKeyNamed(int index) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + index);
}

// The modifiers as a PC keyboard has them: Alt is the left Alt only (the
// right one is often AltGr, which belongs to the layout's characters).
struct KeyMods {
  bool shift = false, ctrl = false, alt = false;
};

// The console key of a named key, or 0 where a PC keyboard gives none.
// Alt+Enter gives none: each front end keeps it to switch full screen.
uint16_t NamedKeyCode(NamedKey key, KeyMods mods);

// Where a character key sits on the top row, which Alt combinations follow
// rather than the character the layout puts there: 0..9 for the keys 1..9
// and 0, then minus and equals; kNotTopRow for any other key.
constexpr int kTopRowMinus = 10, kTopRowEquals = 11, kNotTopRow = -1;

// A character key held with Ctrl or with Alt (not both): `ch` is the
// character the key types under the layout, in either case; the console key,
// or 0 for a combination a PC keyboard lacks. Without Ctrl or Alt, or with
// both, 0.
uint16_t CharacterComboCode(char32_t ch, int topRow, KeyMods mods);

}  // namespace yard
