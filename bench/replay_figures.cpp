// Figures of recorded matches: the record's size per minute of play, the
// length of a share link holding a 3-minute match, the time to jump to the
// end of a 3-minute match (computed from its start), and what recording
// costs a frame: the game's frame (key read, recorded, stepped) beside the
// same frame without the record (key read, stepped), interleaved in one run.
//
//   replay_figures [--slowed N]
//
// --slowed N makes every jump N jumps: a deliberately slowed copy, to see the
// jump's budget fail. Prints "name value" lines.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/replay_file.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "replay/replay_player.h"
#include "tests/support/replay_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kThreeMinutes = 3 * 60 * 40;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A key in every `every`-th frame from the wandering script: every = 1 is a
// key each frame, far busier than two people play.
yard::testing::KeyScript Sparse(uint32_t seed, int every) {
  return [keys = yard::testing::Wander(seed), every](uint64_t n) mutable -> uint16_t {
    uint16_t k = 0;
    do k = keys(n);
    while (k == 0);
    return n % static_cast<uint64_t>(every) == 0 ? k : 0;
  };
}

// As people play: a key held down (the keyboard repeating it every other
// frame) for a while, then a pause; one player's key or the other's.
yard::testing::KeyScript Held(uint32_t seed) {
  struct Hold {
    uint32_t state;
    uint16_t key = 0;
    int left = 0;
    int pause = 0;
  };
  return [h = Hold{seed}, keys = yard::testing::Wander(seed)](uint64_t n) mutable -> uint16_t {
    if (h.left == 0 && h.pause == 0) {
      do h.key = keys(n);
      while (h.key == 0);
      h.state = h.state * 1664525u + 1013904223u;
      h.left = 4 + static_cast<int>((h.state >> 8) % 13);
      h.pause = static_cast<int>((h.state >> 16) % 21);
    }
    if (h.left > 0) {
      if (n % 2) return 0;
      --h.left;
      return h.key;
    }
    --h.pause;
    return 0;
  };
}

std::string Record(const yard::testing::KeyScript& keys) {
  const yard::testing::SceneResult live =
      yard::testing::PlayScene(YARD_SOURCE_MAPS_DIR, {{"2\r", keys, kThreeMinutes, ""}});
  return live.records.at(0);
}

// The part after "#" of a match's link as the page makes it: "match=", then
// base64url of the 4-byte checksum and the record deflated.
std::size_t LinkLength(const std::string& record) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, record.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(record.data()));
  z.avail_in = static_cast<uInt>(record.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const std::size_t deflated = z.total_out;
  deflateEnd(&z);
  return std::string("match=").size() + ((deflated + 4) * 4 + 2) / 3;
}

}  // namespace

int main(int argc, char** argv) {
  int slowed = 1;
  if (argc == 3 && std::strcmp(argv[1], "--slowed") == 0) slowed = std::max(1, std::atoi(argv[2]));

  const struct Play {
    const char* name;
    yard::testing::KeyScript keys;
  } plays[] = {
      {"held_keys", Held(7)},
      {"random_key_every_4th_frame", Sparse(6, 4)},
      {"random_key_every_frame", Sparse(6, 1)},
  };
  yard::MatchRecord record;
  for (const Play& p : plays) {
    const std::string r = Record(p.keys);
    yard::MatchRecord m;
    if (yard::ReadReplayFile(r, m) != yard::ReplayError::kNone) return 1;
    const double minutes = static_cast<double>(m.frames) / (40 * 60);
    std::printf("replay_%s_minutes %.2f\n", p.name, minutes);
    std::printf("replay_%s_keys_per_second %.1f\n", p.name, static_cast<double>(m.keys.size()) / (minutes * 60));
    std::printf("replay_%s_bytes_per_minute %.0f\n", p.name, static_cast<double>(r.size()) / minutes);
    std::printf("replay_%s_link_chars %zu\n", p.name, LinkLength(r));
    if (m.frames > record.frames) record = m;  // the jump goes to the end of the longest
  }

  std::vector<double> jumps;
  for (int i = 0; i < 21; ++i) {
    const auto t0 = Clock::now();
    for (int k = 0; k < slowed; ++k) {
      yard::replay::ReplayPlayer player(record);
      player.seek(player.lastFrame());
    }
    jumps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::printf("replay_jump_to_end_ms %.2f (%.2f minutes)\n", Median(jumps),
              static_cast<double>(record.frames) / (40 * 60));

  // Recording's cost: blocks of frames with and without it, one after the
  // other on the same match, so the machine's load falls on both alike.
  yard::HeadlessFrontend fe;
  yard::Console con(fe, "yardgame");
  yard::game::Game g(con);
  g.mapsDir = YARD_SOURCE_MAPS_DIR;
  con.setMode();
  const auto start = [&] {
    fe.typeText("1\r");
    yard::game::MapMenu(g);
    yard::game::Setup(g);
  };
  start();
  yard::testing::KeyScript keys = yard::testing::Wander(3);
  std::vector<double> with, without;
  uint64_t n = 0;
  for (int block = 0; block < 40; ++block) {
    for (int half = 0; half < 2; ++half) {
      const bool recording = (block + half) % 2 == 1;  // each goes first in every other block
      const auto t0 = Clock::now();
      for (int i = 0; i < 100; ++i) {
        if (const uint16_t k = keys(++n); k != 0 && k != 27) fe.type(k);
        bool over;
        if (recording) {
          over = yard::game::MatchFrame(g);
        } else {
          const std::string key = con.inkey();
          over = yard::game::MatchStep(g, key);
        }
        if (over) start();
      }
      (recording ? with : without).push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 100);
    }
  }
  std::printf("replay_frame_ns_recording %.0f\n", Median(with));
  std::printf("replay_frame_ns_not_recording %.0f\n", Median(without));
  std::printf("replay_recording_ratio %.3f\n", Median(with) / Median(without));
  return 0;
}
