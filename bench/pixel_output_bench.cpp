// Pixels in a terminal: the bytes and the time of a picture of a match, our
// own sixel encoder beside Debian's libsixel on the same pixels, and the
// whole path (render, scale, cut the change, encode) for sixel and kitty.
// On xterm's 80 x 25 cells of 6 x 13 pixels, the picture 416 x 312.
#include <benchmark/benchmark.h>
#include <sixel.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/console.h"
#include "game/match.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/scaler.h"
#include "platform/terminal/pixel_output.h"

namespace yard::bench {
namespace {

constexpr int kCols = 80, kRows = 25, kCellW = 6, kCellH = 13;
constexpr uint8_t kBulletGlyph = 248;
constexpr uint8_t kBulletColour = 15;

ScreenImage MatchScreen() {
  TempMap map("map");
  NullFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  SetUpMatch(g, map.base());
  game::MatchFrame(g);
  return con.screen().image();
}

Cell& At(ScreenImage& image, int x, int y) { return image.at(MapScreenRow(y), MapScreenCol(x)); }

// A bullet one cell further along an empty row of the first map.
struct FramePair {
  ScreenImage before, after;
};
FramePair BulletStep() {
  FramePair f{MatchScreen(), {}};
  const Cell empty = At(f.before, 10, 7);
  At(f.before, 10, 7) = Cell{kBulletGlyph, kBulletColour};
  f.after = f.before;
  At(f.after, 10, 7) = empty;
  At(f.after, 11, 7) = Cell{kBulletGlyph, kBulletColour};
  return f;
}

// The picture as the terminal shows it, and the pixels of the two cells the
// bullet's step changes, both opaque, for the two encoders alike.
struct Tiles {
  std::vector<uint32_t> whole;
  int wholeW = 0, wholeH = 0;
  std::vector<uint32_t> step;
  int stepW = 0, stepH = 0;
};
const Tiles& TheTiles() {
  static const Tiles t = [] {
    Tiles out;
    const PixelRect pic = PictureRect(kCols * kCellW, (kRows - 1) * kCellH);
    out.wholeW = pic.w;
    out.wholeH = pic.h;
    out.whole.assign(static_cast<std::size_t>(pic.w) * pic.h, 0);
    Scaler scaler;
    scaler.setup(320, 200, PixelRect{0, 0, pic.w, pic.h});
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i) {
      const Rgb8 c = VgaPalette8()[i];
      argb[i] = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
    const FramePair f = BulletStep();
    const IndexedImage picture = RenderScreen(f.after);
    scaler.draw(picture, argb, PixelRect{0, 0, 320, 200}, out.whole.data(), pic.w);
    // The two cells of the step, as the scaler reaches them.
    const int row = MapScreenRow(7), col = MapScreenCol(10);
    std::vector<uint32_t> scratch(out.whole.size());
    const PixelRect r =
        scaler.draw(picture, argb, PixelRect{(col - 1) * 8, (row - 1) * 8, 16, 8}, scratch.data(), pic.w);
    out.stepW = r.w;
    out.stepH = r.h;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) out.step.push_back(out.whole[static_cast<std::size_t>(r.y + y) * pic.w + r.x + x]);
    return out;
  }();
  return t;
}

void OwnSixel(benchmark::State& state, bool whole) {
  const Tiles& t = TheTiles();
  const std::vector<uint32_t>& px = whole ? t.whole : t.step;
  const int w = whole ? t.wholeW : t.stepW, h = whole ? t.wholeH : t.stepH;
  SixelEncoder encoder;
  std::string out;
  for (auto _ : state) {
    out.clear();
    encoder.encode(px.data(), w, h, 0, 0, 256, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  state.counters["pixels"] = w * h;
}

int Append(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

// libsixel as its documentation shows it: a palette of up to 256 colours
// chosen from the pixels, no dithering (the pixels are the picture).
void Libsixel(benchmark::State& state, bool whole) {
  const Tiles& t = TheTiles();
  const std::vector<uint32_t>& px = whole ? t.whole : t.step;
  const int w = whole ? t.wholeW : t.stepW, h = whole ? t.wholeH : t.stepH;
  std::vector<unsigned char> rgb;
  for (uint32_t p : px)
    rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                           static_cast<unsigned char>(p)});
  std::string out;
  sixel_output_t* output = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, Append, &out, nullptr))) {
    state.SkipWithError("sixel_output_new failed");
    return;
  }
  std::vector<unsigned char> work(rgb.size());
  for (auto _ : state) {
    out.clear();
    // libsixel may rewrite the pixels it is given.
    work = rgb;
    sixel_dither_t* dither = nullptr;
    sixel_dither_new(&dither, 256, nullptr);
    sixel_dither_initialize(dither, work.data(), w, h, SIXEL_PIXELFORMAT_RGB888, SIXEL_LARGE_AUTO, SIXEL_REP_AUTO,
                            SIXEL_QUALITY_AUTO);
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    sixel_encode(work.data(), w, h, 3, dither, output);
    sixel_dither_unref(dither);
    benchmark::DoNotOptimize(out.data());
  }
  sixel_output_unref(output);
  state.counters["bytes"] = static_cast<double>(out.size());
  state.counters["pixels"] = w * h;
}

void BM_SixelOwnWhole(benchmark::State& state) { OwnSixel(state, true); }
void BM_SixelLibsixelWhole(benchmark::State& state) { Libsixel(state, true); }
void BM_SixelOwnBulletStep(benchmark::State& state) { OwnSixel(state, false); }
void BM_SixelLibsixelBulletStep(benchmark::State& state) { Libsixel(state, false); }
BENCHMARK(BM_SixelOwnWhole);
BENCHMARK(BM_SixelLibsixelWhole);
BENCHMARK(BM_SixelOwnBulletStep);
BENCHMARK(BM_SixelLibsixelBulletStep);

// The whole path of one picture where one bullet moves, back and forth so
// every iteration sends a change: sixel (0) and kitty (1).
void BM_PixelBulletFrame(benchmark::State& state) {
  const PixelProtocol protocol = state.range(0) ? PixelProtocol::kKitty : PixelProtocol::kSixel;
  PixelOutput output(PixelChoice{protocol, kCellW, kCellH, 256});
  output.resize(kCols, kRows, kCellW, kCellH);
  const FramePair f = BulletStep();
  std::string out;
  output.render(f.before, out);
  std::size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    out.clear();
    output.render(flip ? f.before : f.after, out);
    flip = !flip;
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PixelBulletFrame)->Arg(0)->Arg(1);

}  // namespace
}  // namespace yard::bench
