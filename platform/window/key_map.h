// SDL key events to the console's key codes. Characters come from text input,
// so they follow the keyboard layout (dead keys and compose included) and are
// mapped to code page 437; keys without a character, and Ctrl and Alt
// combinations, come from the key press itself. Pure: no SDL calls.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text_cp437.h"

namespace yard {

// One window's key events in order. A press that gives a key of its own (or
// is a Ctrl or Alt combination) also swallows the text input that SDL sends
// after it, so no key arrives twice. Left Alt is Alt; Right Alt is left to
// the layout, where it is often AltGr.
class KeyTranslator {
 public:
  // Appends the keys of a key press (repeats included) to `keys`; true when
  // the press was Alt+Enter, which the window keeps for itself.
  bool keyDown(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod, std::vector<uint16_t>& keys);
  void textInput(std::string_view utf8, std::vector<uint16_t>& keys);

 private:
  bool swallowText_ = false;
};

}  // namespace yard
