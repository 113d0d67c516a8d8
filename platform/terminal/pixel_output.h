// The 40 x 25 screen as pixels on a terminal that can show them: the
// window's 320 x 200 picture, scaled as the window scales it to the largest
// 4:3 area of the terminal's cells (its last row left free, so nothing ever
// scrolls), centred on black. After the first picture only what changed is
// sent, as small images over the terminal cells it covers. Pure: screen
// images in, bytes out.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/scaler.h"
#include "platform/terminal/term_query.h"

namespace yard {

// Sixel images with a palette of the exact colours they hold (the terminal's
// registers being enough), run-length coded.
class SixelEncoder {
 public:
  // Appends w x h pixels (0xAARRGGBB, row-major) as one sixel image that
  // leaves its first `left` columns and `top` rows as they are (an image
  // starts at a cell's corner, a change anywhere); false when the pixels
  // hold more colours than `registers` and the extra ones were drawn in the
  // nearest colour there was room for.
  bool encode(const uint32_t* argb, int w, int h, int left, int top, int registers, std::string& out);

 private:
  uint16_t indexOf(uint32_t rgb, int registers, bool& overflow);
  // Each pixel's register; false when there were too few.
  bool index(const uint32_t* argb, std::size_t n, int registers);
  void header(int fullW, int fullH, std::string& out) const;
  void band(int w, int left, int top, int y0, int r0, int r1, std::string& out);

  std::vector<uint32_t> colours_;
  std::vector<uint16_t> index_;  // per pixel
  // An open-addressing table from colour to register, emptied per image by
  // its generation.
  std::vector<uint32_t> slotColour_, slotGeneration_;
  std::vector<uint16_t> slotIndex_;
  uint32_t generation_ = 0;
  std::vector<int> minX_, maxX_;
  std::vector<uint16_t> inBand_;
};

// Kitty graphics: the pixels as RGB, deflated when the system's zlib can be
// loaded, in base64 chunks as the protocol wants them.
class KittyEncoder {
 public:
  KittyEncoder() = default;
  ~KittyEncoder();
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;
  // Appends w x h pixels as one image placed at the cursor's cell, offset in
  // it by x, y pixels, the cursor left where it was; `z` orders it above the
  // images before it.
  void encode(const uint32_t* argb, int w, int h, int x, int y, int z, std::string& out);

 private:
  bool deflate();

  std::vector<uint8_t> rgb_, packed_;
  z_stream stream_{};
  bool streamReady_ = false;
};

class PixelOutput {
 public:
  explicit PixelOutput(const PixelChoice& choice);

  // The terminal's size; the next render sends the whole picture.
  void resize(int cols, int rows, int cellWidth, int cellHeight);
  // Appends the bytes that bring the terminal from what it shows to `image`;
  // nothing when it shows it already.
  void render(const ScreenImage& image, std::string& out);
  // The screen cell under a terminal cell; false off the picture.
  bool cellAt(int termRow, int termCol, int& row, int& col) const;

  // What the last render sent that was not nothing.
  int imagesSent() const { return imagesSent_; }
  bool wholeSent() const { return wholeSent_; }
  // Where the picture stands in the terminal's pixels.
  PixelRect picture() const { return pic_; }

 private:
  // One image of the picture's pixels in `rect`; with `changesOnly` the
  // pixels the terminal shows already are left out (transparent).
  void send(PixelRect rect, bool changesOnly, std::string& out);
  void fillTile(const PixelRect& rect, bool changesOnly);
  // The phases of a picture after the first: which cells changed, their
  // pixels scaled and what differs gathered in rectangles, those that touch
  // merged.
  bool markChanged(const ScreenImage& image, bool (&changed)[25][40]) const;
  void scaleChanged(const bool (&changed)[25][40]);
  void addRect(PixelRect r);
  void mergeRects();

  PixelChoice choice_;
  int cols_ = 0, rows_ = 0;
  PixelRect pic_;
  Scaler scaler_;
  uint32_t argb_[256];

  IndexedImage picture_;  // what the screen shows, 320 x 200
  ScreenImage shown_;
  std::vector<uint32_t> pixels_;      // the scaled picture, pic_.w x pic_.h
  std::vector<uint32_t> onTerminal_;  // what the terminal shows of it
  std::vector<uint32_t> tile_;    // one image's pixels
  std::vector<PixelRect> rects_;
  bool whole_ = true;
  int kittyImages_ = 0;  // placed since the last whole picture
  int imagesSent_ = 0;
  bool wholeSent_ = false;
  SixelEncoder sixel_;
  KittyEncoder kitty_;
};

// What the time on the 40 x 25 screen must set first (the sixel display
// mode, when the terminal had it put images at the top left), and what
// takes the images off again and puts back what was set, on the alternate
// screen still.
std::string_view PixelEnter(PixelProtocol protocol, bool displayModeSet);
std::string_view PixelLeave(PixelProtocol protocol, bool displayModeSet);

}  // namespace yard
