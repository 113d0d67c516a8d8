// The keys a match acts on, as Console::inkey gives them, in the order the
// match tests them: up, down, right, left (the index is also the direction of
// a bullet). They are the key codes of platform/match_keys.h, which the pads
// and on-screen controls put into the key buffer; the README's key table is
// checked against these.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/match_keys.h"

namespace yard::game {

namespace detail {
constexpr std::string_view One(const char& c) { return std::string_view(&c, 1); }
}  // namespace detail

// Player 1 moves with the arrow keys: code 0 followed by these scan codes.
inline constexpr const uint8_t (&kPlayer1MoveScans)[4] = match_keys::kPlayer1MoveScans;
inline constexpr std::string_view kPlayer1Fire[4] = {
    detail::One(match_keys::kFireChars[0][0]), detail::One(match_keys::kFireChars[0][1]),
    detail::One(match_keys::kFireChars[0][2]), detail::One(match_keys::kFireChars[0][3])};
inline constexpr std::string_view kPlayer2Move[4] = {
    detail::One(match_keys::kPlayer2MoveChars[0]), detail::One(match_keys::kPlayer2MoveChars[1]),
    detail::One(match_keys::kPlayer2MoveChars[2]), detail::One(match_keys::kPlayer2MoveChars[3])};
inline constexpr std::string_view kPlayer2Fire[4] = {
    detail::One(match_keys::kFireChars[1][0]), detail::One(match_keys::kFireChars[1][1]),
    detail::One(match_keys::kFireChars[1][2]), detail::One(match_keys::kFireChars[1][3])};

// Ends the program from any frame.
inline constexpr std::string_view kMatchEscKey = detail::One(match_keys::kEscChar);

}  // namespace yard::game
