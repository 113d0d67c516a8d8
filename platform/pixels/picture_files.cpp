/*
 * Turns pictures of palette indices into PPM, PNG and PGM bytes, and reads PGM back. The PPM and
 * PNG writers replace each index by its palette colour; the PGM pair keeps the indices, so a
 * picture can be written and read back unchanged. The PNG is put together in memory, each chunk
 * with its length and checksum, before the file is opened.
 */
#include "platform/pixels/picture_files.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace yard {

bool WritePpm(const std::string& path, const IndexedImage& image, const Palette& palette) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  std::vector<char> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (uint8_t index : image.pixels) {
    const Rgb8& c = palette[index];
    rgb.push_back(static_cast<char>(c.r));
    rgb.push_back(static_cast<char>(c.g));
    rgb.push_back(static_cast<char>(c.b));
  }
  out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  // Stream errors stick, so this one test also catches a failed open or an earlier failed write.
  return static_cast<bool>(out.flush());
}

namespace {

uint32_t Crc32(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Big32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The checksum covers the type and the data but not the length before them, hence the joined body.
void Chunk(std::string& png, const char* type, const std::string& data) {
  Big32(png, static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  png += body;
  Big32(png, Crc32(body));
}

}  // namespace

// Icons are a few kilobytes: the pixels go into stored (uncompressed)
// deflate blocks, which every PNG reader takes, and no compression library
// is needed.
bool WritePng(const std::string& path, const IndexedImage& image, const Palette& palette) {
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < image.width; ++x) {
      const uint8_t index = image.at(x, y);
      const Rgb8& c = palette[index];
      raw += static_cast<char>(c.r);
      raw += static_cast<char>(c.g);
      raw += static_cast<char>(c.b);
      // Transparency goes by index, not by colour: another index that is also black stays opaque.
      raw += static_cast<char>(index == 0 ? 0 : 255);
    }
  }
  std::string zlib = "\x78\x01";
  // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465. The
  // test for at == 0 lets empty data through once, as the stream needs a final block.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    zlib += static_cast<char>(last ? 1 : 0);
    zlib += static_cast<char>(n & 0xFF);
    zlib += static_cast<char>(n >> 8);
    // The length, low byte first, is followed by its complement: 4465 is 71 11 and then 8E EE in
    // hex.
    zlib += static_cast<char>(~n & 0xFF);
    zlib += static_cast<char>((~n >> 8) & 0xFF);
    zlib.append(raw, at, n);
    at += n;
    if (last) break;
  }
  // Adler-32 of the unpacked bytes. Reducing at each step keeps both sums below 65521, so each
  // fits its 16-bit half.
  uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Big32(zlib, b << 16 | a);

  std::string header;
  Big32(header, static_cast<uint32_t>(image.width));
  Big32(header, static_cast<uint32_t>(image.height));
  // The explicit 5 keeps the zero bytes; without it the string would end at the first of them.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", zlib);
  Chunk(png, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out.flush());
}

bool WritePgm(const std::string& path, const IndexedImage& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  return static_cast<bool>(out.flush());
}

bool ReadPgm(const std::string& path, IndexedImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P5" || maxval != 255 || width <= 0 || height <= 0)
    return false;
  in.get();  // the one whitespace byte before the pixels
  // Read aside first, so a file that is too short leaves the caller's image untouched.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
  if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()))) return false;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  return true;
}

}  // namespace yard
