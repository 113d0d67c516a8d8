// The picture scaled onto a window's pixels at 4:3: each picture pixel
// becomes a block of whole multiples of a pixel, and where the window is not
// a whole multiple of the picture, that block picture is filtered linearly
// down to the window's size (so every row stays the same height). Only the
// window pixels that a changed part of the picture reaches are computed, so
// an unchanged cell costs nothing. Pure: it writes into memory it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pixels/pixels.h"

namespace yard {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// The largest 4:3 rectangle inside w x h, centred.
PixelRect PictureRect(int w, int h);

class Scaler {
 public:
  // A picture of srcW x srcH pixels shown in `dest`; with `nearest`, each
  // window pixel takes the picture pixel nearest its centre, so only the
  // picture's own colours appear.
  void setup(int srcW, int srcH, PixelRect dest, bool nearest = false);
  int srcWidth() const { return srcW_; }
  int srcHeight() const { return srcH_; }
  const PixelRect& dest() const { return dest_; }

  // Writes the window pixels (0xAARRGGBB, `pitch` pixels a row) that the
  // picture's rectangle `part` reaches, colours through `argb`; returns them.
  PixelRect draw(const IndexedImage& picture, const uint32_t (&argb)[256], PixelRect part, uint32_t* window,
                 int pitch) const;

 private:
  // One output row or column: the two picture pixels it blends and the
  // weight of the second, in 256ths.
  struct Tap {
    int a, b;
    int weight;
    bool operator==(const Tap&) const = default;
  };
  static void Taps(int src, int dest, bool nearest, std::vector<Tap>& taps, std::vector<int>& first,
                   std::vector<int>& last);

  int srcW_ = 0, srcH_ = 0;
  PixelRect dest_;
  std::vector<Tap> cols_, rows_;
  // For each picture column (row), the window columns (rows) it reaches.
  std::vector<int> firstCol_, lastCol_, firstRow_, lastRow_;
};

}  // namespace yard
