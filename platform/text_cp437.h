// Typed text to code page 437: the characters a keyboard layout gives, as
// both the window and the browser receive them (UTF-8).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace yard {

// Code page 437 codes 32..255 (127 aside) of the characters of a piece of
// typed text; characters code page 437 cannot show are dropped.
std::vector<uint8_t> TextToCp437(std::string_view utf8);

}  // namespace yard
