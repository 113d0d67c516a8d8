#include "platform/terminal/pixel_output.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <climits>


namespace yard {

namespace {

// Full alpha keeps a drawn black apart from 0, which send uses for a pixel to leave alone.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Marks a pixel to skip in index_ and a colour already written in inBand_. Real indexes stay below
// it, since ChoosePixels allows at most 1024 registers.
constexpr uint16_t kTransparent = 0xFFFF;
// A kitty terminal keeps every image placed; past this many small ones the
// next picture is whole, with all of them deleted first.
constexpr int kKittyImageLimit = 256;
constexpr std::size_t kKittyChunk = 4096;
// Cells on black; images go over them.
constexpr char kClearBlack[] = "\x1b[0m\x1b[48;5;16m\x1b[2J\x1b[0m";
// q=2 keeps the terminal from answering, as an answer would arrive among the keys.
constexpr char kKittyDeleteAll[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

// Digits come out lowest first, so they are buffered and copied backwards. The negation is done
// unsigned, which also holds for the smallest long; the do loop makes 0 come out as "0".
void AppendNumber(std::string& out, long v) {
  char buf[24];
  int n = 0;
  const bool negative = v < 0;
  unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) out += '-';
  while (n > 0) out += buf[--n];
}

// Sixel colours are in percent.
int Percent(uint32_t v) { return static_cast<int>((v * 100 + 127) / 255); }

// A repeat such as "!4?" takes three bytes, so it pays from four on; three or fewer are written
// out. A count of 0 writes nothing, which the sixel loop relies on for its first column.
void AppendRun(std::string& out, char ch, int n) {
  if (n >= 4) {
    out += '!';
    AppendNumber(out, n);
    out += ch;
  } else {
    out.append(static_cast<std::size_t>(n), ch);
  }
}

// zlib, loaded the first time a kitty image is made: nothing else of the
// program needs it. Only its header is used at build time.
struct Zlib {
  decltype(&deflateInit2_) init = nullptr;
  decltype(&deflateReset) reset = nullptr;
  decltype(&deflate) run = nullptr;
  decltype(&deflateBound) bound = nullptr;
  decltype(&deflateEnd) end = nullptr;
  // The library is not closed, so the pointers hold until the program ends. With any function
  // missing init is null, so callers need to test only that one; the Kitty images then go out
  // undeflated.
  Zlib() {
    void* lib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    init = reinterpret_cast<decltype(init)>(::dlsym(lib, "deflateInit2_"));
    reset = reinterpret_cast<decltype(reset)>(::dlsym(lib, "deflateReset"));
    run = reinterpret_cast<decltype(run)>(::dlsym(lib, "deflate"));
    bound = reinterpret_cast<decltype(bound)>(::dlsym(lib, "deflateBound"));
    end = reinterpret_cast<decltype(end)>(::dlsym(lib, "deflateEnd"));
    if (!reset || !run || !bound || !end) init = nullptr;
  }
};

const Zlib& TheZlib() {
  static const Zlib z;
  return z;
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return x1 > x0 && y1 > y0 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
}

void AppendBase64(std::string& out, const uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One byte left over gives two digits and "==", two bytes give three digits and "=".
  if (i < n) {
    const uint32_t v = uint32_t{p[i]} << 16 | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

// Returns the register for a colour, adding it to the table on first sight. A slot counts as used
// only if it carries the current generation, and the probing ends at the first that does not. The
// mask needs a table size that is a power of two, as encode makes it.
uint16_t SixelEncoder::indexOf(uint32_t rgb, int registers, bool& overflow) {
  const std::size_t mask = slotColour_.size() - 1;
  std::size_t slot = (rgb * 2654435761u) >> 20 & mask;
  while (slotGeneration_[slot] == generation_) {
    if (slotColour_[slot] == rgb) return slotIndex_[slot];
    slot = (slot + 1) & mask;
  }
  uint16_t index;
  if (static_cast<int>(colours_.size()) < registers) {
    index = static_cast<uint16_t>(colours_.size());
    colours_.push_back(rgb);
  } else {
    // All registers are taken: the nearest colour by the sum of squared differences stands in, the
    // earlier one on a tie. With (0,0,0) and (100,100,100) present, (40,40,40) is 4800 from the
    // first and 10800 from the second, so it gets the first.
    overflow = true;
    long best = LONG_MAX;
    index = 0;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      long d = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const long e = static_cast<long>((colours_[i] >> shift) & 0xFF) - static_cast<long>((rgb >> shift) & 0xFF);
        d += e * e;
      }
      if (d < best) {
        best = d;
        index = static_cast<uint16_t>(i);
      }
    }
  }
  // The table holds every colour seen, mapped ones too, so it never fills
  // beyond half: an image has no more colours than pixels.
  slotGeneration_[slot] = generation_;
  slotColour_[slot] = rgb;
  slotIndex_[slot] = index;
  return index;
}

bool SixelEncoder::index(const uint32_t* argb, std::size_t n, int registers) {
  std::size_t tableSize = 1024;
  while (tableSize < 2 * n) tableSize *= 2;
  if (slotColour_.size() < tableSize) {
    slotColour_.assign(tableSize, 0);
    slotGeneration_.assign(tableSize, 0);
    slotIndex_.assign(tableSize, 0);
    generation_ = 0;
  }
  // The table is sized for the largest image yet; smaller ones use all of it.
  ++generation_;
  colours_.clear();
  index_.resize(n);
  bool overflow = false;
  // Pixels without alpha are left as the terminal has them. Colours are
  // told apart as the terminal will have them, in whole percents, so two
  // that come out the same take one register.
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t p = argb[i];
    index_[i] = p >> 24 ? indexOf(static_cast<uint32_t>(Percent(p >> 16 & 0xFF) << 16 | Percent(p >> 8 & 0xFF) << 8 |
                                                        Percent(p & 0xFF)),
                                  registers, overflow)
                        : kTransparent;
  }
  return !overflow;
}

void SixelEncoder::header(int fullW, int fullH, std::string& out) const {
  // P2 = 1: pixels no colour sets stay as they are; every pixel gets one.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, fullW);
  out += ';';
  AppendNumber(out, fullH);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    out += '#';
    AppendNumber(out, static_cast<long>(i));
    out += ";2;";
    AppendNumber(out, colours_[i] >> 16 & 0xFF);
    out += ';';
    AppendNumber(out, colours_[i] >> 8 & 0xFF);
    out += ';';
    AppendNumber(out, colours_[i] & 0xFF);
  }
}

// Rows r0..r1 of the band at y0 (rows of the whole image; the pixels' rows
// start at `top`), as passes of colours.
void SixelEncoder::band(int w, int left, int top, int y0, int r0, int r1, std::string& out) {
  inBand_.clear();
  for (int r = r0; r < r1; ++r) {
    const uint16_t* line = &index_[static_cast<std::size_t>(y0 + r - top) * w];
    for (int x = 0; x < w; ++x) {
      const uint16_t k = line[x];
      if (k == kTransparent) continue;
      if (maxX_[k] < 0) inBand_.push_back(k);
      minX_[k] = std::min(minX_[k], x);
      maxX_[k] = std::max(maxX_[k], x);
    }
  }
  // Colours whose columns do not overlap share a pass: after one ends the
  // next is selected where the cursor stands. Each pass goes left to right
  // taking the leftmost colour that starts beyond it.
  std::sort(inBand_.begin(), inBand_.end(), [&](uint16_t a, uint16_t b) { return minX_[a] < minX_[b]; });
  std::size_t remaining = inBand_.size();
  while (remaining > 0) {
    int at = -left;  // the pass's column, counted from the pixels' first
    for (uint16_t& k : inBand_) {
      if (k == kTransparent || minX_[k] < at) continue;
      if (minX_[k] > at) AppendRun(out, '?', minX_[k] - at);
      out += '#';
      AppendNumber(out, k);
      char run = 0;
      int length = 0;
      for (int x = minX_[k]; x <= maxX_[k]; ++x) {
        int bits = 0;
        for (int r = r0; r < r1; ++r) bits |= (index_[static_cast<std::size_t>(y0 + r - top) * w + x] == k) << r;
        const char ch = static_cast<char>('?' + bits);
        if (ch == run) {
          ++length;
        } else {
          AppendRun(out, run, length);
          run = ch;
          length = 1;
        }
      }
      AppendRun(out, run, length);
      at = maxX_[k] + 1;
      minX_[k] = INT_MAX;
      maxX_[k] = -1;
      k = kTransparent;
      --remaining;
    }
    out += '$';
  }
}

bool SixelEncoder::encode(const uint32_t* argb, int w, int h, int left, int top, int registers, std::string& out) {
  if (w <= 0 || h <= 0) return true;
  const bool fits = index(argb, static_cast<std::size_t>(w) * h, registers);
  const int fullW = left + w, fullH = top + h;
  header(fullW, fullH, out);
  minX_.assign(colours_.size(), INT_MAX);
  maxX_.assign(colours_.size(), -1);
  for (int y0 = 0; y0 < fullH; y0 += 6) {
    band(w, left, top, y0, std::max(top - y0, 0), std::min(6, fullH - y0), out);
    if (y0 + 6 < fullH) {
      if (inBand_.empty()) {
        out += '-';
      } else {
        out.back() = '-';
      }
    }
  }
  out += "\x1b\\";
  return fits;
}

// Only a stream that was set up may be ended; streamReady_ also implies that the library was
// loaded.
KittyEncoder::~KittyEncoder() {
  if (streamReady_) TheZlib().end(&stream_);
}

// rgb_ into packed_; false when zlib is not there or failed.
bool KittyEncoder::deflate() {
  const Zlib& zlib = TheZlib();
  // One stream for the whole run, reset per image: setting one up
  // allocates a quarter of a megabyte.
  if (!streamReady_ && zlib.init) {
    stream_ = z_stream{};
    streamReady_ = zlib.init(&stream_, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                             static_cast<int>(sizeof(z_stream))) == Z_OK;
  }
  if (!streamReady_ || zlib.reset(&stream_) != Z_OK) return false;
  packed_.resize(zlib.bound(&stream_, static_cast<uLong>(rgb_.size())));
  stream_.next_in = rgb_.data();
  stream_.avail_in = static_cast<uInt>(rgb_.size());
  stream_.next_out = packed_.data();
  stream_.avail_out = static_cast<uInt>(packed_.size());
  return zlib.run(&stream_, Z_FINISH) == Z_STREAM_END;
}

void KittyEncoder::encode(const uint32_t* argb, int w, int h, int x, int y, int z, std::string& out) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // RGBA where some pixels are to stay as they are, else RGB.
  const bool alpha = std::any_of(argb, argb + n, [](uint32_t p) { return (p >> 24) == 0; });
  const std::size_t channels = alpha ? 4 : 3;
  rgb_.resize(n * channels);
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t* o = &rgb_[channels * i];
    const bool clear = alpha && (argb[i] >> 24) == 0;
    o[0] = clear ? 0 : static_cast<uint8_t>(argb[i] >> 16);
    o[1] = clear ? 0 : static_cast<uint8_t>(argb[i] >> 8);
    o[2] = clear ? 0 : static_cast<uint8_t>(argb[i]);
    if (alpha) o[3] = static_cast<uint8_t>(argb[i] >> 24);
  }
  const bool deflated = deflate();
  const uint8_t* data = deflated ? packed_.data() : rgb_.data();
  const std::size_t size = deflated ? static_cast<std::size_t>(stream_.total_out) : rgb_.size();
  // Base64 in chunks of 4096 bytes (3072 raw), each in an escape of its own.
  const std::size_t rawChunk = kKittyChunk / 4 * 3;
  for (std::size_t at = 0; at < size || at == 0; at += rawChunk) {
    const bool more = at + rawChunk < size;
    out += "\x1b_G";
    if (at == 0) {
      out += alpha ? "a=T,f=32,s=" : "a=T,f=24,s=";
      AppendNumber(out, w);
      out += ",v=";
      AppendNumber(out, h);
      if (deflated) out += ",o=z";
      if (x > 0) {
        out += ",X=";
        AppendNumber(out, x);
      }
      if (y > 0) {
        out += ",Y=";
        AppendNumber(out, y);
      }
      out += ",C=1,q=2,z=";
      AppendNumber(out, z);
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    AppendBase64(out, data + at, std::min(rawChunk, size - at));
    out += "\x1b\\";
    if (size == 0) break;
  }
}

PixelOutput::PixelOutput(const PixelChoice& choice) : choice_(choice) {
  const Palette& pal = VgaPalette8();
  for (int i = 0; i < 256; ++i)
    argb_[i] = kOpaqueBlack | uint32_t{pal[i].r} << 16 | uint32_t{pal[i].g} << 8 | pal[i].b;
}

void PixelOutput::resize(int cols, int rows, int cellWidth, int cellHeight) {
  cols_ = std::max(cols, 0);
  // The last row stays free: an image reaching it would scroll the screen.
  rows_ = std::max(rows - 1, 0);
  choice_.cellWidth = cellWidth;
  choice_.cellHeight = cellHeight;
  const int areaW = cols_ * cellWidth, areaH = rows_ * cellHeight;
  // A terminal drops an image larger than it shows whole; an image starts
  // at a cell's corner, up to a cell before the picture.
  int fitW = areaW, fitH = areaH;
  if (choice_.maxWidth > 0) fitW = std::min(fitW, choice_.maxWidth - (cellWidth - 1));
  if (choice_.maxHeight > 0) fitH = std::min(fitH, choice_.maxHeight - (cellHeight - 1));
  pic_ = PictureRect(std::max(fitW, 0), std::max(fitH, 0));
  pic_.x = (areaW - pic_.w) / 2;
  pic_.y = (areaH - pic_.h) / 2;
  // Too few registers for the blended edges, or images of whole cells,
  // whose every blended colour would cost a pass of its own in each band:
  // the picture's own colours.
  const bool nearest =
      choice_.protocol == PixelProtocol::kSixel && (choice_.colourRegisters < 64 || choice_.opaqueImages);
  scaler_.setup(320, 200, PixelRect{0, 0, pic_.w, pic_.h}, nearest);
  pixels_.assign(static_cast<std::size_t>(std::max(pic_.w, 0)) * std::max(pic_.h, 0), kOpaqueBlack);
  onTerminal_ = pixels_;
  whole_ = true;
}

// The picture's pixels in `rect` (black beyond the picture), those the
// terminal shows already transparent with `changesOnly`.
void PixelOutput::fillTile(const PixelRect& rect, bool changesOnly) {
  tile_.resize(static_cast<std::size_t>(rect.w) * rect.h);
  for (int y = 0; y < rect.h; ++y) {
    uint32_t* line = &tile_[static_cast<std::size_t>(y) * rect.w];
    const int py = rect.y + y;
    for (int x = 0; x < rect.w; ++x) {
      const int px = rect.x + x;
      if (px < 0 || py < 0 || px >= pic_.w || py >= pic_.h) {
        line[x] = kOpaqueBlack;
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(py) * pic_.w + px;
      line[x] = changesOnly && pixels_[at] == onTerminal_[at] ? 0 : pixels_[at];
    }
  }
}

void PixelOutput::send(PixelRect rect, bool changesOnly, std::string& out) {
  const int cw = choice_.cellWidth, ch = choice_.cellHeight;
  int X = pic_.x + rect.x, Y = pic_.y + rect.y;
  const int c0 = X / cw, r0 = Y / ch;
  if (choice_.opaqueImages) {
    // Whole cells, every pixel set: the bars beside the picture black.
    const int c1 = (X + rect.w + cw - 1) / cw, r1 = (Y + rect.h + ch - 1) / ch;
    rect = PixelRect{c0 * cw - pic_.x, r0 * ch - pic_.y, (c1 - c0) * cw, (r1 - r0) * ch};
    X = c0 * cw;
    Y = r0 * ch;
    changesOnly = false;
  }
  fillTile(rect, changesOnly);
  const int left = X - c0 * cw, top = Y - r0 * ch;
  const std::size_t mark = out.size();
  out += "\x1b[";
  AppendNumber(out, r0 + 1);
  out += ';';
  AppendNumber(out, c0 + 1);
  out += 'H';
  bool fits = true;
  if (choice_.protocol == PixelProtocol::kKitty) {
    kitty_.encode(tile_.data(), rect.w, rect.h, left, top, ++kittyImages_, out);
  } else {
    fits = sixel_.encode(tile_.data(), rect.w, rect.h, left, top, choice_.colourRegisters, out);
  }
  // A pixel, or with whole cells a cell, is as small as an image gets.
  if (fits || (rect.w < 2 && rect.h < 2) || (choice_.opaqueImages && rect.w <= cw && rect.h <= ch)) {
    ++imagesSent_;
    const PixelRect in = Intersect(rect, PixelRect{0, 0, pic_.w, pic_.h});
    for (int y = 0; y < in.h; ++y) {
      const std::size_t at = static_cast<std::size_t>(in.y + y) * pic_.w + in.x;
      std::copy_n(&pixels_[at], in.w, &onTerminal_[at]);
    }
    return;
  }
  // More colours than registers: in two halves, each with its own.
  out.resize(mark);
  PixelRect a = rect, b = rect;
  if (rect.h >= rect.w) {
    a.h = rect.h / 2;
    b.y = rect.y + a.h;
    b.h = rect.h - a.h;
  } else {
    a.w = rect.w / 2;
    b.x = rect.x + a.w;
    b.w = rect.w - a.w;
  }
  send(a, changesOnly, out);
  send(b, changesOnly, out);
}

bool PixelOutput::markChanged(const ScreenImage& image, bool (&changed)[25][40]) const {
  bool any = false;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 40; ++c) any |= changed[r][c] = CellChanged(shown_, image, r + 1, c + 1);
  return any;
}

// The pixels that differ from the terminal's within `r`, as one rectangle.
void PixelOutput::addRect(PixelRect r) {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  for (int y = r.y; y < r.y + r.h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * pic_.w;
    for (int x = r.x; x < r.x + r.w; ++x) {
      if (pixels_[at + x] == onTerminal_[at + x]) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  if (x1 >= 0) rects_.push_back(PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
}

// Changed 8 x 8 blocks, in runs along each row of them; a run with the same
// columns as the one above joins it. Each run is scaled and what differs
// of it kept.
void PixelOutput::scaleChanged(const bool (&changed)[25][40]) {
  struct Run {
    int x0, x1, y0, y1;
  };
  Run open[40];
  int opened = 0;
  auto finish = [&](const Run& r) {
    addRect(scaler_.draw(picture_, argb_, PixelRect{r.x0 * 8, r.y0 * 8, (r.x1 - r.x0) * 8, (r.y1 - r.y0) * 8},
                         pixels_.data(), pic_.w));
  };
  for (int by = 0; by < 25; ++by) {
    Run row[40];
    int runs = 0;
    for (int bx = 0; bx < 40; ++bx) {
      if (!changed[by][bx]) continue;
      if (runs > 0 && row[runs - 1].x1 == bx) {
        row[runs - 1].x1 = bx + 1;
      } else {
        row[runs++] = Run{bx, bx + 1, by, by + 1};
      }
    }
    Run still[40];
    int kept = 0;
    for (int i = 0; i < runs; ++i) {
      bool joined = false;
      for (int j = 0; j < opened && !joined; ++j) {
        if (open[j].x0 == row[i].x0 && open[j].x1 == row[i].x1 && open[j].y1 == by) {
          open[j].y1 = by + 1;
          still[kept++] = open[j];
          open[j].y1 = -1;
          joined = true;
        }
      }
      if (!joined) still[kept++] = row[i];
    }
    for (int j = 0; j < opened; ++j)
      if (open[j].y1 >= 0) finish(open[j]);
    std::copy(still, still + kept, open);
    opened = kept;
  }
  for (int j = 0; j < opened; ++j) finish(open[j]);
}

// Changes that overlap or touch (blended edges reach a pixel further)
// become one image.
void PixelOutput::mergeRects() {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects_.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects_.size() && !merged; ++j) {
        PixelRect& a = rects_[i];
        const PixelRect& b = rects_[j];
        if (a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h) {
          const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
          a.x = std::min(a.x, b.x);
          a.y = std::min(a.y, b.y);
          a.w = x1 - a.x;
          a.h = y1 - a.y;
          rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
  }
}

void PixelOutput::render(const ScreenImage& image, std::string& out) {
  if (choice_.protocol == PixelProtocol::kKitty && kittyImages_ >= kKittyImageLimit) whole_ = true;
  const bool sameShape = image.graphics && image.width == 40 && image.height == 25 &&
                         image.cells.size() == shown_.cells.size();
  const bool whole = whole_ || !sameShape;
  bool changed[25][40];
  if (!whole && !markChanged(image, changed)) return;
  imagesSent_ = 0;
  wholeSent_ = whole;
  rects_.clear();
  if (whole) {
    RenderScreen(image, picture_);
    scaler_.draw(picture_, argb_, PixelRect{0, 0, picture_.width, picture_.height}, pixels_.data(), pic_.w);
    if (pic_.w > 0 && pic_.h > 0) rects_.push_back(PixelRect{0, 0, pic_.w, pic_.h});
  } else {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 40; ++c)
        if (changed[r][c]) RenderCell(image, r + 1, c + 1, picture_);
    scaleChanged(changed);
    mergeRects();
  }
  shown_ = image;
  whole_ = false;
  // Cells that changed and look the same need no picture.
  if (rects_.empty() && !wholeSent_) return;
  out += "\x1b[?2026h";
  if (wholeSent_) {
    out += kClearBlack;
    if (choice_.protocol == PixelProtocol::kKitty) out += kKittyDeleteAll;
    kittyImages_ = 0;
  }
  for (const PixelRect& r : rects_) send(r, !wholeSent_, out);
  out += "\x1b[?2026l";
}

bool PixelOutput::cellAt(int termRow, int termCol, int& row, int& col) const {
  if (pic_.w <= 0 || pic_.h <= 0) return false;
  // Tests the middle of the terminal cell. With cells 10 wide, column 17 has its middle at 165; in
  // a picture 640 wide starting at 0, 165 * 40 / 640 is 10, so col is 11.
  const long px = (2L * termCol - 1) * choice_.cellWidth / 2 - pic_.x;
  const long py = (2L * termRow - 1) * choice_.cellHeight / 2 - pic_.y;
  if (px < 0 || py < 0 || px >= pic_.w || py >= pic_.h) return false;
  col = static_cast<int>(px * 40 / pic_.w) + 1;
  row = static_cast<int>(py * 25 / pic_.h) + 1;
  return true;
}

std::string_view PixelEnter(PixelProtocol protocol, bool displayModeSet) {
  if (protocol == PixelProtocol::kSixel && displayModeSet) return "\x1b[?80l";
  return "";
}

// Mode 80 is set again only where PixelEnter reset it, so both calls need the same arguments.
std::string_view PixelLeave(PixelProtocol protocol, bool displayModeSet) {
  if (protocol == PixelProtocol::kKitty) return "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[2J";
  if (protocol == PixelProtocol::kSixel && displayModeSet) return "\x1b[2J\x1b[?80h";
  return "\x1b[2J";
}

}  // namespace yard
