/*
 * Turns a match record into the bytes of a replay file and reads such bytes back. The writer
 * appends each part to one string and ends with a checksum over all of it. The reader settles
 * mark, version and checksum first, then walks the body with a cursor whose failure sticks, in the
 * order the writer used; a change to one side needs the same change in the other. The record is
 * built in a local and handed over once every check has passed.
 */
#include "core/replay_file.h"

#include <array>
#include <cstring>
#include <utility>

namespace yard {

namespace {

constexpr int kMaxDash = 20;
constexpr uint16_t kMaxKey = 0x1FF;
// Esc ends the program in the frame that reads it.
constexpr uint16_t kEscKey = 27;

// 300 becomes 0xAC 0x02: the low seven bits 0x2C with the top bit set, then 300 >> 7 = 2. Zero
// still takes one byte.
void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The bit pattern is stored rather than a decimal text, so the value comes back exactly; shifting
// makes the byte order the same on every host.
void PutFloat(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads forward through the bytes; once anything is short or out of range it
// stays failed, so the reader checks once at the end of each part.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  uint8_t byte() {
    if (pos_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // At most ten bytes, and one value has one spelling only: a last byte of 0
  // after others would be a second one.
  uint64_t varint(uint64_t max) {
    uint64_t v = 0;
    for (int shift = 0; ok_ && shift < 64; shift += 7) {
      const uint8_t b = byte();
      // The tenth byte has room for bit 63 alone, so anything above 1 would overflow or run on to
      // an eleventh byte.
      if (shift == 63 && b > 1) break;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        if (b == 0 && shift > 0) break;
        if (v > max) break;
        return v;
      }
    }
    ok_ = false;
    return 0;
  }
  std::string_view take(std::size_t n) {
    // Compares with what is left instead of adding n to pos_, a sum that could wrap; pos_ never
    // passes the size, so the subtraction cannot.
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    const std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::size_t pos() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

// The table holds the effect of eight single-bit steps for each byte value and is built on the
// first call. Empty input gives 0, "123456789" gives 0xCBF43926.
uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A 0 followed by the byte 72 gives 0x100 + 72 = 328. Texts of any other shape give 0, which the
// reader refuses as a key.
uint16_t KeyCodeOfText(std::string_view keyText) {
  if (keyText.size() == 1) return static_cast<uint8_t>(keyText[0]);
  if (keyText.size() == 2 && keyText[0] == '\0') return static_cast<uint16_t>(0x100 | static_cast<uint8_t>(keyText[1]));
  return 0;
}

// Only the name is cut to its limit. Everything else is written as given, so key frames must rise
// strictly from 1 and the values lie in the reader's ranges for the file to load.
std::string ReplayFileBytes(const MatchRecord& r) {
  std::string out(kReplayMark);
  out += static_cast<char>(kReplayVersion);
  const std::string_view name = std::string_view(r.mapName).substr(0, kReplayMaxName);
  PutVarint(out, name.size());
  out += name;
  PutFloat(out, r.parseColour);
  PutFloat(out, r.parseCode);
  out += static_cast<char>(r.dash);
  out += static_cast<char>(r.bulletDash);
  PutVarint(out, r.mapBytes.size());
  out += r.mapBytes;
  PutVarint(out, r.frames);
  PutVarint(out, r.keys.size());
  uint64_t last = 0;
  for (const RecordedKey& k : r.keys) {
    // Keys at frames 5 and 9 are stored as gaps 5 and 4.
    PutVarint(out, k.frame - last);
    PutVarint(out, k.key);
    last = k.frame;
  }
  PutU32(out, Crc32(out));
  return out;
}

std::string_view ReplayErrorText(ReplayError e) {
  switch (e) {
    case ReplayError::kNone:
      return "no error";
    case ReplayError::kNotReplay:
      return "not a replay file";
    case ReplayError::kNewerVersion:
      return "a replay file of a newer version than this program reads";
    case ReplayError::kDamaged:
      return "the replay file is damaged";
  }
  return "the replay file is damaged";
}

ReplayError ReadReplayFile(std::string_view bytes, MatchRecord& out) {
  if (bytes.substr(0, kReplayMark.size()) != kReplayMark) return ReplayError::kNotReplay;
  if (bytes.size() <= kReplayMark.size()) return ReplayError::kDamaged;
  const uint8_t version = static_cast<uint8_t>(bytes[kReplayMark.size()]);
  // Judged before the checksum, so a newer file gets its own message whatever its layout.
  if (version > kReplayVersion) return ReplayError::kNewerVersion;
  if (version != kReplayVersion || bytes.size() < kReplayMark.size() + 1 + 4) return ReplayError::kDamaged;

  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  Cursor tail(bytes.substr(body.size()));
  if (tail.u32() != Crc32(body)) return ReplayError::kDamaged;

  Cursor in(body.substr(kReplayMark.size() + 1));
  MatchRecord r;
  r.mapName = in.take(in.varint(kReplayMaxName));
  r.parseColour = in.f32();
  r.parseCode = in.f32();
  r.dash = in.byte();
  r.bulletDash = in.byte();
  // A cursor that ran short yields zeros, which pass here and are caught by the ok() test below.
  if (r.dash > kMaxDash || r.bulletDash > kMaxDash) return ReplayError::kDamaged;
  r.mapBytes = in.take(in.varint(kReplayMaxMap));
  r.frames = in.varint(kReplayMaxFrames);
  const uint64_t count = in.varint(r.frames);
  if (!in.ok() || r.frames == 0) return ReplayError::kDamaged;
  // Each key takes two bytes at least: a count the file cannot hold is
  // refused before anything is reserved for it.
  if (count > (body.size() - kReplayMark.size() - 1 - in.pos()) / 2) return ReplayError::kDamaged;
  r.keys.reserve(count);
  uint64_t frame = 0;
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    // The limit keeps frame from passing r.frames, so the subtraction cannot wrap and the cast to
    // 32 bits loses nothing.
    const uint64_t gap = in.varint(r.frames - frame);
    const uint64_t key = in.varint(kMaxKey);
    if (!in.ok() || gap == 0 || key == 0) return ReplayError::kDamaged;
    frame += gap;
    // Refuses a key that follows Esc; the test after the loop ties a final Esc to the last frame.
    if (!r.keys.empty() && r.keys.back().key == kEscKey) return ReplayError::kDamaged;
    r.keys.push_back({static_cast<uint32_t>(frame), static_cast<uint16_t>(key)});
  }
  if (!in.ok() || !in.atEnd()) return ReplayError::kDamaged;
  if (!r.keys.empty() && r.keys.back().key == kEscKey && r.keys.back().frame != r.frames) return ReplayError::kDamaged;
  out = std::move(r);
  return ReplayError::kNone;
}

}  // namespace yard
