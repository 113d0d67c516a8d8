#include "platform/terminal/pixel_output.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>

namespace yard {

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// A kitty terminal keeps every image placed; past this many small ones the
// next picture is whole, with all of them deleted first.
constexpr int kKittyImageLimit = 256;
constexpr std::size_t kKittyChunk = 4096;
// Cells on black; images go over them.
constexpr char kClearBlack[] = "\x1b[0m\x1b[48;5;16m\x1b[2J\x1b[0m";
constexpr char kKittyDeleteAll[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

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

void AppendRun(std::string& out, char ch, int n) {
  if (n >= 4) {
    out += '!';
    AppendNumber(out, n);
    out += ch;
  } else {
    out.append(static_cast<std::size_t>(n), ch);
  }
}

// zlib's compress2 and compressBound, loaded the first time a kitty image
// is made: nothing else of the program needs zlib.
struct Zlib {
  using Compress = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long, int);
  using Bound = unsigned long (*)(unsigned long);
  Compress compress = nullptr;
  Bound bound = nullptr;
  Zlib() {
    if (void* lib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL)) {
      compress = reinterpret_cast<Compress>(::dlsym(lib, "compress2"));
      bound = reinterpret_cast<Bound>(::dlsym(lib, "compressBound"));
      if (!compress || !bound) compress = nullptr;
    }
  }
};

const Zlib& TheZlib() {
  static const Zlib z;
  return z;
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
  if (i < n) {
    const uint32_t v = uint32_t{p[i]} << 16 | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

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

bool SixelEncoder::encode(const uint32_t* argb, int w, int h, int registers, std::string& out) {
  if (w <= 0 || h <= 0) return true;
  const std::size_t n = static_cast<std::size_t>(w) * h;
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
  for (std::size_t i = 0; i < n; ++i) index_[i] = indexOf(argb[i] & 0xFFFFFFu, registers, overflow);

  // P2 = 1: pixels no colour sets stay as they are; every pixel gets one.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, w);
  out += ';';
  AppendNumber(out, h);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    out += '#';
    AppendNumber(out, static_cast<long>(i));
    out += ";2;";
    AppendNumber(out, Percent(colours_[i] >> 16 & 0xFF));
    out += ';';
    AppendNumber(out, Percent(colours_[i] >> 8 & 0xFF));
    out += ';';
    AppendNumber(out, Percent(colours_[i] & 0xFF));
  }
  minX_.assign(colours_.size(), INT_MAX);
  maxX_.assign(colours_.size(), -1);
  for (int y0 = 0; y0 < h; y0 += 6) {
    const int rows = std::min(6, h - y0);
    inBand_.clear();
    for (int r = 0; r < rows; ++r) {
      const uint16_t* line = &index_[static_cast<std::size_t>(y0 + r) * w];
      for (int x = 0; x < w; ++x) {
        const uint16_t k = line[x];
        if (maxX_[k] < 0) inBand_.push_back(k);
        minX_[k] = std::min(minX_[k], x);
        maxX_[k] = std::max(maxX_[k], x);
      }
    }
    for (uint16_t k : inBand_) {
      out += '#';
      AppendNumber(out, k);
      if (minX_[k] > 0) AppendRun(out, '?', minX_[k]);
      char run = 0;
      int length = 0;
      for (int x = minX_[k]; x <= maxX_[k]; ++x) {
        int bits = 0;
        for (int r = 0; r < rows; ++r) bits |= (index_[static_cast<std::size_t>(y0 + r) * w + x] == k) << r;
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
      out += '$';
      minX_[k] = INT_MAX;
      maxX_[k] = -1;
    }
    if (y0 + 6 < h) out.back() = '-';
  }
  out += "\x1b\\";
  return !overflow;
}

void KittyEncoder::encode(const uint32_t* argb, int w, int h, int z, std::string& out) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  rgb_.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    rgb_[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgb_[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb_[3 * i + 2] = static_cast<uint8_t>(argb[i]);
  }
  const uint8_t* data = rgb_.data();
  std::size_t size = rgb_.size();
  bool deflated = false;
  const Zlib& zlib = TheZlib();
  if (zlib.compress) {
    unsigned long packedSize = zlib.bound(static_cast<unsigned long>(size));
    packed_.resize(packedSize);
    if (zlib.compress(packed_.data(), &packedSize, rgb_.data(), static_cast<unsigned long>(size), 6) == 0) {
      data = packed_.data();
      size = packedSize;
      deflated = true;
    }
  }
  // Base64 in chunks of 4096 bytes (3072 raw), each in an escape of its own.
  const std::size_t rawChunk = kKittyChunk / 4 * 3;
  for (std::size_t at = 0; at < size || at == 0; at += rawChunk) {
    const bool more = at + rawChunk < size;
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,s=";
      AppendNumber(out, w);
      out += ",v=";
      AppendNumber(out, h);
      if (deflated) out += ",o=z";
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
  pic_ = PictureRect(cols_ * cellWidth, rows_ * cellHeight);
  scaler_.setup(320, 200, PixelRect{0, 0, pic_.w, pic_.h});
  pixels_.assign(static_cast<std::size_t>(std::max(pic_.w, 0)) * std::max(pic_.h, 0), kOpaqueBlack);
  whole_ = true;
}

void PixelOutput::send(const CellRect& rect, std::string& out) {
  const int cw = choice_.cellWidth, ch = choice_.cellHeight;
  const int x0 = rect.c0 * cw, y0 = rect.r0 * ch;
  const int w = (rect.c1 - rect.c0) * cw, h = (rect.r1 - rect.r0) * ch;
  tile_.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int py = y0 + y - pic_.y;
    uint32_t* line = &tile_[static_cast<std::size_t>(y) * w];
    for (int x = 0; x < w; ++x) {
      const int px = x0 + x - pic_.x;
      line[x] = py >= 0 && py < pic_.h && px >= 0 && px < pic_.w ? pixels_[static_cast<std::size_t>(py) * pic_.w + px]
                                                                  : kOpaqueBlack;
    }
  }
  const std::size_t mark = out.size();
  out += "\x1b[";
  AppendNumber(out, rect.r0 + 1);
  out += ';';
  AppendNumber(out, rect.c0 + 1);
  out += 'H';
  if (choice_.protocol == PixelProtocol::kKitty) {
    kitty_.encode(tile_.data(), w, h, ++kittyImages_, out);
    ++imagesSent_;
    return;
  }
  if (sixel_.encode(tile_.data(), w, h, choice_.colourRegisters, out) || (rect.r1 - rect.r0 < 2 && rect.c1 - rect.c0 < 2)) {
    ++imagesSent_;
    return;
  }
  // More colours than registers: in two halves, each with its own.
  out.resize(mark);
  CellRect a = rect, b = rect;
  if (rect.r1 - rect.r0 >= 2) {
    a.r1 = b.r0 = (rect.r0 + rect.r1) / 2;
  } else {
    a.c1 = b.c0 = (rect.c0 + rect.c1) / 2;
  }
  send(a, out);
  send(b, out);
}

void PixelOutput::render(const ScreenImage& image, std::string& out) {
  RenderScreen(image, next_);
  if (!whole_ && next_ == shown_) return;
  imagesSent_ = 0;
  wholeSent_ = false;
  if (choice_.protocol == PixelProtocol::kKitty && kittyImages_ >= kKittyImageLimit) whole_ = true;
  const int cw = choice_.cellWidth, ch = choice_.cellHeight;
  out += "\x1b[?2026h";
  rects_.clear();
  // Picture pixels to the terminal cells they reach.
  auto addRect = [&](PixelRect r) {
    if (r.w <= 0 || r.h <= 0) return;
    CellRect c{(pic_.x + r.x) / cw, (pic_.y + r.y) / ch, (pic_.x + r.x + r.w + cw - 1) / cw,
               (pic_.y + r.y + r.h + ch - 1) / ch};
    c.c1 = std::min(c.c1, cols_);
    c.r1 = std::min(c.r1, rows_);
    if (c.c0 < c.c1 && c.r0 < c.r1) rects_.push_back(c);
  };
  const bool sizesDiffer = shown_.width != next_.width || shown_.height != next_.height;
  if (whole_ || sizesDiffer) {
    out += kClearBlack;
    if (choice_.protocol == PixelProtocol::kKitty) out += kKittyDeleteAll;
    kittyImages_ = 0;
    addRect(scaler_.draw(next_, argb_, PixelRect{0, 0, next_.width, next_.height}, pixels_.data(), pic_.w));
    wholeSent_ = true;
  } else {
    // Changed 8 x 8 blocks, in runs along each row of them; a run with the
    // same columns as the one above joins it.
    const int bw = (next_.width + 7) / 8, bh = (next_.height + 7) / 8;
    struct Run {
      int x0, x1, y0, y1;
    };
    Run open[64];
    int opened = 0;
    Run done[512];
    int finished = 0;
    auto changed = [&](int bx, int by) {
      const int x0 = bx * 8, y0 = by * 8, x1 = std::min(x0 + 8, next_.width), y1 = std::min(y0 + 8, next_.height);
      for (int y = y0; y < y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * next_.width;
        if (!std::equal(&next_.pixels[at + x0], &next_.pixels[at + x1], &shown_.pixels[at + x0])) return true;
      }
      return false;
    };
    auto finish = [&](const Run& r) {
      if (finished < 512) {
        done[finished++] = r;
      } else {
        done[511] = Run{std::min(done[511].x0, r.x0), std::max(done[511].x1, r.x1), std::min(done[511].y0, r.y0),
                        std::max(done[511].y1, r.y1)};
      }
    };
    for (int by = 0; by < bh; ++by) {
      Run row[64];
      int runs = 0;
      for (int bx = 0; bx < bw && bx < 64; ++bx) {
        if (!changed(bx, by)) continue;
        if (runs > 0 && row[runs - 1].x1 == bx) {
          row[runs - 1].x1 = bx + 1;
        } else {
          row[runs++] = Run{bx, bx + 1, by, by + 1};
        }
      }
      Run still[64];
      int kept = 0;
      for (int i = 0; i < runs; ++i) {
        bool joined = false;
        for (int j = 0; j < opened; ++j) {
          if (open[j].x0 == row[i].x0 && open[j].x1 == row[i].x1 && open[j].y1 == by) {
            open[j].y1 = by + 1;
            still[kept++] = open[j];
            open[j].y1 = -1;
            joined = true;
            break;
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
    for (int i = 0; i < finished; ++i) {
      const Run& r = done[i];
      addRect(scaler_.draw(next_, argb_, PixelRect{r.x0 * 8, r.y0 * 8, (r.x1 - r.x0) * 8, (r.y1 - r.y0) * 8},
                           pixels_.data(), pic_.w));
    }
    // Images whose cells meet become one, so no cell is sent twice.
    for (bool merged = true; merged;) {
      merged = false;
      for (std::size_t i = 0; i < rects_.size() && !merged; ++i)
        for (std::size_t j = i + 1; j < rects_.size() && !merged; ++j) {
          CellRect& a = rects_[i];
          const CellRect& b = rects_[j];
          if (a.c0 < b.c1 && b.c0 < a.c1 && a.r0 < b.r1 && b.r0 < a.r1) {
            a = CellRect{std::min(a.c0, b.c0), std::min(a.r0, b.r0), std::max(a.c1, b.c1), std::max(a.r1, b.r1)};
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
            merged = true;
          }
        }
    }
  }
  for (const CellRect& r : rects_) send(r, out);
  out += "\x1b[?2026l";
  std::swap(shown_, next_);
  whole_ = false;
}

bool PixelOutput::cellAt(int termRow, int termCol, int& row, int& col) const {
  if (pic_.w <= 0 || pic_.h <= 0) return false;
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

std::string_view PixelLeave(PixelProtocol protocol, bool displayModeSet) {
  if (protocol == PixelProtocol::kKitty) return "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[2J";
  if (protocol == PixelProtocol::kSixel && displayModeSet) return "\x1b[2J\x1b[?80h";
  return "\x1b[2J";
}

}  // namespace yard
