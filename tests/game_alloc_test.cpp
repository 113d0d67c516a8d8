// Nothing is allocated during a match: this program counts every operator
// new while 1,000 frames run with bullets flying, players moving and the
// health rows drawn. It replaces the global operator new, so it stays alone
// in its file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/console.h"
#include "game/game.h"
#include "game/frame_pause.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/terminal/key_decoder.h"
#ifdef YARD_HAVE_WINDOW
#include "platform/window/key_map.h"
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Out of line, so that the compiler does not pair a freed pointer with the
// operator new it came from and warn about the mismatch.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace yard::game {
namespace {

TEST(MatchAllocations, NoneOverAThousandFrames) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  con.setMode();
  for (int x = 1; x <= kMapWidth; ++x)
    for (int y = 1; y <= kMapHeight; ++y) g.grid.at(x, y) = y == 6 ? "7- 219" : (x % 5 == 0 ? "3- 178" : "0-0");
  g.grid.at(14, 3) = "6- 177";
  g.grid.at(9, 9) = "1- 176";
  g.arrowKeys = {ExtendedKeyText(scan::kUp), ExtendedKeyText(scan::kDown), ExtendedKeyText(scan::kRight),
                 ExtendedKeyText(scan::kLeft)};
  // The wall along row 6 keeps them apart, so the match runs on.
  g.players[0] = PlayerState{14, 20, 3, 5};
  g.players[1] = PlayerState{10, 6, 9, 5};

  const uint16_t p1[] = {ExtendedKey(scan::kLeft), '\'', 'l', ExtendedKey(scan::kRight), 'p', ';'};
  const uint16_t p2[] = {'f', 'd', 'a', 'h', 'w', 's'};
  const double fortieth = 1.0 / 40;
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) fe.typeAt(i * fortieth, p1[(i / 3) % 6]);
    if (i % 3 == 1) fe.typeAt(i * fortieth, p2[(i / 3) % 6]);
  }
  // The first picture sizes the front end's copy of the screen.
  con.inkey();

  int maxFlying = 0;
  counting = true;
  double deadline = con.monotonic();
  for (int i = 0; i < 1000; ++i) {
    const bool ended = MatchFrame(g);
    FramePause(g, deadline);
    if (ended) break;
    int flying = 0;
    for (const Bullet& b : g.bullets.slots) flying += b.active;
    if (flying > maxFlying) maxFlying = flying;
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_GE(maxFlying, 3);
  EXPECT_EQ(g.players[0].health, 5);
  EXPECT_EQ(g.players[1].health, 5);
  EXPECT_NE(g.grid.at(14, 3), "6- 177");  // the crate was shot
  EXPECT_EQ(con.screen().at(19, 6).glyph, 'P');
}

// The terminal's keys as a player types them, fast: a minute of two keys a
// frame at times and none at others, taken as the game reads them. Once the
// queue has held the most keys that waited at once, nothing is allocated.
TEST(Allocations, TheKeyDecoderTakesKeysWithoutAllocating) {
  KeyDecoder decoder;
  auto frame = [&](int i) {
    const double now = i / 40.0;
    if (i % 6 == 0) decoder.feed(std::string("hf\x1b[A"), now);
    while (decoder.hasKey()) decoder.takeKey();
  };
  for (int i = 0; i < 100; ++i) frame(i);
  allocations = 0;
  counting = true;
  for (int i = 100; i < 2500; ++i) frame(i);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

#ifdef YARD_HAVE_WINDOW
// The window's typed text, as SDL hands it over with each key press (a
// player firing, a name typed, one character or a composed one): once the
// key queue has room, a character costs no allocation.
TEST(Allocations, TheWindowTakesTypedTextWithoutAllocating) {
  KeyTranslator translator;
  std::vector<uint16_t> keys;
  keys.reserve(8);
  translator.textInput("\xC3\xA9", keys);  // the table of typed characters is made once
  keys.clear();
  counting = true;
  allocations = 0;
  for (int i = 0; i < 100; ++i) {
    translator.textInput(i % 2 ? "d" : "\xC3\xA9", keys);
    keys.clear();
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}
#endif

}  // namespace
}  // namespace yard::game
