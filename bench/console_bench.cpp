// The console operations the game's real-time loop and its calibration lean
// on: printing a short and a long text, printing a number, and one pass of
// the speed calibration.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "core/console.h"

namespace yard::bench {
namespace {

// The game always moves the cursor before it prints in a match, so no print
// here reaches the bottom row and scrolls.
void PrintText(benchmark::State& state, const std::string& text) {
  NullFrontend fe;
  Console con(fe, "bench");
  con.setMode();
  for (auto _ : state) {
    con.locate(10, 1);
    con.print(text);
  }
  state.counters["cells_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(text.size()), benchmark::Counter::kIsRate);
}

void BM_Print1(benchmark::State& state) { PrintText(state, "\xF8"); }
BENCHMARK(BM_Print1);

void BM_Print40(benchmark::State& state) { PrintText(state, std::string(40, '\xB1')); }
BENCHMARK(BM_Print40);

// A time of day as the calibration shows it, and a small whole number.
void BM_PrintNumber(benchmark::State& state) {
  NullFrontend fe;
  Console con(fe, "bench");
  const float values[2] = {45296.37f, 27};
  int i = 0;
  for (auto _ : state) {
    con.locate(2, 1);
    con.printNumber(values[i ^= 1]);
  }
}
BENCHMARK(BM_PrintNumber);

// One pass exactly as the game counts them, on the start-up screen with the
// real clocks: a cursor move, a clock read printed as a number, and one more
// clock read compared with the end of the second. The inverse of this time
// is about the count the calibration reaches.
void BM_CalibrationPass(benchmark::State& state) {
  NullFrontend fe;
  Console con(fe, "bench");
  con.print("calculating speed");
  const float start = con.timer();
  const double monoStart = con.monotonic();
  int64_t passes = 0;
  for (auto _ : state) {
    ++passes;
    con.locate(2, 1);
    con.printNumber(con.timer());
    // Never true in a benchmark that runs for less than a day.
    benchmark::DoNotOptimize(con.timer() >= start + 86400.0f || con.monotonic() - monoStart >= 86400.0);
  }
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalibrationPass);

// The game's whole calibration: one second of passes; speedCount is the
// count it reached.
void BM_Calibration(benchmark::State& state) {
  int64_t speedCount = 0;
  for (auto _ : state) {
    NullFrontend fe;
    Console con(fe, "bench");
    game::Game g(con);
    game::Calibrate(g);
    speedCount = g.speedCount;
  }
  state.counters["speedCount"] = static_cast<double>(speedCount);
}
BENCHMARK(BM_Calibration)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace yard::bench
