// The real yardgame in a real terminal: an 80 x 25 tmux pane, driven with
// send-keys and read with capture-pane. Skipped when tmux or the program is
// not there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include "tests/support/files.h"
#include "tests/support/needs.h"

namespace {

using ::yard::testing::Shell;

namespace fs = std::filesystem;

const std::string kGame = YARD_BINARY_DIR "/game/yardgame";

struct Tmux : ::testing::Test {
  std::string socket;
  std::string session = "yardgame";
  fs::path dir;

  void SetUp() override {
    YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
    YARD_NEED(fs::exists(kGame), "yardgame was not built (no terminal front end)");
    socket = "yardgame-e2e-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The shell works in a folder of its own and types short names only, so
    // no line wraps however deep the checkout lies.
    std::string tmpl = (fs::temp_directory_path() / "yardgame-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::create_symlink(kGame, dir / "yardgame");
    tmux("new-session -d -s " + session + " -x 80 -y 25 -c '" + dir.string() + "' 'env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY bash --norc --noprofile'");
    tmux("set-option -t " + session + " status off");
    send("PS1='$ ' && clear", true);
  }
  void TearDown() override {
    if (!socket.empty()) tmux("kill-server");
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  std::string tmux(const std::string& args) { return Shell("tmux -L " + socket + " " + args + " 2>/dev/null"); }
  void send(const std::string& keys, bool enter = false) {
    tmux("send-keys -t " + session + " -l '" + keys + "'");
    if (enter) tmux("send-keys -t " + session + " Enter");
  }
  void key(const std::string& name) { tmux("send-keys -t " + session + " " + name); }
  std::string screen() { return tmux("capture-pane -p -t " + session); }
  // Polls for up to twenty seconds: a slow machine takes longer, not fails.
  template <typename Pred>
  bool waitUntil(Pred done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool waitFor(const std::string& text) {
    return waitUntil([&] { return screen().find(text) != std::string::npos; });
  }
  // Starts the game; after it the shell prints its exit status and
  // "tty-same" when the terminal settings are as before.
  void startGame() {
    send("stty -g > before; ./yardgame; echo \"status=$?\"; stty -g > after; "
         "echo \"tty-$(cmp -s before after && echo same)\"",
         true);
  }
  std::string gamePid() {
    const std::string shell = tmux("display-message -p -t " + session + " '#{pane_pid}'");
    return Shell("pgrep -P " + std::to_string(std::atoi(shell.c_str())));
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
  ASSERT_TRUE(waitFor("calculating speed"));
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e"));
  const std::string expected[] = {
      Doubled(" B O L T Y A R D   V 2"),
      Doubled("   " + Repeat(15, "\u2584") + "\u2588"),
      Doubled("  " + Repeat(17, "\u2588") + "\u258C"),
      Doubled(" " + Repeat(5, "\u2593") + Repeat(2, "\u2584") + "\u2580"),
      Doubled("\u2584" + Repeat(4, "\u2593")),
      Doubled(Repeat(4, "\u2593")),
      "", "", "",
      Doubled("1) The Game"),
      Doubled("2) Instructions"),
      Doubled("3) Exit"),
  };
  std::string title = screen();
  for (int r = 0; r < 12; ++r) EXPECT_EQ(Line(title, r + 1), expected[r]) << "row " << r + 1 << "\n" << title;
  // Up means nothing here. The menu reads its keys in order, so once "2"
  // has opened the instructions Up was read, and it had not left the menu.
  key("Up");
  send("2");
  ASSERT_TRUE(waitFor("C O N T R O L S")) << screen();
  for (int page = 0; page < 3; ++page) send(" ");
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e")) << screen();
  EXPECT_EQ(Line(screen(), 10), expected[9]);
  send("3");
  ASSERT_TRUE(waitFor("status=0"));
  EXPECT_TRUE(waitFor("tty-same")) << screen();
}

TEST_F(Tmux, TermInTheTitleMenuRestoresTheTerminal) {
  startGame();
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e"));
  const std::string pid = gamePid();
  ASSERT_FALSE(pid.empty());
  Shell("kill -TERM " + pid);
  EXPECT_TRUE(waitFor("tty-same")) << screen();
}

TEST_F(Tmux, MapOneIsShownFramed) {
  startGame();
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e"));
  send("1");
  ASSERT_TRUE(waitFor("C h o i c e ?"));
  send("1", true);
  ASSERT_TRUE(waitFor("P 1   H e a l t h"));
  EXPECT_NE(screen().find("B o l t y a r d   V   2"), std::string::npos);
  key("Escape");
  EXPECT_TRUE(waitFor("status=0"));
}

// Player 1 shoots Player 2 five times across the arena's middle row; both
// crates in the way go first.
TEST_F(Tmux, FiveHitsThenAgainNoReturnsToTheTitle) {
  startGame();
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e"));
  send("1");
  ASSERT_TRUE(waitFor("C h o i c e ?"));
  send("1", true);
  ASSERT_TRUE(waitFor("P 1   H e a l t h"));
  // Each shot takes a crate off the middle row (screen row 10) or a heart
  // off Player 2 (row 20; Player 1 keeps all five): wait for that before
  // the next one, so a shot that was never read is noticed.
  auto count = [](const std::string& line, const std::string& glyph) {
    int n = 0;
    for (std::size_t at = line.find(glyph); at != std::string::npos; at = line.find(glyph, at + glyph.size())) ++n;
    return n;
  };
  auto left = [&](const std::string& s) { return count(Line(s, 10), "\u2592") + count(Line(s, 20), "\u2665"); };
  for (int shot = 0; shot < 7 && screen().find("A g a i n   y / N") == std::string::npos; ++shot) {
    const int before = left(screen());
    send("l");
    ASSERT_TRUE(waitUntil([&] { return left(screen()) < before; })) << "shot " << shot + 1 << "\n" << screen();
  }
  ASSERT_TRUE(waitFor("A g a i n   y / N")) << screen();
  send("n", true);
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e"));
  send("3");
  EXPECT_TRUE(waitFor("tty-same"));
}

// A display that is named but not there: the game plays in the terminal,
// and nothing but its own picture reaches the player (no library's
// complaint on standard error).
TEST_F(Tmux, MissingDisplayFallsBackToTheTerminalQuietly) {
  // In the sanitized build the D-Bus library that SDL loads keeps an
  // allocation to the end, which the leak checker would report here.
  send("LSAN_OPTIONS=detect_leaks=0 DISPLAY=:65000 ./yardgame 2>stderr; echo \"status=$?\"", true);
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e")) << screen();
  send("3");
  ASSERT_TRUE(waitFor("status=0")) << screen();
  EXPECT_EQ(::yard::testing::ReadBytes(dir / "stderr"), "");
}

TEST_F(Tmux, EscInAMatchReturnsToTheShell) {
  startGame();
  ASSERT_TRUE(waitFor("1 )   T h e   G a m e"));
  send("1");
  ASSERT_TRUE(waitFor("C h o i c e ?"));
  send("2", true);
  ASSERT_TRUE(waitFor("P 1   H e a l t h"));
  key("Escape");
  ASSERT_TRUE(waitFor("status=0"));
  EXPECT_TRUE(waitFor("tty-same"));
}

}  // namespace
