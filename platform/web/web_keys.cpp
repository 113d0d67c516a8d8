#include "platform/web/web_keys.h"

#include <array>
#include <optional>

#include "platform/named_keys.h"
#include "platform/text_cp437.h"

namespace yard {

namespace {

// The keys the browser names that a PC keyboard has by name, by `code` on the
// main block; on the keypad by `key`, which names a cursor key only when Num
// Lock (or Shift against it) makes it one.
struct Named {
  std::string_view name;
  NamedKey key;
};

constexpr std::array<Named, 15> kNamed{{
    {"Enter", NamedKey::kEnter},
    {"Escape", NamedKey::kEscape},
    {"Backspace", NamedKey::kBackspace},
    {"Tab", NamedKey::kTab},
    {"Pause", NamedKey::kPause},
    {"ArrowUp", NamedKey::kUp},
    {"ArrowDown", NamedKey::kDown},
    {"ArrowLeft", NamedKey::kLeft},
    {"ArrowRight", NamedKey::kRight},
    {"Home", NamedKey::kHome},
    {"End", NamedKey::kEnd},
    {"PageUp", NamedKey::kPageUp},
    {"PageDown", NamedKey::kPageDown},
    {"Insert", NamedKey::kInsert},
    {"Delete", NamedKey::kDelete},
}};

std::optional<NamedKey> Find(std::string_view name) {
  for (const Named& n : kNamed)
    if (n.name == name) return n.key;
  return std::nullopt;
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

std::optional<NamedKey> NameOf(const WebKeyEvent& e) {
  if (e.code == "NumpadEnter") return NamedKey::kEnter;
  // Some systems report Ctrl+Break as the key "Cancel".
  if (e.key == "Cancel") return NamedKey::kPause;
  if (int f = FunctionIndex(e.code); f >= 0) return FunctionKeyNamed(f);
  if (e.code.substr(0, 6) == "Numpad") {
    const std::optional<NamedKey> k = Find(e.key);
    if (k >= NamedKey::kUp && k <= NamedKey::kDelete) return k;
    return std::nullopt;
  }
  return Find(e.code);
}

int TopRowOf(std::string_view code) {
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return code[5] == '0' ? 9 : code[5] - '1';
  if (code == "Minus") return kTopRowMinus;
  if (code == "Equal") return kTopRowEquals;
  return kNotTopRow;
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
  return c == '+' || c == '-' || c == '=' || c == '0' || e.code == "Minus" || e.code == "Equal" || e.code == "Digit0" ||
         e.code == "NumpadAdd" || e.code == "NumpadSubtract" || e.code == "Tab";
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

  const KeyMods mods{shift, ctrl, alt};
  uint16_t key = 0;
  if (const std::optional<NamedKey> named = NameOf(e)) {
    if (*named == NamedKey::kEnter && alt) {
      act.fullScreen = act.taken = true;
      return act;
    }
    key = NamedKeyCode(*named, mods);
  } else if (SingleCharacter(e.key)) {
    if (ctrl || alt) {
      // Only a one-byte character can be a combination.
      key = CharacterComboCode(e.key.size() == 1 ? static_cast<unsigned char>(e.key[0]) : 0, TopRowOf(code), mods);
    } else {
      const std::vector<uint16_t> typed = TypedKeys(e.key);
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
