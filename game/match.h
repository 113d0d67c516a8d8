// The match: one frame after another, each polling one key, letting both
// players act on it, moving the bullets and redrawing.
#pragma once

#include <string_view>

#include "game/game.h"

namespace yard::game {

// The text of cell (x, y). Everything beyond the grid's one-cell margin reads
// as the empty text too, so a player left outside the field by an odd map can
// never make the match reach outside MapGrid.
const CellText& CellAt(const MapGrid& grid, int x, int y);

// d becomes the position (from 1) of the last "-" among the first 20
// characters of the text; unchanged when there is none.
void DashPosition(std::string_view text, int& d);

// The characters of the text from position p (from 1) to its end.
std::string_view RestFrom(std::string_view text, int p);

// Whether a player whose own cell has its dash at d may step or shoot into
// the target: an empty cell, or a Fake whose "178" stands at d + 2.
bool IsOpenAhead(std::string_view target, int d);

// A blank at the screen place of cell (x, y), in the colour already set.
void BlankCell(Console& con, int x, int y);

// One player's work for the frame key (player 0 is Player 1). True when it
// placed a bullet.
bool PlayerStep(Game& g, int player, std::string_view key);

// The work of one match frame for the key it took (empty when none waited),
// without its pause and without reading the keyboard: the whole match is a
// function of where it started and these keys, so a player of records steps
// it alike. Counts the frame in g.frame. Esc ends the program; true when a
// health has run out and the match is over.
bool MatchStep(Game& g, std::string_view key);

// One match frame as it is played: reads the frame's key, adds it to the
// record, steps. When the match ends (Esc too) the record goes to the front
// end (Frontend::keepMatch).
bool MatchFrame(Game& g);

// Begins the record of the match the set-up is about to lay out: the carried
// values as they stand before the map is read.
void BeginRecord(Game& g);

}  // namespace yard::game
