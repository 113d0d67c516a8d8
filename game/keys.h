// The keys a match acts on, as Console::inkey gives them, in the order the
// match tests them: up, down, right, left (the index is also the direction of
// a bullet). The README's key table is checked against these.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keys.h"

namespace yard::game {

// Player 1 moves with the arrow keys: code 0 followed by these scan codes.
inline constexpr uint8_t kPlayer1MoveScans[4] = {scan::kUp, scan::kDown, scan::kRight, scan::kLeft};
inline constexpr std::string_view kPlayer1Fire[4] = {"p", ";", "'", "l"};
inline constexpr std::string_view kPlayer2Move[4] = {"t", "g", "h", "f"};
inline constexpr std::string_view kPlayer2Fire[4] = {"w", "s", "d", "a"};

// Ends the program from any frame.
inline constexpr std::string_view kMatchEscKey = "\x1b";

}  // namespace yard::game
