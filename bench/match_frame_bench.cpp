// The work of one match frame without its pause, with no bullet and with 27
// in flight (as many as play can have at once); and loading a map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_allocations.h"
#include "core/console.h"
#include "game/bullets.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"

namespace yard::game {
namespace {

// Empty field with a few walls and a column of water for the bullets to
// cross, both players far from every bullet's path.
void PrepareField(Game& g) {
  g.con.setMode();
  for (int x = 1; x <= kMapWidth; ++x)
    for (int y = 1; y <= kMapHeight; ++y) g.grid.at(x, y) = (x + y) % 7 == 0 ? "3- 178" : "0-0";
  for (int y = 1; y <= kMapHeight; ++y) g.grid.at(14, y) = "1- 176";
  g.arrowKeys = {ExtendedKeyText(scan::kUp), ExtendedKeyText(scan::kDown), ExtendedKeyText(scan::kRight),
                 ExtendedKeyText(scan::kLeft)};
  g.players[0] = PlayerState{14, 27, 12, 5};
  g.players[1] = PlayerState{10, 1, 12, 5};
}

// Bullets crossing rows 1 to 11 both ways, never reaching a player; each one
// that leaves the field is put back at its start.
void Refill(Game& g, int flying) {
  int n = 0;
  for (const Bullet& b : g.bullets.slots) n += b.active;
  for (int i = n; i < flying; ++i) FireBullet(g.bullets, i % 2 ? 1 : 27, 1 + i % 11, i % 2 ? 2 : 3);
}

double PerIteration(const benchmark::State& state, std::size_t count) {
  return static_cast<double>(count) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// Each frame timed on its own, so the median and the 99th percentile are of
// single frames.
void TimeFrames(benchmark::State& state, Game& g, int flying) {
  Refill(g, flying);
  std::vector<double> ns;
  ns.reserve(static_cast<std::size_t>(state.max_iterations));
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = bench::Allocations();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(MatchFrame(g));
    const auto t1 = std::chrono::steady_clock::now();
    allocations += bench::Allocations() - before;
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    Refill(g, flying);
  }
  state.counters["allocs_per_frame"] = PerIteration(state, allocations);
  std::sort(ns.begin(), ns.end());
  if (!ns.empty()) {
    state.counters["median_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[static_cast<std::size_t>(0.99 * static_cast<double>(ns.size() - 1))];
  }
}

// The console's and the game's own work: the front end drops every picture.
void BM_MatchFrame(benchmark::State& state) {
  bench::NullFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  PrepareField(g);
  TimeFrames(state, g, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_MatchFrame)->Arg(0)->Arg(27)->Iterations(200000);

// The same with a front end that copies each picture it is shown, as the
// real front ends do before they draw it.
void BM_MatchFrameHeadless(benchmark::State& state) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  PrepareField(g);
  TimeFrames(state, g, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_MatchFrameHeadless)->Arg(27)->Iterations(200000);

// The game's set-up on a built-in map: 324 cells read from the file, parsed,
// emptied where they are empty and drawn, inside the banner and frame.
void BM_LoadMap(benchmark::State& state) {
  bench::TempMap map("map");
  bench::NullFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  con.setMode();
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    g.reader.open(map.base());
    benchmark::DoNotOptimize(Setup(g));
  }
  state.counters["allocs_per_load"] = PerIteration(state, bench::Allocations() - before);
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kMapCells, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace yard::game
