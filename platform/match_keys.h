// The keys each player acts with in a match, as key codes of the key buffer.
// The game compares Console::inkey's texts with these, and a gamepad or an
// on-screen control puts exactly these into the buffer, so both read them
// from here. Each row is in the order up, down, right, left (the index is
// also the direction of a bullet).
#pragma once

#include <cstdint>

#include "platform/frontend.h"
#include "platform/keys.h"

namespace yard::match_keys {

inline constexpr int kPlayers = 2;

// Player 1 moves with the arrow keys (code 0 and a scan code); every other
// match key is a character.
inline constexpr uint8_t kPlayer1MoveScans[4] = {scan::kUp, scan::kDown, scan::kRight, scan::kLeft};
inline constexpr char kPlayer2MoveChars[4] = {'t', 'g', 'h', 'f'};
inline constexpr char kFireChars[kPlayers][4] = {{'p', ';', '\'', 'l'}, {'w', 's', 'd', 'a'}};

inline constexpr uint16_t kMove[kPlayers][4] = {
    {ExtendedKey(kPlayer1MoveScans[0]), ExtendedKey(kPlayer1MoveScans[1]), ExtendedKey(kPlayer1MoveScans[2]),
     ExtendedKey(kPlayer1MoveScans[3])},
    {kPlayer2MoveChars[0], kPlayer2MoveChars[1], kPlayer2MoveChars[2], kPlayer2MoveChars[3]}};
inline constexpr uint16_t kFire[kPlayers][4] = {
    {kFireChars[0][0], kFireChars[0][1], kFireChars[0][2], kFireChars[0][3]},
    {kFireChars[1][0], kFireChars[1][1], kFireChars[1][2], kFireChars[1][3]}};

// Ends the program from any frame; never on a pad or an on-screen control.
inline constexpr char kEscChar = '\x1b';

}  // namespace yard::match_keys
