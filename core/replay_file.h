// A recorded match and the replay file that holds it. A match is decided by
// its map, by the few values the game carries from one match into the next,
// and by the one key each frame took: the file holds exactly these, so a
// player of records steps the same rules through the same frames.
//
// The file (all numbers little-endian; "varint" is 7 bits a byte, low bits
// first, the top bit set on every byte but the last):
//
//   "BYRP"            4 bytes, the mark of a replay file
//   version           1 byte, 1
//   name              varint length (at most 255), the map's name as typed
//   parse colour      4 bytes, IEEE single: the colour and code the map
//   parse code        4 bytes   reader found last before this map was read
//   dash              1 byte, 0..20: the dash position the players' steps
//   bullet dash       1 byte, 0..20   and the bullets' update start from
//   map               varint length (at most 1 MiB), the map file's bytes as
//                     the game read them
//   frames            varint, 1..2^32 - 1: how many frames the match ran
//   keys              varint count (at most frames), then for each key the
//                     varint frames since the key before (the first: since
//                     frame 0; at least 1) and the varint key code (1..255 a
//                     character, 256 + scan code a key without one)
//   checksum          4 bytes, CRC-32 (as zlib) of every byte before it
//
// The match ended in its last frame: by a health running out, or by Esc when
// that frame's key is Esc (the program ended there, so that frame is never
// played back). No other frame's key is Esc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yard {

struct RecordedKey {
  uint32_t frame = 0;  // the match frame that read it, from 1
  uint16_t key = 0;    // as the front ends deliver it (platform/frontend.h)
  bool operator==(const RecordedKey&) const = default;
};

struct MatchRecord {
  std::string mapName;
  std::string mapBytes;
  float parseColour = 0;
  float parseCode = 0;
  int dash = 0;
  int bulletDash = 0;
  std::vector<RecordedKey> keys;  // in frame order, one a frame at most
  uint64_t frames = 0;
  bool operator==(const MatchRecord&) const = default;
};

inline constexpr std::string_view kReplayMark = "BYRP";
inline constexpr uint8_t kReplayVersion = 1;
inline constexpr std::size_t kReplayMaxName = 255;
inline constexpr std::size_t kReplayMaxMap = std::size_t{1} << 20;
inline constexpr uint64_t kReplayMaxFrames = 0xFFFFFFFFu;
// Where a record is kept, its file name ends so.
inline constexpr std::string_view kReplayExtension = ".yardreplay";

// The file of a record. A name longer than the file holds is cut.
std::string ReplayFileBytes(const MatchRecord& record);

enum class ReplayError { kNone, kNotReplay, kNewerVersion, kDamaged };
// A sentence for each: what went wrong with the file, for the person who
// named it.
std::string_view ReplayErrorText(ReplayError e);

// Reads a replay file. Any bytes are taken without harm; on an error `out`
// is left as it was.
ReplayError ReadReplayFile(std::string_view bytes, MatchRecord& out);

// The key code of a key text as Console::inkey gives it (0 for the empty
// text), and the CRC-32 the file ends with.
uint16_t KeyCodeOfText(std::string_view keyText);
uint32_t Crc32(std::string_view bytes);

}  // namespace yard
