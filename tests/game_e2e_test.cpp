// The real yardgame in a real terminal: an 80 x 25 tmux pane, driven with
// send-keys and read with capture-pane. Skipped when tmux or the program is
// not there.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/tmux_pane.h"

namespace {

using ::yard::testing::Pane;
using ::yard::testing::ShellCommand;

namespace fs = std::filesystem;

const std::string kGame = YARD_BINARY_DIR "/game/yardgame";

struct Tmux : ::testing::Test {
  std::optional<Pane> pane;

  void SetUp() override {
    YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
    YARD_NEED(fs::exists(kGame), "yardgame was not built (no terminal front end)");
    pane.emplace(ShellCommand{"bash --norc --noprofile"});
    ASSERT_TRUE(pane->started());
    // The shell works in a folder of its own and types short names only, so
    // no line wraps however deep the checkout lies.
    fs::create_symlink(kGame, pane->dir() / "yardgame");
    pane->line("PS1='$ ' && clear");
  }
  // Starts the game; after it the shell prints its exit status and
  // "tty-same" when the terminal settings are as before.
  void startGame() {
    pane->line(
        "stty -g > before; ./yardgame; echo \"status=$?\"; stty -g > after; "
        "echo \"tty-$(cmp -s before after && echo same)\"");
  }
};

// A row of cells as the terminal shows it: two columns a cell, the second a
// copy of the glyph for the block glyphs that join to the right; the left
// half block fills the first column only.
std::string Doubled(const std::string& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t n = (static_cast<unsigned char>(cells[i]) & 0x80) ? 3 : 1;
    const std::string glyph = cells.substr(i, n);
    if (glyph == "\u258C") {
      out += "\u2588 ";
    } else {
      out += glyph + (n == 3 ? glyph : " ");
    }
    i += n;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Repeat(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Line(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int r = 1; r < row && start != std::string::npos; ++r) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  std::string line = screen.substr(start, screen.find('\n', start) - start);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST_F(Tmux, TitleMenuThenExit) {
  startGame();
  ASSERT_TRUE(pane->waitFor("calculating speed"));
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  const std::string expected[] = {
      Doubled(" B O L T Y A R D   V 2"),
      Doubled("   " + Repeat(15, "\u2584") + "\u2588"),
      Doubled("  " + Repeat(17, "\u2588") + "\u258C"),
      Doubled(" " + Repeat(5, "\u2593") + Repeat(2, "\u2584") + "\u2580"),
      Doubled("\u2584" + Repeat(4, "\u2593")),
      Doubled(Repeat(4, "\u2593")),
      "",
      "",
      "",
      Doubled("1) The Game"),
      Doubled("2) Instructions"),
      Doubled("3) Exit"),
  };
  std::string title = pane->screen();
  for (int r = 0; r < 12; ++r) EXPECT_EQ(Line(title, r + 1), expected[r]) << "row " << r + 1 << "\n" << title;
  // Up means nothing here. The menu reads its keys in order, so once "2"
  // has opened the instructions Up was read, and it had not left the menu.
  pane->keys("Up");
  pane->text("2");
  ASSERT_TRUE(pane->waitFor("C O N T R O L S")) << pane->screen();
  for (int page = 0; page < 3; ++page) pane->text(" ");
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e")) << pane->screen();
  EXPECT_EQ(Line(pane->screen(), 10), expected[9]);
  pane->text("3");
  ASSERT_TRUE(pane->waitFor("status=0"));
  EXPECT_TRUE(pane->waitFor("tty-same")) << pane->screen();
}

TEST_F(Tmux, TermInTheTitleMenuRestoresTheTerminal) {
  startGame();
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  const pid_t pid = pane->programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(pane->waitFor("tty-same")) << pane->screen();
}

// The window's libraries are the window module's: a game in a terminal maps
// none of them (they would double what it keeps in memory).
TEST_F(Tmux, AGameInTheTerminalMapsNoWindowLibrary) {
  startGame();
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  const pid_t pid = pane->programPid();
  ASSERT_GT(pid, 0);
  const std::string maps = ::yard::testing::ReadBytes("/proc/" + std::to_string(pid) + "/maps");
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << "the game's own maps were not read";
  for (const char* library : {"libSDL2", "libX11", "/window.so"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
  }
  pane->text("3");
  EXPECT_TRUE(pane->waitFor("status=0"));
}

TEST_F(Tmux, MapOneIsShownFramed) {
  startGame();
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  pane->text("1");
  ASSERT_TRUE(pane->waitFor("C h o i c e ?"));
  pane->line("1");
  ASSERT_TRUE(pane->waitFor("P 1   H e a l t h"));
  EXPECT_NE(pane->screen().find("B o l t y a r d   V   2"), std::string::npos);
  pane->keys("Escape");
  EXPECT_TRUE(pane->waitFor("status=0"));
}

// Player 1 shoots Player 2 five times across the arena's middle row; both
// crates in the way go first.
TEST_F(Tmux, FiveHitsThenAgainNoReturnsToTheTitle) {
  startGame();
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  pane->text("1");
  ASSERT_TRUE(pane->waitFor("C h o i c e ?"));
  pane->line("1");
  ASSERT_TRUE(pane->waitFor("P 1   H e a l t h"));
  // Each shot takes a crate off the middle row (screen row 10) or a heart
  // off Player 2 (row 20; Player 1 keeps all five): wait for that before
  // the next one, so a shot that was never read is noticed.
  auto count = [](const std::string& line, const std::string& glyph) {
    int n = 0;
    for (std::size_t at = line.find(glyph); at != std::string::npos; at = line.find(glyph, at + glyph.size())) ++n;
    return n;
  };
  auto left = [&](const std::string& s) { return count(Line(s, 10), "\u2592") + count(Line(s, 20), "\u2665"); };
  for (int shot = 0; shot < 7 && pane->screen().find("A g a i n   y / N") == std::string::npos; ++shot) {
    const int before = left(pane->screen());
    pane->text("l");
    ASSERT_TRUE(pane->waitUntil([&] { return left(pane->screen()) < before; })) << "shot " << shot + 1 << "\n"
                                                                                << pane->screen();
  }
  ASSERT_TRUE(pane->waitFor("A g a i n   y / N")) << pane->screen();
  pane->line("n");
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  pane->text("3");
  EXPECT_TRUE(pane->waitFor("tty-same"));
}

// A display that is named but not there: the game plays in the terminal,
// and nothing but its own picture reaches the player (no library's
// complaint on standard error).
TEST_F(Tmux, MissingDisplayFallsBackToTheTerminalQuietly) {
  // In the sanitized build the D-Bus library that SDL loads keeps an
  // allocation to the end, which the leak checker would report here.
  pane->line("LSAN_OPTIONS=detect_leaks=0 DISPLAY=:65000 ./yardgame 2>stderr; echo \"status=$?\"");
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e")) << pane->screen();
  pane->text("3");
  ASSERT_TRUE(pane->waitFor("status=0")) << pane->screen();
  EXPECT_EQ(::yard::testing::ReadBytes(pane->dir() / "stderr"), "");
}

TEST_F(Tmux, EscInAMatchReturnsToTheShell) {
  startGame();
  ASSERT_TRUE(pane->waitFor("1 )   T h e   G a m e"));
  pane->text("1");
  ASSERT_TRUE(pane->waitFor("C h o i c e ?"));
  pane->line("2");
  ASSERT_TRUE(pane->waitFor("P 1   H e a l t h"));
  pane->keys("Escape");
  ASSERT_TRUE(pane->waitFor("status=0"));
  EXPECT_TRUE(pane->waitFor("tty-same"));
}

}  // namespace
