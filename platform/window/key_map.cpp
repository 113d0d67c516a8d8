/*
 * Splits each press between two SDL events. keyDown() queues a code for keys with a name and for
 * Ctrl or Alt combinations, while a plain character key queues nothing until textInput() brings
 * its text. swallowText_ links the two, so a press must reach keyDown() before its text reaches
 * textInput().
 */
#include "platform/window/key_map.h"

#include <optional>

#include "platform/named_keys.h"
#include "platform/text_cp437.h"

namespace yard {

namespace {

// The keys SDL names that a PC keyboard has by name. The keypad's cursor keys
// count when Num Lock (or Shift against it) makes them so.
std::optional<NamedKey> NameOf(SDL_Scancode sc, bool keypadCursor) {
  switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER: return NamedKey::kEnter;
    case SDL_SCANCODE_ESCAPE: return NamedKey::kEscape;
    case SDL_SCANCODE_BACKSPACE: return NamedKey::kBackspace;
    case SDL_SCANCODE_TAB: return NamedKey::kTab;
    case SDL_SCANCODE_PAUSE: return NamedKey::kPause;
    case SDL_SCANCODE_UP: return NamedKey::kUp;
    case SDL_SCANCODE_DOWN: return NamedKey::kDown;
    case SDL_SCANCODE_LEFT: return NamedKey::kLeft;
    case SDL_SCANCODE_RIGHT: return NamedKey::kRight;
    case SDL_SCANCODE_HOME: return NamedKey::kHome;
    case SDL_SCANCODE_END: return NamedKey::kEnd;
    case SDL_SCANCODE_PAGEUP: return NamedKey::kPageUp;
    case SDL_SCANCODE_PAGEDOWN: return NamedKey::kPageDown;
    case SDL_SCANCODE_INSERT: return NamedKey::kInsert;
    case SDL_SCANCODE_DELETE: return NamedKey::kDelete;
    default: break;
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return FunctionKeyNamed(sc - SDL_SCANCODE_F1);
  if (!keypadCursor) return std::nullopt;
  switch (sc) {
    case SDL_SCANCODE_KP_8: return NamedKey::kUp;
    case SDL_SCANCODE_KP_2: return NamedKey::kDown;
    case SDL_SCANCODE_KP_4: return NamedKey::kLeft;
    case SDL_SCANCODE_KP_6: return NamedKey::kRight;
    case SDL_SCANCODE_KP_7: return NamedKey::kHome;
    case SDL_SCANCODE_KP_1: return NamedKey::kEnd;
    case SDL_SCANCODE_KP_9: return NamedKey::kPageUp;
    case SDL_SCANCODE_KP_3: return NamedKey::kPageDown;
    case SDL_SCANCODE_KP_0: return NamedKey::kInsert;
    case SDL_SCANCODE_KP_PERIOD: return NamedKey::kDelete;
    default: return std::nullopt;
  }
}

int TopRowOf(SDL_Scancode sc) {
  // SDL numbers these keys 1 to 9 and then 0, so the 1 key gives 0, the 9 key 8 and the 0 key 9.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return sc - SDL_SCANCODE_1;
  if (sc == SDL_SCANCODE_MINUS) return kTopRowMinus;
  if (sc == SDL_SCANCODE_EQUALS) return kTopRowEquals;
  return kNotTopRow;
}

}  // namespace

bool KeyTranslator::keyDown(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod, std::vector<uint16_t>& keys) {
  const KeyMods mods{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_LALT) != 0};
  const bool numLock = mod & KMOD_NUM;
  // Cleared at each press: one that brought no text, such as an arrow, would otherwise leave the
  // flag to eat the next character typed.
  swallowText_ = false;
  uint16_t key = 0;

  // With Num Lock and Shift both off, or both on, keypad 8 is Up; with just one of them on it gets
  // no name here and its digit comes as text.
  const std::optional<NamedKey> named = NameOf(sc, numLock == mods.shift);
  // Either Alt counts here, though only the left one makes combinations below. No key is queued
  // for this press.
  if (named == NamedKey::kEnter && (mod & KMOD_ALT)) return true;
  if (named) {
    key = NamedKeyCode(*named, mods);
  } else if ((sym & SDLK_SCANCODE_MASK) == 0 && sym != 0) {
    // A character key: its character arrives as text input, unless Ctrl or
    // Alt make it a combination.
    if (!mods.ctrl && !mods.alt) return false;
    key = CharacterComboCode(static_cast<char32_t>(sym), TopRowOf(sc), mods);
    // Set even when the combination has no code, so that its character isn't typed instead.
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
  AppendTypedKeys(utf8, keys);
}

}  // namespace yard
