// The replay program in a real terminal (an 80 x 25 tmux pane): the golden
// replays show there, frame for frame, what the game showed live; and a match
// played in the terminal is kept and watched again.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/replay_file.h"
#include "replay/replay_player.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux_pane.h"

namespace yard {
namespace {

namespace fs = std::filesystem;
using testing::Pane;
using testing::Quote;

const std::string kReplay = YARD_BINARY_DIR "/replay/yardreplay";
const std::string kGame = YARD_BINARY_DIR "/game/yardgame";

std::vector<std::string> CodePoints(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Rows 1 to 23 (the match's picture, above the replay's own two rows) as the
// pane shows them, one glyph a cell: the first of each cell's two columns.
std::vector<std::string> PaneCells(const std::string& screen) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (rows.size() < 23 && start <= screen.size()) {
    const std::size_t end = std::min(screen.find('\n', start), screen.size());
    const std::vector<std::string> points = CodePoints(screen.substr(start, end - start));
    std::string row;
    for (std::size_t col = 0; col < 40; ++col) row += 2 * col < points.size() ? points[2 * col] : " ";
    rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

std::vector<std::string> ImageCells(const ScreenImage& image) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 23; ++r) {
    std::string row;
    for (int c = 1; c <= image.width; ++c) {
      const std::string g = testing::GlyphUtf8(image.at(r, c).glyph);
      row += g == "\u258C" ? "\u2588" : g;  // the left half block fills its cell's first column
    }
    rows.push_back(row);
  }
  return rows;
}

struct ReplayTerminal : ::testing::Test {
  void SetUp() override {
    YARD_NEED(testing::Have("tmux"), "tmux is not installed");
    YARD_NEED(fs::exists(kReplay), "yardreplay was not built (no terminal front end)");
  }
  // Waits until the pane shows `expected` above the status rows.
  static bool Shows(Pane& pane, const ScreenImage& expected, std::string& last) {
    const std::vector<std::string> want = ImageCells(expected);
    return pane.waitUntil([&] {
      last = pane.screen();
      return PaneCells(last) == want;
    });
  }
};

// Each golden replay at its end, then 5 seconds and one frame back from it,
// as the headless playback (and so the live match) showed those frames.
TEST_F(ReplayTerminal, GoldenReplaysShowTheirFrames) {
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(YARD_SOURCE_DIR) / "tests/golden/replays")) {
    if (e.path().extension() != kReplayExtension) continue;
    SCOPED_TRACE(e.path().filename().string());
    MatchRecord record;
    ASSERT_EQ(ReadReplayFile(testing::ReadBytes(e.path()), record), ReplayError::kNone);
    replay::ReplayPlayer expected(record);
    Pane pane(kReplay, "{} " + Quote(e.path().string()));
    ASSERT_TRUE(pane.started());
    std::string last;
    pane.keys("End");
    expected.seek(expected.lastFrame());
    ASSERT_TRUE(Shows(pane, expected.image(), last)) << last;
    EXPECT_NE(last.find("e n d"), std::string::npos) << last;
    pane.keys("Left");
    expected.seek(expected.lastFrame() > 5 * 40 ? expected.lastFrame() - 5 * 40 : 0);
    ASSERT_TRUE(Shows(pane, expected.image(), last)) << last;
    pane.keys(",");
    expected.seek(expected.frame() > 0 ? expected.frame() - 1 : 0);
    ASSERT_TRUE(Shows(pane, expected.image(), last)) << last;
    pane.text("5");
    expected.seek(expected.lastFrame() * 5 / 10);
    ASSERT_TRUE(Shows(pane, expected.image(), last)) << last;
    pane.keys("Escape");
    EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
  }
}

// A match played in the terminal and left by Esc is kept in the data folder;
// yardreplay, given no name, plays it, and its last frame is the picture the
// game showed when Esc was pressed.
TEST_F(ReplayTerminal, AMatchPlayedHereIsKeptAndWatchedAgain) {
  YARD_NEED(fs::exists(kGame), "yardgame was not built (no terminal front end)");
  testing::TempFolder data;
  const std::string env = "env XDG_DATA_HOME=" + Quote(data.path().string()) + " {}";
  std::string played;
  {
    Pane game(kGame, env);
    ASSERT_TRUE(game.started());
    ASSERT_TRUE(game.waitFor(testing::Spaced("3) Exit"))) << game.screen();
    game.text("1");
    ASSERT_TRUE(game.waitFor(testing::Spaced("Choice"))) << game.screen();
    game.text("1");
    game.keys("Enter");
    ASSERT_TRUE(game.waitFor(testing::Spaced("P1 Health"))) << game.screen();
    game.keys("Up");
    game.text("w");
    // Wait out the bullet: then the picture stands still until Esc.
    std::string before;
    ASSERT_TRUE(game.waitUntil([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::string now = game.screen();
      const bool still = now == before;
      before = now;
      return still;
    }));
    played = before;
    game.keys("Escape");
    ASSERT_TRUE(game.waitFor("status=0")) << game.screen();
  }
  const fs::path kept = data.path() / "boltyard/matches";
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kept)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), kReplayExtension);

  Pane replay(kReplay, env);
  ASSERT_TRUE(replay.started());
  replay.keys("End");
  ASSERT_TRUE(replay.waitUntil([&] { return PaneCells(replay.screen()) == PaneCells(played); }))
      << replay.screen() << "\nplayed:\n"
      << played;
}

}  // namespace
}  // namespace yard
