// End to end in a real terminal: a map painted and saved in yardedit shows the
// same glyphs in the same colours when yardgame loads it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/map_grid.h"
#include "platform/tables.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::yard::kMapColOffset;
using ::yard::kMapRowOffset;
using ::yard::MapScreenCol;
using ::yard::MapScreenRow;
using ::yard::testing::Have;
using ::yard::testing::ScratchFolder;
using ::yard::testing::Shell;

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// One terminal cell of a captured pane: its character and the SGR
// parameters that gave its foreground colour.
struct TermCell {
  char32_t ch;
  std::string fg;
  bool operator==(const TermCell&) const = default;
};
using Position = std::pair<int, int>;  // row, column; from 0

// Reads `tmux capture-pane -e` output into cells, keeping only the
// characters in `wanted`.
std::map<Position, TermCell> ParseCapture(const std::string& text, const std::u32string& wanted) {
  std::map<Position, TermCell> cells;
  std::string fg;
  int row = 0, col = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      if (j < text.size() && text[j] == 'm') {
        std::vector<std::string> params;
        std::stringstream ss(text.substr(i + 2, j - i - 2));
        std::string p;
        while (std::getline(ss, p, ';')) params.push_back(p);
        if (params.empty()) params.push_back("0");
        for (std::size_t k = 0; k < params.size(); ++k) {
          const std::string& q = params[k];
          if (q == "0" || q.empty() || q == "39") {
            fg.clear();
          } else if (q == "38" || q == "48") {
            const bool isFg = q == "38";
            std::string v = q;
            std::size_t extra = (k + 1 < params.size() && params[k + 1] == "2") ? 4 : 2;
            for (std::size_t e = 1; e <= extra && k + e < params.size(); ++e) v += ";" + params[k + e];
            k += extra;
            if (isFg) fg = v;
          } else {
            const int n = std::atoi(q.c_str());
            if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg = q;
          }
        }
      }
      i = j + 1;
      continue;
    }
    if (b == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    char32_t c;
    int len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else {
      c = b & 0x07;
      len = 4;
    }
    for (int k = 1; k < len && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (wanted.find(c) != std::u32string::npos) cells[{row, col}] = TermCell{c, fg};
    ++col;
  }
  return cells;
}

// A private tmux server for the test's sessions.
struct Tmux {
  std::string socket = "yardedit-e2e-" + std::to_string(getpid());
  ~Tmux() { Shell(base() + " kill-server >/dev/null 2>&1"); }
  std::string base() const { return "tmux -L " + Quote(socket) + " -f /dev/null"; }
  // Runs the program in a new 80 x 25 pane; once it ends the pane shows its
  // exit status.
  bool start(const std::string& session, const fs::path& dir, const fs::path& program, const std::string& env = "") {
    const std::string command = "env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + Quote(program.string()) +
                                "; echo status=$?; sleep 60";
    int status = 0;
    Shell(base() + " new-session -d -s " + session + " -x 80 -y 25 -c " + Quote(dir.string()) +
              " -e COLORTERM=truecolor " + Quote(command) + " 2>&1",
          &status);
    if (status == 0) Shell(base() + " set-option -t " + session + " status off >/dev/null 2>&1");
    return status == 0;
  }
  // The program's key buffer drops what does not fit, so the test waits for
  // the effect of one batch of keys before it sends the next.
  void keys(const std::string& session, const std::string& k) {
    Shell(base() + " send-keys -t " + session + " " + k + " >/dev/null 2>&1");
  }
  void text(const std::string& session, const std::string& t) { keys(session, "-l " + Quote(t)); }
  std::string capture(const std::string& session) {
    return Shell(base() + " capture-pane -p -e -t " + session + " 2>/dev/null");
  }
  std::string plain(const std::string& session) {
    return Shell(base() + " capture-pane -p -t " + session + " 2>/dev/null");
  }
  std::string format(const std::string& session, const std::string& f) {
    std::string s = Shell(base() + " display-message -p -t " + session + " " + Quote(f) + " 2>/dev/null");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Waits until the pane shows `text`; the programs' screens draw it two
  // columns a cell, the shell as it is. A slow machine gets plenty of time.
  bool waitFor(const std::string& session, const std::string& text, bool programScreen = true, bool shown = true) {
    std::string spaced;
    for (char c : text) (spaced += c) += programScreen ? " " : "";
    if (programScreen) spaced.pop_back();
    return waitUntil([&] { return (plain(session).find(spaced) != std::string::npos) == shown; });
  }
  bool waitGone(const std::string& session, const std::string& text) { return waitFor(session, text, true, false); }
  template <typename Pred>
  static bool waitUntil(Pred done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits for the editor's cursor (the cross) on map cell (x, y).
  bool waitCursor(const std::string& session, int x, int y) {
    return waitUntil([&] {
      return ParseCapture(capture(session), U"\u253C").count({MapScreenRow(y) - 1, 2 * (MapScreenCol(x) - 1)}) == 1;
    });
  }
};

TEST(EditorTmux, PaintedMapShowsTheSameInTheGame) {
  const fs::path bin = YARD_BINARY_DIR;
  const fs::path editor = bin / "editor" / "yardedit";
  const fs::path game = bin / "game" / "yardgame";
  YARD_NEED(Have("tmux"), "tmux is not installed");
  YARD_NEED(fs::exists(editor) && fs::exists(game), "yardedit or yardgame is not built");

  const ScratchFolder scratch("yardedit-e2e");
  const fs::path& dir = scratch.path();

  Tmux tmux;
  ASSERT_TRUE(tmux.start("ed", dir, editor));
  ASSERT_TRUE(tmux.waitFor("ed", "Boltyard Editor 2")) << tmux.plain("ed");

  // Colour 4, glyph 219 at (13, 6) and (14, 6); colour 2, glyph 178 at
  // (14, 7); the two player glyphs; then the cursor out of the way.
  // Each glyph number is typed at the "ASCII Num" prompt; the prompt going
  // away shows the number was taken, and the prompt coming up shows the
  // keys before it were read.
  auto glyph = [&](const std::string& keys, const std::string& number) {
    tmux.text("ed", keys);
    ASSERT_TRUE(tmux.waitFor("ed", "ASCII Num?")) << tmux.plain("ed");
    tmux.text("ed", number);
    tmux.keys("ed", "Enter");
    ASSERT_TRUE(tmux.waitGone("ed", "ASCII Num")) << tmux.plain("ed");
  };
  ASSERT_TRUE(tmux.waitCursor("ed", 13, 6)) << tmux.plain("ed");
  glyph("4I", "219");
  tmux.keys("ed", "Space Right Space");
  ASSERT_TRUE(tmux.waitCursor("ed", 14, 6)) << tmux.plain("ed");
  glyph("2I", "178");
  tmux.keys("ed", "Down Space");
  ASSERT_TRUE(tmux.waitCursor("ed", 14, 7)) << tmux.plain("ed");
  glyph("I", "1");
  tmux.keys("ed", "Left Left Left Left Left Space");
  ASSERT_TRUE(tmux.waitCursor("ed", 9, 7)) << tmux.plain("ed");
  glyph("I", "2");
  tmux.keys("ed", "Right Right Right Right Right Right Right Right Right Right Space Down Down Down");
  ASSERT_TRUE(tmux.waitCursor("ed", 19, 10)) << tmux.plain("ed");
  tmux.text("ed", "s");
  ASSERT_TRUE(tmux.waitFor("ed", "File name to save as?")) << tmux.plain("ed");
  tmux.text("ed", "e2emap");
  tmux.keys("ed", "Enter");
  // The prompt line is cleared once the file is written.
  ASSERT_TRUE(tmux.waitGone("ed", "File")) << tmux.plain("ed");
  const std::u32string painted = U"\u2588\u2593";
  const auto inEditor = ParseCapture(tmux.capture("ed"), painted);
  tmux.keys("ed", "Escape");
  ASSERT_TRUE(tmux.waitFor("ed", "status=0", false)) << tmux.plain("ed");

  std::ifstream saved(dir / "e2emap.dat", std::ios::binary);
  std::stringstream bytes;
  bytes << saved.rdbuf();
  EXPECT_NE(bytes.str().find(" 4- 219\r\n 4- 219\r\n"), std::string::npos);
  EXPECT_NE(bytes.str().find(" 2- 178\r\n"), std::string::npos);

  // Each painted cell, two terminal columns wide, in its palette colour.
  std::map<Position, TermCell> expected;
  struct Painted {
    int x, y, code, colour;
  };
  for (const Painted& p : {Painted{13, 6, 219, 4}, Painted{14, 6, 219, 4}, Painted{14, 7, 178, 2}}) {
    const yard::Rgb6 c = yard::kVgaPalette[p.colour];
    const std::string fg = "38;2;" + std::to_string(yard::Dac8(c.r)) + ";" + std::to_string(yard::Dac8(c.g)) + ";" +
                           std::to_string(yard::Dac8(c.b));
    const int row = MapScreenRow(p.y) - 1;
    const int col = 2 * (MapScreenCol(p.x) - 1);
    expected[{row, col}] = expected[{row, col + 1}] = TermCell{yard::kCp437Unicode[p.code], fg};
  }
  EXPECT_EQ(inEditor, expected);

  ASSERT_TRUE(tmux.start("game", dir, game));
  ASSERT_TRUE(tmux.waitFor("game", "1) The Game")) << tmux.plain("game");
  tmux.text("game", "1");
  ASSERT_TRUE(tmux.waitFor("game", "Choice?")) << tmux.plain("game");
  tmux.text("game", "5");
  tmux.keys("game", "Enter");
  ASSERT_TRUE(tmux.waitFor("game", "Map to load(no extensions)?")) << tmux.plain("game");
  tmux.text("game", "e2emap");
  tmux.keys("game", "Enter");
  ASSERT_TRUE(tmux.waitFor("game", "Boltyard V 2")) << tmux.plain("game");
  // The set-up draws the map cell by cell; wait for the whole of it.
  std::map<Position, TermCell> inGame;
  tmux.waitUntil([&] { return (inGame = ParseCapture(tmux.capture("game"), painted)) == expected; });
  EXPECT_EQ(inGame, expected) << tmux.plain("game");
}

// The terminal's SGR mouse report of a button at map cell (x, y) of the
// 40 x 25 screen, which stands at the top left of an 80 x 25 pane, two
// columns a cell.
std::string MouseAt(int code, int x, int y, bool release = false) {
  const int row = MapScreenRow(y), col = MapScreenCol(x);
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(2 * col - 1) + ";" + std::to_string(row) +
         (release ? "m" : "M");
}
std::string MouseAtScreen(int code, int row, int col, bool release = false) {
  return MouseAt(code, col - kMapColOffset, row - kMapRowOffset, release);
}

TEST(EditorTmux, MapDrawnWithTheMouse) {
  const fs::path editor = fs::path(YARD_BINARY_DIR) / "editor" / "yardedit";
  YARD_NEED(Have("tmux"), "tmux is not installed");
  YARD_NEED(fs::exists(editor), "yardedit is not built");
  const ScratchFolder scratch("yardedit-mouse");
  const fs::path& dir = scratch.path();

  Tmux tmux;
  ASSERT_TRUE(tmux.start("ed", dir, editor));
  ASSERT_TRUE(tmux.waitFor("ed", "Boltyard Editor 2")) << tmux.plain("ed");
  // The editor asked for button presses, drags and releases in the SGR form.
  EXPECT_EQ(tmux.format("ed", "#{mouse_button_flag}#{mouse_sgr_flag}"), "11");

  // Walls along the top row by one drag in paint mode.
  tmux.text("ed", "7I");
  tmux.text("ed", "178");
  tmux.keys("ed", "Enter");
  tmux.text("ed", "h");
  tmux.text("ed", MouseAt(0, 1, 1) + MouseAt(32, 9, 1) + MouseAt(32, 27, 1) + MouseAt(0, 27, 1, true));
  // Glyph 177 and colour 9 from the chart, which a click below closes.
  tmux.text("ed", MouseAtScreen(0, 18, 8) + MouseAtScreen(0, 18, 8, true));
  ASSERT_TRUE(tmux.waitFor("ed", "15")) << tmux.plain("ed");
  tmux.text("ed", MouseAtScreen(0, 2 + 11, 8 + 1) + MouseAtScreen(0, 2 + 9, 31) + MouseAtScreen(0, 22, 8));
  // A column of them, then the wall picked up again with the right button
  // and put in the corner.
  tmux.text("ed", MouseAt(0, 5, 6) + MouseAt(32, 5, 9) + MouseAt(0, 5, 9, true));
  tmux.text("ed", MouseAt(2, 20, 1) + MouseAt(2, 20, 1, true) + MouseAt(0, 1, 12) + MouseAt(0, 1, 12, true));
  tmux.text("ed", "s");
  ASSERT_TRUE(tmux.waitFor("ed", "File name to save as?")) << tmux.plain("ed");
  tmux.text("ed", "mouse");
  tmux.keys("ed", "Enter");
  for (int i = 0; i < 300 && tmux.plain("ed").find("F i l e") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  tmux.keys("ed", "Escape");
  ASSERT_TRUE(tmux.waitFor("ed", "status=0", false)) << tmux.plain("ed");
  // Mouse reporting went with the program.
  EXPECT_EQ(tmux.format("ed", "#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000");

  std::ifstream saved(dir / "mouse.dat", std::ios::binary);
  std::stringstream bytes;
  bytes << saved.rdbuf();
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(bytes, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 324u);
  auto cell = [&](int x, int y) { return lines[(y - 1) * 27 + (x - 1)]; };
  for (int x = 1; x <= 27; ++x) EXPECT_EQ(cell(x, 1), " 7- 178\r") << x;
  for (int y = 6; y <= 9; ++y) EXPECT_EQ(cell(5, y), " 9- 177\r") << y;
  EXPECT_EQ(cell(1, 12), " 7- 178\r");
  EXPECT_EQ(cell(13, 6), " 7- 178\r");  // "h" placed at once
  int used = 0;
  for (const std::string& l : lines) used += l != "0-0\r";
  EXPECT_EQ(used, 27 + 4 + 1 + 1);
}

// Names typed in a UTF-8 terminal: a decomposed accent is joined to its
// letter, and a character code page 437 lacks is refused with the beep where
// it is typed, so the name saved is the one on the screen.
TEST(EditorTmux, NamesTypedInAUtf8Locale) {
  const fs::path editor = fs::path(YARD_BINARY_DIR) / "editor" / "yardedit";
  YARD_NEED(Have("tmux"), "tmux is not installed");
  YARD_NEED(fs::exists(editor), "yardedit is not built");
  const ScratchFolder scratch("yardedit-utf8");
  const fs::path& dir = scratch.path();

  Tmux tmux;
  ASSERT_TRUE(tmux.start("ed", dir, editor, "LANG=C.UTF-8 LC_ALL=C.UTF-8"));
  Shell(tmux.base() + " set-option -g bell-action any >/dev/null 2>&1");
  ASSERT_TRUE(tmux.waitFor("ed", "Boltyard Editor 2")) << tmux.plain("ed");
  const auto bell = [&] { return tmux.format("ed", "#{window_bell_flag}") == "1"; };
  ASSERT_FALSE(bell());
  tmux.text("ed", "s");
  ASSERT_TRUE(tmux.waitFor("ed", "File name to save as?")) << tmux.plain("ed");
  tmux.text("ed", "cafe\u0301");
  ASSERT_TRUE(Tmux::waitUntil([&] {
    return tmux.plain("ed").find("s a v e   a s ?   c a f \u00e9") != std::string::npos;
  })) << tmux.plain("ed");
  EXPECT_FALSE(bell()) << "the accent joined its letter, yet the editor beeped";
  tmux.text("ed", "\u65e5\u672c");
  EXPECT_TRUE(Tmux::waitUntil(bell)) << "a character with no code went without the beep";
  tmux.keys("ed", "Enter");
  ASSERT_TRUE(tmux.waitGone("ed", "File")) << tmux.plain("ed");
  tmux.keys("ed", "Escape");
  ASSERT_TRUE(tmux.waitFor("ed", "status=0", false)) << tmux.plain("ed");

  std::vector<std::string> saved;
  for (const auto& entry : fs::directory_iterator(dir)) saved.push_back(entry.path().filename().string());
  EXPECT_EQ(saved, std::vector<std::string>{"caf\u00e9.dat"});
}

}  // namespace
