// Browser keyboard events to the console's key codes. Characters come from the
// event's `key`, so they follow the keyboard layout; keys without a character
// come from its `code` (where the key sits), with the modifiers the window
// honours. Also decides which presses the page keeps from the browser and
// which stay the browser's. Pure: no browser calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/web/page_contract.h"

namespace yard {

// KeyboardEvent modifier flags as the page passes them.
namespace web_mod {
constexpr unsigned kShift = page::kModShift, kCtrl = page::kModCtrl, kAlt = page::kModAlt, kMeta = page::kModMeta,
                   kAltGraph = page::kModAltGraph;
}

struct WebKeyEvent {
  std::string_view key;   // KeyboardEvent.key: "a", "A", "ArrowUp", "Enter", "Dead"...
  std::string_view code;  // KeyboardEvent.code: "KeyA", "ArrowUp", "Numpad8", "Pause"...
  unsigned mods = 0;      // web_mod flags
};

struct WebKeyAction {
  uint16_t key = 0;         // the console key, 0 for none
  bool fullScreen = false;  // Alt+Enter: the page switches full screen
  // True: the page takes the press (no scrolling, no browser shortcut).
  // False: the browser's default action happens; `key` is then 0.
  bool taken = false;
};

WebKeyAction TranslateWebKey(const WebKeyEvent& event);

}  // namespace yard
