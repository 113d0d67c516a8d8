/*
 * Scales a picture of palette indices into a rectangle of a window. The setup step works out, for
 * each window column and row, which picture pixels it mixes, and the reverse ranges. Each draw
 * then uses the ranges to find the window pixels to write and the taps to colour them, so setup
 * must run again when the picture size or the rectangle changes.
 */
#include "platform/pixels/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace yard {

// Full width is tried first, and height limits it if that is too tall: 1000 x 600 would need 750
// rows, so the result is 800 x 600 at x = 100.
PixelRect PictureRect(int w, int h) {
  int pw = w, ph = w * 3 / 4;
  if (ph > h) {
    ph = h;
    pw = h * 4 / 3;
  }
  return PixelRect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

void Scaler::Taps(int src, int dest, bool nearest, std::vector<Tap>& taps, std::vector<int>& first,
                  std::vector<int>& last) {
  taps.resize(static_cast<std::size_t>(std::max(dest, 0)));
  // A picture pixel that no tap uses keeps first = dest and last = -1, an empty range. The source
  // size must be above zero, as it divides below.
  first.assign(static_cast<std::size_t>(src), dest);
  last.assign(static_cast<std::size_t>(src), -1);
  // Whole multiples first: `scale` window pixels per picture pixel, at least
  // as many as the window has, then linear filtering from that size down
  // (sampled at each window pixel's centre, as a GPU samples a texture).
  const int scale = std::max(1, (dest + src - 1) / src);
  const int big = scale * src;
  for (int x = 0; x < dest; ++x) {
    Tap t;
    if (big == dest) {
      t = Tap{x / scale, x / scale, 0};
    } else {
      // For 320 pixels shown on 800, scale is 3 and big is 960. Window pixel 2 lies at 2.5 * 960 /
      // 800 - 0.5 = 2.5, halfway between enlarged pixels 2 and 3, which belong to picture pixels 0
      // and 1, so its tap is {0, 1, 128}.
      const double u = (x + 0.5) * big / dest - 0.5;
      const int i0 = static_cast<int>(std::floor(u));
      const int w = static_cast<int>(std::lround((u - i0) * 256));
      const int a = std::clamp(i0, 0, big - 1), b = std::clamp(i0 + 1, 0, big - 1);
      t = Tap{a / scale, b / scale, w};
      // Taps that need one pixel get weight 0 and equal ends, so draw can skip blending and the
      // ranges below leave out pixels that add nothing.
      if (t.a == t.b || w == 0) t = Tap{t.a, t.a, 0};
      if (w == 256) t = Tap{t.b, t.b, 0};
      if (nearest && t.weight != 0) t = t.weight < 128 ? Tap{t.a, t.a, 0} : Tap{t.b, t.b, 0};
    }
    taps[static_cast<std::size_t>(x)] = t;
    for (int s : {t.a, t.b}) {
      first[static_cast<std::size_t>(s)] = std::min(first[static_cast<std::size_t>(s)], x);
      last[static_cast<std::size_t>(s)] = std::max(last[static_cast<std::size_t>(s)], x);
    }
  }
}

void Scaler::setup(int srcW, int srcH, PixelRect dest, bool nearest) {
  srcW_ = srcW;
  srcH_ = srcH;
  dest_ = dest;
  Taps(srcW, dest.w, nearest, cols_, firstCol_, lastCol_);
  Taps(srcH, dest.h, nearest, rows_, firstRow_, lastRow_);
}

namespace {

// Mixes the three colour channels and sets alpha to opaque. Adding 128 rounds to nearest: 0 and
// 255 at weight 128 give 32768 >> 8 = 128.
uint32_t Blend(uint32_t p, uint32_t q, int w) {
  if (w == 0 || p == q) return p;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((p >> shift) & 0xFF), b = static_cast<int>((q >> shift) & 0xFF);
    out |= static_cast<uint32_t>((a * (256 - w) + b * w + 128) >> 8) << shift;
  }
  return out;
}

}  // namespace

PixelRect Scaler::draw(const IndexedImage& picture, const uint32_t (&argb)[256], PixelRect part, uint32_t* window,
                       int pitch) const {
  const int x0 = std::max(part.x, 0), y0 = std::max(part.y, 0);
  const int x1 = std::min(part.x + part.w, srcW_) - 1, y1 = std::min(part.y + part.h, srcH_) - 1;
  if (x0 > x1 || y0 > y1 || dest_.w <= 0 || dest_.h <= 0) return PixelRect{};
  const int X0 = firstCol_[static_cast<std::size_t>(x0)], X1 = lastCol_[static_cast<std::size_t>(x1)];
  const int Y0 = firstRow_[static_cast<std::size_t>(y0)], Y1 = lastRow_[static_cast<std::size_t>(y1)];
  if (X0 > X1 || Y0 > Y1) return PixelRect{};
  const std::size_t rowBytes = static_cast<std::size_t>(X1 - X0 + 1) * sizeof(uint32_t);
  const uint32_t* last = nullptr;  // the row before, where it blends the same picture rows
  for (int Y = Y0; Y <= Y1; ++Y) {
    const Tap& ty = rows_[static_cast<std::size_t>(Y)];
    uint32_t* out = window + static_cast<std::ptrdiff_t>(dest_.y + Y) * pitch + dest_.x;
    // Each picture row spans several window rows, most of them alike.
    if (last && ty == rows_[static_cast<std::size_t>(Y) - 1]) {
      std::memcpy(out + X0, last + X0, rowBytes);
      last = out;
      continue;
    }
    last = out;
    const uint8_t* rowA = &picture.pixels[static_cast<std::size_t>(ty.a) * picture.width];
    if (ty.weight == 0) {
      for (int X = X0; X <= X1; ++X) {
        const Tap& tx = cols_[static_cast<std::size_t>(X)];
        out[X] = tx.weight ? Blend(argb[rowA[tx.a]], argb[rowA[tx.b]], tx.weight) : argb[rowA[tx.a]];
      }
      continue;
    }
    const uint8_t* rowB = &picture.pixels[static_cast<std::size_t>(ty.b) * picture.width];
    for (int X = X0; X <= X1; ++X) {
      const Tap& tx = cols_[static_cast<std::size_t>(X)];
      // Columns are mixed within both picture rows first, then the two results by the row weight.
      const uint32_t top = Blend(argb[rowA[tx.a]], argb[rowA[tx.b]], tx.weight);
      const uint32_t bottom = Blend(argb[rowB[tx.a]], argb[rowB[tx.b]], tx.weight);
      out[X] = Blend(top, bottom, ty.weight);
    }
  }
  return PixelRect{dest_.x + X0, dest_.y + Y0, X1 - X0 + 1, Y1 - Y0 + 1};
}

}  // namespace yard
