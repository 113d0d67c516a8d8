// Just enough of a terminal with pixels to replay what the pixel output
// writes: cursor moves, synchronized-output markers, the erase, sixel images
// and kitty graphics commands, drawn onto a canvas of the terminal's pixels.
// Kitty commands are checked against the protocol's documented form as
// they come (keys, chunking, base64, the deflated size). The first thing it
// cannot take is kept in `fault`.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/scaler.h"

namespace yard::testing {

// The window's picture of `image` (0xRRGGBB) scaled into the largest 4:3
// area of a terminal's rows but the last, centred on black: what a terminal
// with pixels shows.
// `where` is the picture's place in the terminal's pixels, where it is not
// the largest 4:3 area of them.
inline std::vector<uint32_t> ScaledPicture(const ScreenImage& image, int cols, int rows, int cellW, int cellH,
                                           bool nearest = false, PixelRect where = PixelRect{}) {
  // The picture's height leaves out the last row, but the canvas keeps it, so the result has the
  // size of PixelTerminal's pixels and can be compared with them directly.
  const int w = cols * cellW, h = (rows - 1) * cellH;
  std::vector<uint32_t> area(static_cast<std::size_t>(w) * rows * cellH, 0xFF000000u);
  Scaler scaler;
  scaler.setup(320, 200, where.w > 0 ? where : PictureRect(w, h), nearest);
  uint32_t argb[256];
  for (int i = 0; i < 256; ++i) {
    const Rgb8 c = VgaPalette8()[i];
    argb[i] = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
  }
  scaler.draw(RenderScreen(image), argb, PixelRect{0, 0, 320, 200}, area.data(), w);
  // Drops the alpha byte that the scaler's colours carry.
  for (uint32_t& p : area) p &= 0xFFFFFF;
  return area;
}

// Feed cuts the input into CSI sequences, sixel strings and kitty strings; any other byte, plain
// text included, is a fault. Both image decoders draw through put, relative to the cursor's cell,
// and leave the cursor where it was. An escape must be whole within one call, while a kitty image
// may spread its chunks over several.
class PixelTerminal {
 public:
  PixelTerminal(int cols, int rows, int cellW, int cellH)
      : cols(cols),
        rows(rows),
        cellW(cellW),
        cellH(cellH),
        pixels(static_cast<std::size_t>(cols * cellW) * rows * cellH, 0) {}
  int cols, rows, cellW, cellH;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row-major, cols * cellW wide
  int row = 1, col = 1;
  // Counts sixel images as they begin and kitty images once their last chunk has arrived.
  int images = 0;
  int erases = 0;
  // A sixel terminal's limits: its colour registers and its largest image
  // (0 none); and whether it paints what an image leaves unset, in white,
  // to the edges of the cells the image reaches.
  int registers = 0;
  // Both limits apply only when maxW is above 0.
  int maxW = 0, maxH = 0;
  bool paintsUnset = false;
  std::string fault;

  int width() const { return cols * cellW; }
  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width() + x]; }

  void feed(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && fault.empty()) {
      if (s.compare(i, 2, "\x1b[") == 0) {
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        if (j >= s.size()) return fail("a CSI sequence cut off");
        csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
      } else if (s.compare(i, 2, "\x1bP") == 0 || s.compare(i, 2, "\x1b_") == 0) {
        // The string ends at ESC and a backslash, which are not part of the body handed on.
        const std::size_t end = s.find("\x1b\\", i + 2);
        if (end == std::string::npos) return fail("a string without its terminator");
        if (s[i + 1] == 'P') {
          sixel(s.substr(i + 2, end - i - 2));
        } else {
          kitty(s.substr(i + 2, end - i - 2));
        }
        i = end + 2;
      } else {
        return fail("a byte " + std::to_string(static_cast<unsigned char>(s[i])) + " out of place");
      }
    }
  }

 private:
  void fail(const std::string& why) {
    if (fault.empty()) fault = why;
  }

  void csi(const std::string& params, char final) {
    if (final == 'H') {
      // Reading stops at the semicolon, so "5;10" gives row 5. A missing row reads as 0 and is a
      // fault, and so is the last row, which lies outside the picture.
      row = std::atoi(params.c_str());
      const std::size_t semi = params.find(';');
      col = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
      if (row < 1 || row >= rows || col < 1 || col > cols) fail("a move to " + params + " off the picture's rows");
    } else if (final == 'J' && params == "2") {
      std::fill(pixels.begin(), pixels.end(), background_);
      ++erases;
    } else if (final == 'm') {
      // Only these two settings are followed. A reset gives white, so an erase made without black
      // set first shows up as white pixels.
      background_ = params == "48;5;16" ? 0 : params == "0" ? 0xFFFFFF : background_;
    } else if (!(params == "?2026" && (final == 'h' || final == 'l'))) {
      fail("an unexpected sequence " + params + final);
    }
  }

  void put(int x, int y, uint32_t rgb) {
    // Goes from cells to pixels: with cells 8 wide, column 3 and x = 5 give 2 * 8 + 5 = 21. The
    // height limit is one row short of the canvas, to keep images off the last row.
    const int X = (col - 1) * cellW + x, Y = (row - 1) * cellH + y;
    if (X >= width() || Y >= (rows - 1) * cellH) return fail("an image beyond the picture's rows");
    pixels[static_cast<std::size_t>(Y) * width() + X] = rgb;
  }

  void sixel(const std::string& body) {
    ++images;
    if (body.compare(0, 6, "0;1;0q") != 0) return fail("a sixel image that does not keep unset pixels");
    std::size_t i = 6;
    // Reads the digits at i and leaves i on the first byte after them, so callers step over the
    // separator themselves. No digits give 0.
    auto number = [&]() {
      int v = 0;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') v = v * 10 + (body[i++] - '0');
      return v;
    };
    // Colours live for one image only: each image has to set those it uses.
    std::map<int, uint32_t> colours;
    int x = 0, band = 0, w = 0, h = 0;
    uint32_t pen = 0;
    while (i < body.size() && fault.empty()) {
      const char c = body[i];
      if (c == '"') {
        ++i;
        // The first two numbers, the pixel's aspect, are read only to get past them; width and
        // height follow. Until they are known both are 0, so a set pixel sent earlier counts as
        // beyond the image.
        number(), ++i, number(), ++i;
        w = number();
        ++i;
        h = number();
        if (maxW > 0 && (w > maxW || h > maxH)) return fail("an image larger than the terminal shows");
        // Over every cell the image reaches.
        if (paintsUnset)
          for (int y = 0; y < (h + cellH - 1) / cellH * cellH; ++y)
            for (int x = 0; x < (w + cellW - 1) / cellW * cellW; ++x) put(x, y, 0xFFFFFF);
      } else if (c == '#') {
        ++i;
        // "#n;2;r;g;b" sets a colour and "#n" alone selects one. Setting does not select here, so
        // the pen keeps its colour until the short form comes.
        const int n = number();
        if (i < body.size() && body[i] == ';') {
          if (registers > 0 && n >= registers) return fail("more colours than the terminal has registers");
          ++i;
          if (number() != 2) return fail("a sixel colour not in RGB");
          int v[3];
          // Components are percentages, rounded to 0 to 255: 50 gives (12750 + 50) / 100 = 128,
          // and 100 gives 255. The ++i steps over the semicolon.
          for (int& k : v) ++i, k = (number() * 255 + 50) / 100;
          colours[n] = static_cast<uint32_t>(v[0] << 16 | v[1] << 8 | v[2]);
        } else {
          if (!colours.count(n)) return fail("a sixel colour used before it is set");
          pen = colours[n];
        }
      } else if (c == '$') {
        // Back to the left edge of the same band, so that another colour can be laid over it; '-'
        // goes on to the next band, six pixels down.
        x = 0, ++i;
      } else if (c == '-') {
        x = 0, band += 6, ++i;
      } else if (c == '!' || (c >= '?' && c <= '~')) {
        int repeat = 1;
        if (c == '!') {
          ++i;
          repeat = number();
        }
        // The low bit is the top pixel of six: 'A' is 2 above '?', so only the second row is set,
        // and "!5~" fills five whole columns. Unset bits draw nothing, but x still moves on.
        const int bits = body[i++] - '?';
        for (int k = 0; k < repeat; ++k, ++x)
          for (int r = 0; r < 6; ++r)
            if (bits >> r & 1) {
              if (x >= w || band + r >= h) return fail("a sixel beyond the image's size");
              put(x, band + r, pen);
            }
      } else {
        return fail("a byte out of place in a sixel image");
      }
    }
  }

  void kitty(const std::string& body) {
    if (body.empty() || body[0] != 'G') return fail("an APC string that is no graphics command");
    // The payload is optional: a delete has none.
    std::size_t semi = body.find(';');
    if (semi == std::string::npos) semi = body.size();
    // Filled anew for each command; a key given twice keeps its last value.
    std::map<std::string, std::string> keys;
    for (std::size_t at = 1; at < semi;) {
      std::size_t end = body.find(',', at);
      if (end == std::string::npos || end > semi) end = semi;
      const std::string kv = body.substr(at, end - at);
      const std::size_t eq = kv.find('=');
      if (eq == std::string::npos) return fail("a key without a value");
      keys[kv.substr(0, eq)] = kv.substr(eq + 1);
      at = end + 1;
    }
    const std::string payload = semi < body.size() ? body.substr(semi + 1) : "";
    // The count comes first because keys["a"] would add an empty entry, and a later chunk may hold
    // no key but m.
    if (keys.count("a") && keys["a"] == "d") {
      // Delete all (with their data): the placements go; the cells stay.
      if (keys["d"] != "A" || keys["q"] != "2") fail("a delete of other than every image, or one that answers");
      return;
    }
    if (payload.size() > 4096) return fail("a chunk longer than 4096 bytes");
    // Without m the chunk is the last, so an image sent in one piece needs no m.
    const bool more = keys["m"] == "1";
    if (!chunking_) {
      if (keys["a"] != "T" || keys["q"] != "2" || keys["C"] != "1" || !keys.count("s") || !keys.count("v"))
        return fail("a first chunk without a=T,q=2,C=1,s,v");
      // Later chunks carry no size or format, so the first one's keys are kept until the image is
      // complete.
      first_ = keys;
      data_.clear();
    } else if (keys.size() != 1 || !keys.count("m")) {
      return fail("a later chunk with keys other than m");
    }
    // Each chunk is decoded by itself, and bits left over at its end are not carried into the
    // next. Whole quads leave none: 4096 characters give 3072 bytes.
    if (more && payload.size() % 4 != 0) return fail("a chunk that is not whole base64 quads");
    if (!Base64(payload, data_)) return fail("a payload that is no base64");
    chunking_ = more;
    if (more) return;
    ++images;
    const int w = std::atoi(first_["s"].c_str()), h = std::atoi(first_["v"].c_str());
    // An absent offset reads as an empty string, which atoi turns into 0.
    const int offX = std::atoi(first_["X"].c_str()), offY = std::atoi(first_["Y"].c_str());
    if (offX >= cellW || offY >= cellH) return fail("an offset beyond the cell");
    if (first_["f"] != "24" && first_["f"] != "32") return fail("a format other than RGB or RGBA");
    const std::size_t channels = first_["f"] == "32" ? 4 : 3;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * channels);
    if (first_["o"] == "z") {
      // Goes in as the room available and comes back as the bytes produced. These must match width
      // * height * channels exactly: 192000 for 320 x 200 in RGB.
      uLongf size = rgb.size();
      if (uncompress(rgb.data(), &size, data_.data(), data_.size()) != Z_OK || size != rgb.size())
        return fail("deflated data that is not the image's size");
    } else if (data_.size() != rgb.size()) {
      return fail("raw data that is not the image's size");
    } else {
      rgb = data_;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * channels];
        // Alpha is all or nothing here: a pixel replaces or shows through.
        if (channels == 4 && p[3] == 0) continue;
        if (channels == 4 && p[3] != 255) return fail("a pixel partly transparent");
        put(offX + x, offY + y, static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
      }
  }

  // Appends the decoded bytes to out, so successive chunks add up. On a bad character it returns
  // false, and the bytes decoded before it stay in out.
  static bool Base64(const std::string& s, std::vector<uint8_t>& out) {
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
      int v;
      if (c >= 'A' && c <= 'Z')
        v = c - 'A';
      else if (c >= 'a' && c <= 'z')
        v = c - 'a' + 26;
      else if (c >= '0' && c <= '9')
        v = c - '0' + 52;
      else if (c == '+')
        v = 62;
      else if (c == '/')
        v = 63;
      else if (c == '=')
        continue;
      else
        return false;
      // Each character adds 6 bits, and a byte leaves as soon as 8 are there. 'T' and 'W' (19 and
      // 22) make 1238 in 12 bits; shifted right by 4 that is 77, 'M'. The cast cuts off older bits
      // still in acc.
      acc = acc << 6 | static_cast<uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<uint8_t>(acc >> bits));
      }
    }
    return true;
  }

  uint32_t background_ = 0xFFFFFF;
  // True from a chunk with m=1 until the last one has come, across calls of feed; it decides
  // whether a chunk is checked as a first or a later one.
  bool chunking_ = false;
  std::map<std::string, std::string> first_;
  std::vector<uint8_t> data_;
};

}  // namespace yard::testing
