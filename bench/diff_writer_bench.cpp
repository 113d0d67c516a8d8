// What the terminal front end writes for one picture of a match, and how
// long it takes: a frame where one bullet moves, a typical frame where a
// bullet and a player move, a frame where nothing changed, and the whole
// screen drawn anew. On an 80 x 24 terminal (tmux's own size).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "core/console.h"
#include "game/match.h"
#include "platform/terminal/diff_writer.h"
#include "platform/terminal/picture.h"

namespace yard::bench {
namespace {

constexpr int kTermWidth = 80;
constexpr int kTermHeight = 24;
constexpr uint8_t kBulletGlyph = 248;
constexpr uint8_t kBulletColour = 15;

// The match on the first built-in map after its first frame.
ScreenImage MatchScreen() {
  TempMap map("map");
  NullFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  SetUpMatch(g, map.base());
  game::MatchFrame(g);
  return con.screen().image();
}

// Screen place of grid cell (x, y).
Cell& At(ScreenImage& image, int x, int y) { return image.at(MapScreenRow(y), MapScreenCol(x)); }

// The screens before and after a frame: a bullet one cell further along an
// empty row of the first map; with `playerMoves`, Player 2 one step right.
struct FramePair {
  ScreenImage before, after;
};
FramePair MatchFrames(bool playerMoves) {
  FramePair f{MatchScreen(), {}};
  // Row 7 is open from column 4 to 23.
  const Cell empty = At(f.before, 10, 7);
  At(f.before, 10, 7) = Cell{kBulletGlyph, kBulletColour};
  f.after = f.before;
  At(f.after, 10, 7) = empty;
  At(f.after, 11, 7) = Cell{kBulletGlyph, kBulletColour};
  if (playerMoves) {
    // Player 2 starts at (1, 6); (2, 6) is empty.
    At(f.after, 2, 6) = At(f.after, 1, 6);
    At(f.after, 1, 6) = empty;
  }
  return f;
}

DiffWriter::Frame FrameOf(const TermGrid& grid) { return DiffWriter::Frame{&grid, kTermWidth, kTermHeight}; }

// Back and forth between the two pictures, so every render is one frame's
// change.
void Alternate(benchmark::State& state, bool playerMoves) {
  const FramePair f = MatchFrames(playerMoves);
  const TermGrid a = ComposeGraphics(f.before, kTermWidth, kTermHeight);
  const TermGrid b = ComposeGraphics(f.after, kTermWidth, kTermHeight);
  DiffWriter writer(ColourMode::kTrueColour);
  writer.reset(a);
  std::size_t bytes = 0;
  bool toB = true;
  for (auto _ : state) {
    const std::string out = writer.render(FrameOf(toB ? b : a));
    bytes += out.size();
    toB = !toB;
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_DiffBulletMoves(benchmark::State& state) { Alternate(state, false); }
BENCHMARK(BM_DiffBulletMoves);

void BM_DiffBulletAndPlayerMove(benchmark::State& state) { Alternate(state, true); }
BENCHMARK(BM_DiffBulletAndPlayerMove);

void BM_DiffUnchanged(benchmark::State& state) {
  const TermGrid a = ComposeGraphics(MatchScreen(), kTermWidth, kTermHeight);
  DiffWriter writer(ColourMode::kTrueColour);
  writer.reset(a);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += writer.render(FrameOf(a)).size();
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DiffUnchanged);

// As after a resize or a return from a stop: clear to black, then every
// cell that is not black.
void BM_DiffFullRedraw(benchmark::State& state) {
  const TermGrid a = ComposeGraphics(MatchScreen(), kTermWidth, kTermHeight);
  DiffWriter writer(ColourMode::kTrueColour);
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    DiffWriter::Frame frame = FrameOf(a);
    frame.clearFirst = true;
    writer.render(frame, out);
    bytes += out.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DiffFullRedraw);

// The step before every render: the 40 x 25 cells as terminal cells.
void BM_ComposeGraphics(benchmark::State& state) {
  const ScreenImage image = MatchScreen();
  for (auto _ : state) benchmark::DoNotOptimize(ComposeGraphics(image, kTermWidth, kTermHeight));
}
BENCHMARK(BM_ComposeGraphics);

}  // namespace
}  // namespace yard::bench
