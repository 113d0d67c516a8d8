// The editor's keys, as Console::inkey gives them. Keys are whole texts and
// case matters: "i" steps the glyph and "I" asks for it; the one-character
// "H" switches the mode while the Up key is code 0 followed by "H". The
// README's key table is checked against these.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/keys.h"

namespace yard::editor {

// The cursor moves with the arrow keys (code 0 followed by these scan codes):
// up, down, right, left.
inline constexpr uint8_t kMoveScans[4] = {scan::kUp, scan::kDown, scan::kRight, scan::kLeft};
inline constexpr std::string_view kSaveKeys[] = {"s", "S"};
inline constexpr std::string_view kLoadKeys[] = {"l", "L"};
inline constexpr std::string_view kRedrawKeys[] = {"r", "R"};
inline constexpr std::string_view kNextCodeKeys[] = {"i"};
inline constexpr std::string_view kAskCodeKeys[] = {"I"};
inline constexpr std::string_view kModeKeys[] = {"h", "H"};
inline constexpr std::string_view kQuitKeys[] = {"\x1b"};
inline constexpr std::string_view kNextColourKeys[] = {"c", "C"};
// Colours 1 to 9, in that order; colour 0 is only reached by stepping past 15.
inline constexpr std::string_view kColourKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Places in move mode too; in paint mode every key that is not a step of its
// own places.
inline constexpr std::string_view kPlaceKeys[] = {" "};

constexpr bool IsKeyOf(std::span<const std::string_view> keys, std::string_view key) {
  for (std::string_view k : keys)
    if (k == key) return true;
  return false;
}

}  // namespace yard::editor
