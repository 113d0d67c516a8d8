// Arbitrary bytes as a replay file: the reader refuses them or reads a record
// that writes back as the very same bytes, and a record it takes plays back
// (set-up, a stretch of frames, a jump back) without harm.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/replay_file.h"
#include "replay/replay_player.h"

namespace {

void Check(const std::string& bytes) {
  yard::MatchRecord record;
  if (yard::ReadReplayFile(bytes, record) != yard::ReplayError::kNone) return;
  if (yard::ReplayFileBytes(record) != bytes) {
    std::fprintf(stderr, "replay_reader_fuzz: a record read back differs from its file\n");
    std::abort();
  }
  yard::replay::ReplayPlayer player(record);
  // A record may claim billions of frames: a stretch of them is enough.
  for (int i = 0; i < 600 && player.step(); ++i) {
  }
  const uint64_t reached = player.frame();
  player.seek(reached / 2);
  if (player.frame() != (reached / 2 < player.lastFrame() ? reached / 2 : player.lastFrame())) {
    std::fprintf(stderr, "replay_reader_fuzz: a jump back missed its frame\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  // Also with the checksum made right, so that the fuzzer reaches the
  // reader's checks of every field instead of stopping at the checksum.
  if (bytes.size() >= 4) {
    bytes.resize(bytes.size() - 4);
    const uint32_t crc = yard::Crc32(bytes);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((crc >> (8 * i)) & 0xFF);
    Check(bytes);
  }
  return 0;
}
