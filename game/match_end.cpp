// After the frame that took a health to 0: the bullets go and the players
// choose between another map and the title menu.
#include <string>

#include "game/bullets.h"
#include "game/game.h"

namespace yard::game {

namespace {

constexpr int kQuestionRow = 22, kQuestionColumn = 15;

}  // namespace

State MatchEnd(Game& g) {
  ClearBullets(g.bullets);
  g.con.locate(kQuestionRow, kQuestionColumn);
  const std::string answer = g.con.inputLine("Again y/N");
  return answer == "y" || answer == "Y" ? State::MapMenu : State::Title;
}

}  // namespace yard::game
