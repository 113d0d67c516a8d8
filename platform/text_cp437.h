// Code page 437 and UTF-8: typed text to code page 437, the characters a
// keyboard layout gives, as both the window and the browser receive them;
// and code page 437 text to UTF-8, one character for each code, for the
// names the systems around the programs hold in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yard {

// Code page 437 codes 32..255 (127 aside) of the characters of a piece of
// typed text; characters code page 437 cannot show are dropped.
std::vector<uint8_t> TextToCp437(std::string_view utf8);

// Typed text as keys: the code of each character code page 437 has (a
// letter followed by a combining accent joined first, "e" U+0301 giving
// code 130), a combining accent that joins nothing before it as its accent
// key, and kRefusedKey for any other character, so that what cannot be held
// is refused where it is typed rather than dropped. Control characters give
// nothing: their keys come as keys.
std::vector<uint16_t> TypedKeys(std::string_view utf8);
// The same keys appended to a key queue, allocating nothing where the queue
// has room (the window's typed text, at every key press).
void AppendTypedKeys(std::string_view utf8, std::vector<uint16_t>& keys);

// The key of one typed character beyond ASCII, as TypedKeys gives it.
uint16_t TypedKey(char32_t ch);

// The code of the letter `letter` (a code page 437 code) with a combining
// accent on it, or 0 when code page 437 has no such letter.
uint8_t JoinAccent(uint8_t letter, char32_t accent);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t ch);

// Each code 1..255 as the UTF-8 of its glyph's character (kCp437Unicode):
// printable ASCII stays as it is, and no two codes give the same character,
// so text keeps apart every name it was given. Code 0, which no system name
// can hold, is given as U+0000.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace yard
