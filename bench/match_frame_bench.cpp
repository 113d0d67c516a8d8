// The work of one match frame without its pause, on the headless front end,
// with 27 bullets in flight (as many as play can have at once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/console.h"
#include "game/bullets.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"

namespace yard::game {
namespace {

constexpr int kFlying = 27;

void BM_MatchFrame(benchmark::State& state) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  con.setMode();
  for (int x = 1; x <= kMapWidth; ++x)
    for (int y = 1; y <= kMapHeight; ++y) g.grid.at(x, y) = (x + y) % 7 == 0 ? "3- 178" : "0-0";
  for (int y = 1; y <= kMapHeight; ++y) g.grid.at(14, y) = "1- 176";
  g.arrowKeys = {ExtendedKeyText(scan::kUp), ExtendedKeyText(scan::kDown), ExtendedKeyText(scan::kRight),
                 ExtendedKeyText(scan::kLeft)};
  g.players[0] = PlayerState{14, 27, 12, 5};
  g.players[1] = PlayerState{10, 1, 12, 5};

  // Bullets crossing rows 1 to 11 both ways, never reaching a player; each
  // one that leaves the field is put back at its start.
  auto refill = [&g]() {
    int n = 0;
    for (const Bullet& b : g.bullets.slots) n += b.active;
    for (int i = n; i < kFlying; ++i) FireBullet(g.bullets, i % 2 ? 1 : 27, 1 + i % 11, i % 2 ? 2 : 3);
  };
  refill();
  // Each frame timed on its own, so the median and the 99th percentile are
  // of single frames.
  std::vector<double> ns;
  ns.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(MatchFrame(g));
    const auto t1 = std::chrono::steady_clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    refill();
  }
  std::sort(ns.begin(), ns.end());
  if (!ns.empty()) {
    state.counters["median_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * static_cast<double>(ns.size() - 1))];
  }
}
BENCHMARK(BM_MatchFrame)->Iterations(200000);

}  // namespace
}  // namespace yard::game
