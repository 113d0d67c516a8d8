/*
 * Translates between UTF-8 and code page 437 one character at a time. Incoming text is decoded by
 * EachCharacter, and each character is looked up by CodeOf in a sorted table, where 0 means that
 * the code page lacks it. TextToCp437 drops such characters, while the typed-key functions turn
 * them into accent or refused keys and fold an accent into the letter just queued. The way back
 * indexes the glyph table directly and encodes the result with AppendUtf8.
 */
#include "platform/text_cp437.h"

#include <algorithm>
#include <utility>

#include "platform/frontend.h"
#include "platform/tables.h"

namespace yard {

namespace {

// (Unicode, code) for the codes a typed character may give, sorted.
const std::vector<std::pair<char32_t, uint8_t>>& TypedCharacters() {
  // Built on the first call and sorted by Unicode value, which CodeOf's binary search relies on.
  static const std::vector<std::pair<char32_t, uint8_t>> table = [] {
    std::vector<std::pair<char32_t, uint8_t>> t;
    for (int code = 32; code < 256; ++code)
      if (code != 127) t.emplace_back(kCp437Unicode[code], static_cast<uint8_t>(code));
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

uint8_t CodeOf(char32_t c) {
  const auto& table = TypedCharacters();
  // Code 0 sorts below every code in the table, so the search lands on the first entry for c if
  // there is one.
  auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(c, uint8_t{0}));
  return it != table.end() && it->first == c ? it->second : 0;
}

// The letters of code page 437 that are a letter and a combining accent, as
// Unicode composes them; and the two signs Unicode takes as letters it has.
struct Joined {
  char letter;
  char32_t accent;
  char32_t joined;
};
constexpr Joined kJoined[] = {
    {'A', 0x300, U'\u00C0'}, {'A', 0x308, U'\u00C4'}, {'A', 0x30A, U'\u00C5'}, {'C', 0x327, U'\u00C7'},
    {'E', 0x301, U'\u00C9'}, {'N', 0x303, U'\u00D1'}, {'O', 0x308, U'\u00D6'}, {'U', 0x308, U'\u00DC'},
    {'a', 0x300, U'\u00E0'}, {'a', 0x301, U'\u00E1'}, {'a', 0x302, U'\u00E2'}, {'a', 0x308, U'\u00E4'},
    {'a', 0x30A, U'\u00E5'}, {'c', 0x327, U'\u00E7'}, {'e', 0x300, U'\u00E8'}, {'e', 0x301, U'\u00E9'},
    {'e', 0x302, U'\u00EA'}, {'e', 0x308, U'\u00EB'}, {'i', 0x300, U'\u00EC'}, {'i', 0x301, U'\u00ED'},
    {'i', 0x302, U'\u00EE'}, {'i', 0x308, U'\u00EF'}, {'n', 0x303, U'\u00F1'}, {'o', 0x300, U'\u00F2'},
    {'o', 0x301, U'\u00F3'}, {'o', 0x302, U'\u00F4'}, {'o', 0x308, U'\u00F6'}, {'u', 0x300, U'\u00F9'},
    {'u', 0x301, U'\u00FA'}, {'u', 0x302, U'\u00FB'}, {'u', 0x308, U'\u00FC'}, {'y', 0x308, U'\u00FF'},
};
constexpr std::pair<char32_t, char32_t> kSameLetter[] = {{U'\u212B', U'\u00C5'}, {U'\u2126', U'\u03A9'}};

// Calls emit(c) for each whole character of UTF-8 text; broken sequences
// are passed over.
template <typename Emit>
void EachCharacter(std::string_view utf8, Emit emit) {
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // The last byte needed must lie inside the text before the loop below reads any continuation
    // byte.
    bool whole = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; whole && k <= extra; ++k) whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      // Only one byte is skipped, so a good character right after a cut sequence survives: C3 41
      // still gives "A".
      ++i;  // a stray continuation byte or a cut sequence
      continue;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. C3 A9
    // gives 3, then 3 << 6 | 0x29 = U+00E9.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    emit(c);
  }
}

}  // namespace

std::vector<uint8_t> TextToCp437(std::string_view utf8) {
  std::vector<uint8_t> out;
  EachCharacter(utf8, [&out](char32_t c) {
    // A combining accent has no code, so "e" U+0301 gives a plain "e" here; only the typed-key
    // path joins them.
    if (const uint8_t code = CodeOf(c)) out.push_back(code);
  });
  return out;
}

uint8_t JoinAccent(uint8_t letter, char32_t accent) {
  for (const Joined& j : kJoined)
    if (static_cast<uint8_t>(j.letter) == letter && j.accent == accent) return CodeOf(j.joined);
  return 0;
}

uint16_t TypedKey(char32_t ch) {
  // Must precede the lookup, which knows only the letter: U+212B becomes U+00C5 and so finds a
  // code.
  for (const auto& [sign, letter] : kSameLetter)
    if (ch == sign) ch = letter;
  if (const uint8_t code = CodeOf(ch)) return code;
  if (ch >= kFirstAccentKey && ch <= kLastAccentKey) return static_cast<uint16_t>(ch);
  return kRefusedKey;
}

std::vector<uint16_t> TypedKeys(std::string_view utf8) {
  std::vector<uint16_t> out;
  AppendTypedKeys(utf8, out);
  return out;
}

void AppendTypedKeys(std::string_view utf8, std::vector<uint16_t>& out) {
  // An accent joins only a letter of the same text.
  const std::size_t start = out.size();
  EachCharacter(utf8, [&out, start](char32_t c) {
    if (c < 0x20 || c == 0x7F) return;
    const uint16_t key = c < 0x80 ? static_cast<uint16_t>(c) : TypedKey(c);
    // The bound of 256 keeps accent and refused keys from being cut to a byte and mistaken for a
    // letter. When nothing joins, the accent is queued as its own key.
    if (IsAccentKey(key) && out.size() > start && out.back() < 256) {
      if (const uint8_t joined = JoinAccent(static_cast<uint8_t>(out.back()), c)) {
        out.back() = joined;
        return;
      }
    }
    out.push_back(key);
  });
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char byte : cp437) {
    // Where char is signed, codes from 128 up would otherwise index the table with a negative
    // number.
    const uint8_t code = static_cast<uint8_t>(byte);
    // Code 0 draws as a blank, the same character as code 32's.
    AppendUtf8(out, code == 0 ? U'\0' : kCp437Unicode[code]);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace yard
