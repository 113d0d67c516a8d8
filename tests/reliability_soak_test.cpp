// A million frames of random play over the built-in maps, one map after the
// other, checking the game's records after every frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>

#include "core/console.h"
#include "fuzz/game_checks.h"
#include "game/bullets.h"
#include "game/game.h"
#include "game/frame_pause.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"

#if defined(__SANITIZE_ADDRESS__)
#define YARD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YARD_SANITIZED 1
#endif
#endif

namespace yard::game {
namespace {

// YARD_SOAK_FRAMES sets the number; the sanitized build plays a tenth.
long FramesToPlay() {
  if (const char* n = std::getenv("YARD_SOAK_FRAMES")) return std::atol(n);
#ifdef YARD_SANITIZED
  return 100'000;
#else
  return 1'000'000;
#endif
}

// Both players' keys, weighted like two people mashing them; a frame without
// a key is as likely as all of them together, and now and then a key no
// player uses arrives.
uint16_t RandomKey(std::mt19937& random) {
  static constexpr std::array<uint16_t, 20> kKeys = {ExtendedKey(scan::kUp),
                                                     ExtendedKey(scan::kDown),
                                                     ExtendedKey(scan::kRight),
                                                     ExtendedKey(scan::kLeft),
                                                     'p',
                                                     ';',
                                                     '\'',
                                                     'l',
                                                     't',
                                                     'g',
                                                     'h',
                                                     'f',
                                                     'w',
                                                     's',
                                                     'd',
                                                     'a',
                                                     'p',
                                                     'l',
                                                     'w',
                                                     'd'};
  const unsigned roll = random() % 64;
  if (roll < 32) return 0;
  if (roll < 62) return kKeys[random() % kKeys.size()];
  // Anything but Esc, which would end the program.
  uint16_t other = static_cast<uint16_t>(1 + random() % 255);
  if (other == 27) other = 'x';
  return random() % 2 ? other : ExtendedKey(static_cast<uint8_t>(random()));
}

TEST(Soak, RandomPlayOverTheBuiltInMaps) {
  const long frames = FramesToPlay();
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  g.mapsDir = YARD_SOURCE_DIR "/maps";
  con.setMode();
  std::mt19937 random(20240);

  MapGrid loaded;  // each cell as the set-up left it
  long played = 0;
  int matches = 0;
  int ended = 0;
  // A match that nobody wins in this many frames gives way to the next map.
  constexpr long kLongestMatch = 40'000;
  while (played < frames) {
    const char choice = static_cast<char>('1' + matches % 4);
    fe.typeText(std::string(1, choice) + "\r");
    ASSERT_EQ(MapMenu(g), State::Setup);
    ASSERT_EQ(game::Setup(g), State::Match);
    ++matches;
    loaded = g.grid;
    for (const PlayerState& p : g.players) {
      ASSERT_GE(p.x, 1);
      ASSERT_GE(p.y, 1);
    }

    double deadline = con.monotonic();
    for (long n = 0; n < kLongestMatch && played < frames; ++n, ++played) {
      if (const uint16_t key = RandomKey(random)) fe.type(key);
      const bool over = MatchFrame(g);
      if (const char* fault = GameRecordsFault(g)) FAIL() << fault << " after frame " << played;
      for (const PlayerState& p : g.players)
        if (p.x < 1 || p.y < 1) FAIL() << "a player left the field after frame " << played;
      for (int x = 1; x <= kMapWidth; ++x)
        for (int y = 1; y <= kMapHeight; ++y) {
          const CellText& now = g.grid.at(x, y);
          if (now != loaded.at(x, y) && now != kEmptyCell)
            FAIL() << "cell (" << x << ", " << y << ") holds \"" << now << "\" after frame " << played;
        }
      if (over) {
        ++ended;
        break;
      }
      FramePause(g, deadline);
    }
    ClearBullets(g.bullets);
    con.keys().clear();
  }
  EXPECT_EQ(played, frames);
  // Random keys are enough to finish matches; a soak that never reaches the
  // end of one would miss half the game.
  EXPECT_GT(ended, 0) << matches << " matches";
  RecordProperty("matches", matches);
  RecordProperty("matches_ended", ended);
}

}  // namespace
}  // namespace yard::game
