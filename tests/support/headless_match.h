// The game on the headless front end, brought from the map menu to the
// first frame of a match on a built-in map: what the tests that look at a
// match's pictures start from.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"

namespace yard {

struct HeadlessMatch {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  game::Game g{con};

  // `choice` is the map menu's key: "1" to "4" for the built-in maps.
  explicit HeadlessMatch(const std::string& choice = "1") {
    g.mapsDir = YARD_SOURCE_DIR "/maps";
    con.setMode();
    fe.typeText(choice + "\r");
    EXPECT_EQ(game::MapMenu(g), game::State::Setup);
    EXPECT_EQ(game::Setup(g), game::State::Match);
  }

  // Plays `frames` frames of the match, which must not end meanwhile.
  void play(int frames) {
    for (int i = 0; i < frames; ++i) EXPECT_FALSE(game::MatchFrame(g));
  }
  ScreenImage image() const { return con.screen().image(); }
};

}  // namespace yard
