// The window's cells-to-pixels render of a whole 40 x 25 screen (a match on
// the first built-in map) into the 320 x 200 palette picture.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/console.h"
#include "game/match.h"
#include "platform/pixels/pixels.h"

namespace yard::bench {
namespace {

void BM_RenderScreen(benchmark::State& state) {
  TempMap map("map");
  NullFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  SetUpMatch(g, map.base());
  game::MatchFrame(g);
  const ScreenImage image = con.screen().image();
  IndexedImage out;
  RenderScreen(image, out);
  for (auto _ : state) {
    RenderScreen(image, out);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.counters["pixels_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(out.pixels.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace yard::bench
