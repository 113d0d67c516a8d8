// Recorded matches: the replay file and its reader, the records the game
// hands over, and playing them back picture for picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/replay_file.h"
#include "replay/playback.h"
#include "replay/replay_player.h"
#include "tests/support/files.h"
#include "tests/support/replay_scenes.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

namespace fs = std::filesystem;
using testing::PictureHash;
using testing::SceneMatch;
using testing::Wander;

MatchRecord SmallRecord() {
  MatchRecord r;
  r.mapName = "map2";
  r.mapBytes = "0-0\r\n4- 178\r\n";
  r.parseColour = 6.5f;
  r.parseCode = 177;
  r.dash = 3;
  r.bulletDash = 2;
  r.keys = {{1, 'p'}, {2, ExtendedKey(scan::kUp)}, {300, 't'}, {301, 27}};
  r.frames = 301;
  return r;
}

TEST(ReplayFile, ReadsBackWhatItWrote) {
  const MatchRecord r = SmallRecord();
  MatchRecord back;
  ASSERT_EQ(ReadReplayFile(ReplayFileBytes(r), back), ReplayError::kNone);
  EXPECT_EQ(back, r);
}

// What a damaged or foreign file reads as; the record it was to fill stays
// as it was.
TEST(ReplayFile, RefusesWhatIsNotAWholeRecord) {
  const std::string good = ReplayFileBytes(SmallRecord());
  // Bytes of a record with its checksum made right again: only the reader's
  // own checks can refuse them.
  const auto resealed = [](std::string body) {
    std::string out = body.substr(0, body.size() - 4);
    const uint32_t crc = Crc32(out);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return out;
  };
  std::string flipped = good;
  flipped[12] ^= 0x40;
  std::string newer = good;
  newer[4] = 2;
  std::string badDash = good;
  badDash[4 + 1 + 1 + 4 + 4 + 4] = 21;  // after the mark, version, name "map2", two floats
  std::string zeroGap = good;
  zeroGap[zeroGap.size() - 4 - 4] = 0;  // the last key's gap (301 after 300: 1)
  MatchRecord tooManyKeys = SmallRecord();
  tooManyKeys.frames = 2;  // keys in frames the match never ran
  MatchRecord escBefore = SmallRecord();
  escBefore.keys[1].key = 27;  // Esc ends the program: no frame follows it
  const struct Case {
    const char* name;
    std::string bytes;
    ReplayError error;
  } cases[] = {
      {"nothing", "", ReplayError::kNotReplay},
      {"a map file", "0-0\r\n0-0\r\n", ReplayError::kNotReplay},
      {"the mark alone", "BYRP", ReplayError::kDamaged},
      {"a newer version", newer, ReplayError::kNewerVersion},
      {"cut short", good.substr(0, good.size() - 1), ReplayError::kDamaged},
      {"cut in the middle", good.substr(0, 20), ReplayError::kDamaged},
      {"a byte changed", flipped, ReplayError::kDamaged},
      {"a byte more", good + "x", ReplayError::kDamaged},
      {"a dash beyond 20", resealed(badDash), ReplayError::kDamaged},
      {"two keys in one frame", resealed(zeroGap), ReplayError::kDamaged},
      {"keys after the last frame", ReplayFileBytes(tooManyKeys), ReplayError::kDamaged},
      {"Esc before the last frame", ReplayFileBytes(escBefore), ReplayError::kDamaged},
  };
  for (const Case& c : cases) {
    MatchRecord out = SmallRecord();
    out.mapName = "kept";
    EXPECT_EQ(ReadReplayFile(c.bytes, out), c.error) << c.name;
    EXPECT_EQ(out.mapName, "kept") << c.name;
  }
}

// --- live matches and their playback ----------------------------------------

std::string MapsDir() { return std::string(YARD_SOURCE_DIR) + "/maps"; }

// A corridor: Player 1 shoots up into a Breakable, then along the row over a
// Fake and Water at Player 2 until the match ends; Player 2 shoots back once.
// Written into `dir` beside copies of the built-in maps, so that a scene
// plays all of them by their bare names from there; returns its name.
std::string CorridorMap(const testing::TempFolder& dir, bool dashless = false) {
  for (const fs::directory_entry& e : fs::directory_iterator(MapsDir()))
    fs::copy_file(e.path(), dir.path() / e.path().filename(), fs::copy_options::skip_existing);
  MapGrid grid;
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) grid.at(x, y) = y == 1 || y == kMapHeight ? "7- 219" : "0-0";
  grid.at(3, 6) = "14- 1";
  grid.at(20, 6) = "10- 2";
  grid.at(3, 3) = "6- 177";
  grid.at(8, 6) = "4- 178";
  grid.at(12, 6) = "1- 176";
  // Cells without a dash show as the cell read before them did, in the map
  // before when they come first.
  if (dashless) grid.at(1, 1) = grid.at(2, 1) = "x";
  const std::string name = dashless ? "dashless" : "corridor";
  testing::WriteBytes(dir.path() / (name + ".dat"), MapFileBytes(grid));
  return name;
}

testing::KeyScript CorridorKeys() {
  return [](uint64_t n) -> uint16_t {
    if (n == 1) return 'p';
    if (n == 3) return 'a';
    if (n >= 10 && n % 20 == 10) return '\'';
    return 0;
  };
}

// What a scene's matches show between them, read off the pictures.
enum Shown : unsigned { kHit = 1, kBroke = 2, kOverWater = 4, kOverFake = 8, kEnded = 16 };

struct Scene {
  const char* name;
  std::vector<SceneMatch> matches;
  unsigned shows;
};

std::vector<Scene> Scenes(const std::string& corridor) {
  return {
      {"map1", {{"1\r", Wander(1), 1200, ""}}, kHit | kBroke | kOverWater | kOverFake},
      {"map2", {{"2\r", Wander(6), 1200, ""}}, kBroke | kOverWater | kOverFake},
      {"map3", {{"3\r", Wander(3), 1200, ""}}, kHit | kBroke | kOverWater | kOverFake},
      {"map4", {{"4\r", Wander(4), 1200, ""}}, kHit | kBroke | kOverWater | kOverFake | kEnded},
      {"corridor_again",
       {{"5\r" + corridor + "\r", CorridorKeys(), 1000, "y\r"}, {"2\r", Wander(5), 400, ""}},
       kHit | kBroke | kOverWater | kOverFake | kEnded},
  };
}

std::vector<uint64_t> PlayedBack(const MatchRecord& record, unsigned* shown = nullptr) {
  replay::ReplayPlayer player(record);
  EXPECT_TRUE(player.ok()) << player.error();
  const ScreenImage first = player.image();
  const auto tiles = [](const ScreenImage& image, uint8_t glyph) {
    int n = 0;
    for (int y = 1; y <= kMapHeight; ++y)
      for (int x = 1; x <= kMapWidth; ++x) n += image.at(MapScreenRow(y), MapScreenCol(x)).glyph == glyph;
    return n;
  };
  std::vector<uint64_t> pictures{PictureHash(player.image())};
  unsigned seen = 0;
  while (player.step()) {
    const ScreenImage& now = player.image();
    pictures.push_back(PictureHash(now));
    for (int y = 1; y <= kMapHeight; ++y)
      for (int x = 1; x <= kMapWidth; ++x) {
        const int row = MapScreenRow(y), col = MapScreenCol(x);
        if (now.at(row, col).glyph != 248) continue;
        if (first.at(row, col).glyph == 176) seen |= kOverWater;
        if (first.at(row, col).glyph == 178) seen |= kOverFake;
      }
    // A light shade among the hearts: a point of health lost.
    for (int col : {6, 26})
      for (int i = 0; i < 9; i += 2) if (now.at(20, col + i).glyph == 176) seen |= kHit;
  }
  if (tiles(player.image(), 177) < tiles(first, 177)) seen |= kBroke;
  if (player.lastFrame() == record.frames) seen |= kEnded;
  if (shown) *shown |= seen;
  return pictures;
}

// Each match of every scene, played back from the record the front end was
// handed, shows after every frame what the live match showed.
TEST(Replay, EveryFrameAsTheLiveMatchShowedIt) {
  testing::TempFolder dir;
  for (const Scene& scene : Scenes(CorridorMap(dir))) {
    const testing::SceneResult live = testing::PlayScene(dir.path().string(), scene.matches);
    ASSERT_EQ(live.records.size(), scene.matches.size()) << scene.name;
    unsigned shown = 0;
    for (std::size_t i = 0; i < live.records.size(); ++i) {
      MatchRecord record;
      ASSERT_EQ(ReadReplayFile(live.records[i], record), ReplayError::kNone) << scene.name;
      EXPECT_EQ(PlayedBack(record, &shown), live.matches[i].pictures) << scene.name << " match " << i + 1;
    }
    EXPECT_EQ(shown, scene.shows) << scene.name;
  }
}

// What one match leaves for the next (the colour and code read last, the dash
// positions) is in the record: a match on a map that starts with cells
// without a dash plays back as it was played after another map.
TEST(Replay, AMatchAfterAnotherPlaysBackAsPlayed) {
  testing::TempFolder dir;
  const std::string corridor = CorridorMap(dir), dashless = CorridorMap(dir, true);
  const testing::SceneResult live = testing::PlayScene(
      dir.path().string(), {{"5\r" + corridor + "\r", CorridorKeys(), 1000, "y\r"}, {"5\r" + dashless + "\r", Wander(9), 200, ""}});
  ASSERT_EQ(live.records.size(), 2u);
  MatchRecord second;
  ASSERT_EQ(ReadReplayFile(live.records[1], second), ReplayError::kNone);
  EXPECT_EQ(PlayedBack(second), live.matches[1].pictures);
}

// Any frame, reached from ahead or behind, is the picture of stepping to it.
TEST(Replay, AJumpShowsTheFrameSteppingShows) {
  const testing::SceneResult live = testing::PlayScene(MapsDir(), {{"3\r", Wander(7), 900, ""}});
  MatchRecord record;
  ASSERT_EQ(ReadReplayFile(live.records.at(0), record), ReplayError::kNone);
  const std::vector<uint64_t>& pictures = live.matches.at(0).pictures;
  replay::ReplayPlayer player(record);
  for (uint64_t to : {600u, 5u, 0u, 899u, 300u, 301u, 5000u}) {
    player.seek(to);
    const uint64_t expect = std::min<uint64_t>(to, player.lastFrame());
    EXPECT_EQ(player.frame(), expect);
    EXPECT_EQ(PictureHash(player.image()), pictures.at(expect)) << "frame " << to;
  }
  EXPECT_EQ(player.lastFrame(), 900u);  // the Esc of frame 901 is not played
}

// The replay's keys and its beat, with time passed in: which frame shows
// after each step of a session, and whether it plays on.
TEST(Replay, KeysAndTimeMoveThroughTheMatch) {
  const testing::SceneResult live = testing::PlayScene(MapsDir(), {{"3\r", Wander(7), 900, ""}});
  MatchRecord record;
  ASSERT_EQ(ReadReplayFile(live.records.at(0), record), ReplayError::kNone);
  using replay::Action;
  struct Step {
    double at;       // seconds
    Action action;   // kNone: only the time passes
    uint16_t key;
    uint64_t frame;  // shown afterwards
    bool playing;
  };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"1x plays 40 frames a second", {{1.0, Action::kNone, 0, 40, true}, {2.5, Action::kNone, 0, 100, true}}},
      {"a late wake-up catches up", {{0.01, Action::kNone, 0, 0, true}, {10.0, Action::kNone, 0, 400, true}}},
      {"paused, time passes and nothing moves",
       {{1.0, Action::kPause, ' ', 40, false}, {5.0, Action::kNone, 0, 40, false}, {5.0, Action::kPause, ' ', 40, true},
        {6.0, Action::kNone, 0, 80, true}}},
      {"8x and 1/4x",
       {{0.0, Action::kFaster, '+', 0, true}, {0.0, Action::kFaster, '+', 0, true}, {0.0, Action::kFaster, '+', 0, true},
        {1.0, Action::kNone, 0, 320, true}, {1.0, Action::kFaster, '+', 320, true}, {2.0, Action::kNone, 0, 640, true},
        {2.0, Action::kSlower, '-', 640, true}, {2.0, Action::kSlower, '-', 640, true},
        {2.0, Action::kSlower, '-', 640, true}, {2.0, Action::kSlower, '-', 640, true},
        {2.0, Action::kSlower, '-', 640, true}, {2.0, Action::kSlower, '-', 640, true}, {6.0, Action::kNone, 0, 680, true}}},
      {"frames on and back pause",
       {{0.5, Action::kFrameOn, '.', 21, false}, {0.5, Action::kFrameBack, ',', 20, false},
        {0.5, Action::kFrameBack, ',', 19, false}}},
      {"jumps stop at both ends",
       {{0.0, Action::kSecondsBack, 0, 0, true}, {0.0, Action::kLongOn, 0, 900, false},
        {0.0, Action::kSecondsBack, 0, 700, true}, {0.0, Action::kSecondsOn, 0, 900, false},
        {0.0, Action::kLongBack, 0, 0, true}}},
      {"the end, then play again from the start",
       {{0.0, Action::kToEnd, 0, 900, false}, {0.0, Action::kPause, ' ', 0, true}, {1.0, Action::kNone, 0, 40, true}}},
      {"tenths", {{0.0, Action::kToTenth, '5', 450, true}, {0.0, Action::kToTenth, '0', 0, true},
                  {0.0, Action::kToTenth, '9', 810, true}, {0.0, Action::kRestart, 'r', 0, true}}},
  };
  for (const Case& c : cases) {
    replay::ReplayPlayer player(record);
    replay::Playback playback(player, 0.0);
    int n = 0;
    for (const Step& s : c.steps) {
      // As the program does: the frames due first, then the key.
      playback.catchUp(s.at);
      if (s.action != Action::kNone) playback.apply(s.action, s.key, s.at);
      ++n;
      EXPECT_EQ(player.frame(), s.frame) << c.name << ", step " << n;
      EXPECT_EQ(playback.playing(), s.playing) << c.name << ", step " << n;
    }
  }
}

// --- golden replays -----------------------------------------------------------

fs::path GoldenDir() { return fs::path(YARD_SOURCE_DIR) / "tests/golden/replays"; }

std::string HashLines(const std::vector<uint64_t>& pictures) {
  std::ostringstream out;
  for (uint64_t h : pictures) out << std::hex << h << "\n";
  return out.str();
}

// The glyphs of the match's rows (1 to 21) halfway and at the end, for the
// browser's playback of the same record to be held against: "frame N", then
// a row of hex codes each.
std::string Checkpoints(const MatchRecord& record) {
  replay::ReplayPlayer player(record);
  std::ostringstream out;
  for (uint64_t frame : {player.lastFrame() * 5 / 10, player.lastFrame()}) {
    player.seek(frame);
    out << "frame " << std::dec << frame << "\n";
    for (int row = 1; row <= 21; ++row) {
      for (int col = 1; col <= 40; ++col) {
        static const char kHex[] = "0123456789abcdef";
        const uint8_t g = player.image().at(row, col).glyph;
        out << kHex[g >> 4] << kHex[g & 15];
      }
      out << "\n";
    }
  }
  return out.str();
}

// The kept records of each scene, with the pictures the live match showed:
// played back they must show them still, whatever changes in the game.
// YARD_UPDATE_GOLDEN=1 records them again.
TEST(Replay, GoldenRecordsShowTheirLivePictures) {
  if (const char* update = std::getenv("YARD_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    testing::TempFolder dir;
    fs::create_directories(GoldenDir());
    for (const Scene& scene : Scenes(CorridorMap(dir))) {
      const testing::SceneResult live = testing::PlayScene(dir.path().string(), scene.matches);
      for (std::size_t i = 0; i < live.records.size(); ++i) {
        const std::string base = std::string(scene.name) + "_" + std::to_string(i + 1);
        testing::WriteBytes(GoldenDir() / (base + ".yardreplay"), live.records[i]);
        testing::WriteBytes(GoldenDir() / (base + ".pictures"), HashLines(live.matches[i].pictures));
        MatchRecord record;
        ASSERT_EQ(ReadReplayFile(live.records[i], record), ReplayError::kNone);
        testing::WriteBytes(GoldenDir() / (base + ".checkpoints"), Checkpoints(record));
      }
    }
  }
  int goldens = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(GoldenDir())) {
    if (e.path().extension() != ".yardreplay") continue;
    ++goldens;
    MatchRecord record;
    ASSERT_EQ(ReadReplayFile(testing::ReadBytes(e.path()), record), ReplayError::kNone) << e.path();
    fs::path pictures = e.path();
    pictures.replace_extension(".pictures");
    EXPECT_EQ(HashLines(PlayedBack(record)), testing::ReadBytes(pictures)) << e.path().filename();
    fs::path checkpoints = e.path();
    checkpoints.replace_extension(".checkpoints");
    EXPECT_EQ(Checkpoints(record), testing::ReadBytes(checkpoints)) << e.path().filename();
  }
  EXPECT_GT(goldens, 0) << "no golden replays in " << GoldenDir();
}

}  // namespace
}  // namespace yard
