// The programs in terminals that show pixels, on a virtual display: xterm
// as a VT340 (sixel; also with sixteen colour registers, and with a small
// largest image), mlterm (sixel, painting what an image leaves unset) and
// kitty (its graphics protocol; it draws with OpenGL, which Mesa gives it in
// software). Screenshots are compared with the
// window's picture of the same screens at the same scale, what the program
// writes is recorded to see that a bullet's flight sends no whole picture,
// and at the end the terminal shows its own text screen again with no
// picture left on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "editor/editor.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/terminal/pixel_output.h"
#include "tests/support/headless_match.h"
#include "tests/support/editor_session.h"
#include "tests/support/needs.h"
#include "tests/support/pixel_terminal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/window_session.h"

namespace yard {
namespace {

using namespace std::chrono_literals;
using namespace yard::testing;

const std::string kGame = std::string(YARD_BINARY_DIR) + "/game/yardgame";
const std::string kEditor = std::string(YARD_BINARY_DIR) + "/editor/yardedit";

constexpr int kCols = 80, kRows = 25;

struct Terminal {
  const char* name;
  std::vector<std::string> command;  // the program's command line follows
  int border;                        // pixels around the cells
  // Sixel colours are whole percents: each 8-bit channel comes back within 2.
  int tolerance;
  const char* images;  // how the program's images begin
  // What the program is told of the terminal's sixel limits, to know the
  // picture it then draws: its colour registers and largest image.
  int registers = 256;
  int maxW = 0, maxH = 0;
  bool wholeCells = false;  // each image covers whole cells
};

const Terminal kTerminals[] = {
    {"xterm",
     {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fn",
      "6x13", "-b", "2", "-geometry", "80x25", "-title", "yard-term", "-e"},
     2,
     2,
     "\x1bP"},
    {"kitty",
     {"kitty", "--config", "NONE", "-o", "window_padding_width=0", "-o", "remember_window_size=no", "-o",
      "initial_window_width=80c", "-o", "initial_window_height=25c", "--title", "yard-term"},
     0,
     0,
     "\x1b_G"},
    // Sixteen registers hold the picture's colours when its edges are not
    // blended.
    {"xterm_16_registers",
     {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 16", "-fn",
      "6x13", "-b", "2", "-geometry", "80x25", "-title", "yard-term", "-e"},
     2,
     2,
     "\x1bP",
     16},
    // An image larger than xterm shows would be dropped whole.
    {"xterm_small_largest_image",
     {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256", "-xrm",
      "XTerm*maxGraphicSize: 440x300", "-fn", "6x13", "-b", "2", "-geometry", "80x25", "-title", "yard-term", "-e"},
     2,
     2,
     "\x1bP",
     256,
     440,
     300},
    // mlterm paints what an image leaves unset: the program sends whole
    // cells there, without blended edges.
    {"mlterm", {"mlterm", "-O", "none", "-g", "80x25", "--title", "yard-term", "-e"}, 2, 2, "\x1bP", 1024, 0, 0, true},
};

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

ScreenImage GameScreen(const char* keys) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  g.mapsDir = YARD_SOURCE_DIR "/maps";
  fe.typeText(keys);
  try {
    game::Run(g);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
  }
  return con.screen().image();
}

// The match on map 1 after these keys, once every bullet has landed.
ScreenImage MatchAfter(const std::vector<uint16_t>& keys) {
  HeadlessMatch match;
  for (uint16_t k : keys) match.fe.type(k);
  match.play(200);
  return match.image();
}

// script(1) outlives the terminal it was started in, and the program in
// its own terminal with it: every process whose command line names `text`
// (a path of this test's scratch folder) is ended, so no run leaves them
// behind.
void KillNaming(const std::string& text) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at: its command line then reads
    // as nothing.
    std::string cmdline;
    const int fd = open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) cmdline.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    if (cmdline.find(text) == std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid != getpid()) kill(pid, SIGKILL);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PixelTerminals : public ::testing::TestWithParam<Terminal> {
 protected:
  void SetUp() override {
    YARD_NEED(HaveWindowTools() && Have(GetParam().command[0]) && Have("script"),
              "needs " << GetParam().name << ", Xvfb, xdotool, imagemagick and script (bsdutils)");
    YARD_NEED(access(kGame.c_str(), X_OK) == 0 && access(kEditor.c_str(), X_OK) == 0, "the programs are not built");
    const std::string why = display_.start();
    YARD_NEED(why.empty(), why);
    scratch_ = std::make_unique<ScratchFolder>("yard-xterm");
    log_ = (scratch_->path() / "written").string();
    status_ = (scratch_->path() / "status").string();
  }
  void TearDown() override {
    Reap(terminal_);
    if (!log_.empty()) KillNaming(log_);
  }

  // The program in the terminal, without a display of its own to open a
  // window on; its exit status goes to a file, and the terminal stays open
  // after it so the screen can be looked at. With `record`, everything it
  // writes is recorded (by script(1), which sits between the program and
  // the terminal). Otherwise it runs as a job of a shell with job control,
  // as at a prompt, so a stop stops it (a stop sent to a process group
  // without a shell to come back to is discarded); once the file Go() names
  // exists the shell brings it back to the foreground.
  //
  // A terminal still setting itself up on a busy machine (kitty compiles its
  // shaders in software) can answer later than the program waits, which then
  // shows cells, as it must: the terminal is asked once before the program
  // starts, and should the program still have drawn no image, it runs again.
  std::string Start(const std::string& program, bool record) {
    const std::string warmUp =
        "import os, select, termios, tty\n"
        "old = termios.tcgetattr(0)\n"
        "tty.setraw(0)\n"
        "os.write(1, b'\\033[c')\n"
        "got = b''\n"
        "while not got.endswith(b'c') and select.select([0], [], [], 10)[0]:\n"
        "    got += os.read(0, 64)\n"
        "termios.tcsetattr(0, termios.TCSADRAIN, old)\n";
    const std::string command = "env -u DISPLAY " + Quote(program);
    const std::string run = "cd " + Quote(YARD_SOURCE_DIR "/maps") + "; python3 -c " + Quote(warmUp) + "; " +
                            (record ? "script -q -f -e -c " + Quote(command) + " " + Quote(log_)
                                    : command + "; until [ -e " + Quote(Go()) + " ]; do sleep 0.05; done; fg") +
                            "; echo $? > " + Quote(status_) + "; sleep 60";
    std::vector<std::string> argv = GetParam().command;
    if (record) {
      argv.insert(argv.end(), {"sh", "-c", run});
    } else {
      argv.insert(argv.end(), {"bash", "--norc", "--noprofile", "-i", "-c", run});
    }
    // Mesa draws in software on a display without a GPU.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::string window;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::filesystem::remove(log_);
      terminal_ = Spawn(argv, "/dev/null");
      window = FindWindow("yard-term");
      // The first picture on the 40 x 25 screen, whole.
      auto firstPicture = [&] {
        const std::string written = ReadAll(log_);
        const std::size_t enter = written.find("\x1b[?1049h");
        const std::size_t end = enter == std::string::npos ? enter : written.find("\x1b[?2026l", enter);
        return end == std::string::npos ? std::string() : written.substr(enter, end - enter);
      };
      std::string first;
      for (auto end = std::chrono::steady_clock::now() + 20s;
           record && (first = firstPicture()).empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(50ms);
      // A terminal slow to start on a busy machine may show no window in
      // time either.
      if (!window.empty() && (!record || first.find(GetParam().images) != std::string::npos)) break;
      Reap(terminal_);
      KillNaming(log_);
      window.clear();
    }
    EXPECT_FALSE(window.empty()) << "no window, or the program drew no image, in three runs";
    // The cells' size from the window's: the terminal's font decides it. A
    // window just made may not have its size yet.
    std::string geometry;
    auto value = [&](const std::string& key) {
      const std::size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      geometry = Output("xdotool getwindowgeometry --shell " + window);
      cellW_ = (value("WIDTH") - 2 * GetParam().border) / kCols;
      cellH_ = (value("HEIGHT") - 2 * GetParam().border) / kRows;
      if (cellW_ > 0 && cellH_ > 0) break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(cellW_, 0) << geometry;
    return window;
  }

  std::string Go() const { return (scratch_->path() / "go").string(); }

  // An xdotool command that moves the pointer to the middle of a terminal
  // cell over screen cell (row, col).
  PixelChoice Choice() const {
    return PixelChoice{PixelProtocol::kSixel, cellW_, cellH_, GetParam().registers, GetParam().maxW, GetParam().maxH,
                       GetParam().wholeCells};
  }

  std::string PointAt(const std::string& window, int row, int col) const {
    PixelOutput place(Choice());
    place.resize(kCols, kRows, cellW_, cellH_);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        int sr = 0, sc = 0;
        if (place.cellAt(r, c, sr, sc) && sr == row && sc == col)
          return "mousemove --window " + window + " " + std::to_string(GetParam().border + (2 * c - 1) * cellW_ / 2) +
                 " " + std::to_string(GetParam().border + (2 * r - 1) * cellH_ / 2);
      }
    ADD_FAILURE() << "no terminal cell over screen cell " << row << "," << col;
    return "mousemove 0 0";
  }

  // Pixels of the cells that are further than the terminal's tolerance from
  // `want`; `first` names the first.
  long Differences(const Shot& shot, const std::vector<uint32_t>& want, std::string& first) {
    long bad = 0;
    const int border = GetParam().border, t = GetParam().tolerance;
    if (shot.width < kCols * cellW_ + 2 * border || shot.height < kRows * cellH_ + 2 * border) {
      first = "a screenshot of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
      return -1;
    }
    for (int y = 0; y < kRows * cellH_; ++y)
      for (int x = 0; x < kCols * cellW_; ++x) {
        const uint8_t* got = shot.at(border + x, border + y);
        const uint32_t exp = want[static_cast<std::size_t>(y) * kCols * cellW_ + x];
        const int e[3] = {static_cast<int>(exp >> 16 & 0xFF), static_cast<int>(exp >> 8 & 0xFF),
                          static_cast<int>(exp & 0xFF)};
        if (std::abs(got[0] - e[0]) > t || std::abs(got[1] - e[1]) > t || std::abs(got[2] - e[2]) > t) {
          if (bad++ == 0)
            first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got[0]) + " " +
                    std::to_string(got[1]) + " " + std::to_string(got[2]) + ", expected " + std::to_string(e[0]) + " " +
                    std::to_string(e[1]) + " " + std::to_string(e[2]);
        }
      }
    return bad;
  }

  // Waits until xterm shows the window's picture of `image`.
  void ExpectScreen(const std::string& window, const ScreenImage& image, const std::string& what) {
    PixelOutput place(Choice());
    place.resize(kCols, kRows, cellW_, cellH_);
    const std::vector<uint32_t> want = ScaledPicture(
        image, kCols, kRows, cellW_, cellH_, GetParam().registers < 64 || GetParam().wholeCells, place.picture());
    const std::string path = (scratch_->path() / "shot.ppm").string();
    Shot shot;
    std::string first;
    long bad = -1;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (Screenshot(window, path, shot) && (bad = Differences(shot, want, first)) == 0) return;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << what << ": " << bad << " pixels differ; " << first;
  }

  // Waits until the terminal shows its own screen again, in grey levels
  // only (its text): no image is left on it.
  void ExpectTextScreen(const std::string& window, const std::string& what) {
    const std::string path = (scratch_->path() / "text.ppm").string();
    Shot shot;
    long coloured = -1;
    for (auto end = std::chrono::steady_clock::now() + 10s; coloured != 0 && std::chrono::steady_clock::now() < end;) {
      if (!Screenshot(window, path, shot)) continue;
      coloured = 0;
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
          const uint8_t* p = shot.at(x, y);
          coloured += !(p[0] == p[1] && p[1] == p[2]);
        }
      if (coloured != 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(0, coloured) << what << ": pixels of the picture left on the terminal's text screen";
  }

  // Waits for the program to end with `status`; then the terminal shows
  // its own screen.
  void ExpectTextScreenAfterExit(const std::string& window, const std::string& status) {
    for (auto end = std::chrono::steady_clock::now() + 10s;
         ReadAll(status_).empty() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(status + "\n", ReadAll(status_));
    ExpectTextScreen(window, "after the end");
  }

  VirtualDisplay display_;
  std::unique_ptr<ScratchFolder> scratch_;
  std::string log_, status_;
  pid_t terminal_ = -1;
  int cellW_ = 0, cellH_ = 0;
};

// The process named `name` among those `root` started, and theirs.
pid_t Descendant(pid_t root, const std::string& name) {
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    std::istringstream children(Output("pgrep -P " + std::to_string(p)));
    for (pid_t child; children >> child;) {
      if (Output("ps -o comm= -p " + std::to_string(child)) == name + "\n") return child;
      todo.push_back(child);
    }
  }
  return 0;
}

// The pictures the program wrote from `from` on, one a synchronized update.
std::vector<std::string> Pictures(const std::string& written, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t at = written.find("\x1b[?2026h", from); at != std::string::npos;) {
    const std::size_t end = written.find("\x1b[?2026l", at);
    if (end == std::string::npos) break;
    out.push_back(written.substr(at, end - at));
    at = written.find("\x1b[?2026h", end);
  }
  return out;
}

TEST_P(PixelTerminals, GameShowsTheWindowsPictureAndSendsOnlyChanges) {
  const std::string window = Start(kGame, true);
  ASSERT_FALSE(window.empty()) << "no terminal window";
  std::system("xdotool mousemove 100 100");
  ExpectScreen(window, GameScreen(""), "title");

  Xdotool("type 11");
  Xdotool("key Return");
  const std::vector<uint16_t> none;
  ExpectScreen(window, MatchAfter(none), "first frame of the match");

  // Player 1 two rows up, then a shot to the left across the open floor.
  const std::size_t before = ReadAll(log_).size();
  Xdotool("key Up Up l");
  ExpectScreen(window, MatchAfter({ExtendedKey(scan::kUp), ExtendedKey(scan::kUp), 'l'}), "after the bullet landed");
  const std::vector<std::string> flight = Pictures(ReadAll(log_), before);
  EXPECT_GE(flight.size(), 2u) << "the moves and the bullet's steps, in a few pictures";
  for (const std::string& picture : flight) {
    EXPECT_EQ(std::string::npos, picture.find("\x1b[2J")) << "a whole picture during the flight";
    EXPECT_LT(picture.size(), 4000u);
  }

  Xdotool("key Escape");
  ExpectTextScreenAfterExit(window, "0");
}

TEST_P(PixelTerminals, EditorShowsTheWindowsPictureAndStopsAndSignalsPutTheTerminalBack) {
  const std::string window = Start(kEditor, false);
  ASSERT_FALSE(window.empty()) << "no terminal window";
  std::system("xdotool mousemove 100 100");
  editor::Session start;
  ASSERT_TRUE(start.run());
  ExpectScreen(window, start.img(), "editor start-up screen");

  editor::Session moved;
  moved.key(ExtendedKey(scan::kRight));
  ASSERT_TRUE(moved.run());
  Xdotool("key Right");
  ExpectScreen(window, moved.img(), "cursor one cell to the right");

  // Stopped (Ctrl+Z), the terminal shows its own screen; continued, the
  // whole picture again.
  const pid_t editor = Descendant(terminal_, "yardedit");
  ASSERT_GT(editor, 0);
  ASSERT_EQ(0, kill(editor, SIGTSTP));
  auto state = [&] {
    const std::string stat = ReadAll("/proc/" + std::to_string(editor) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
  };
  for (auto end = std::chrono::steady_clock::now() + 10s; state() != 'T' && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ('T', state()) << "the editor stopped";
  ExpectTextScreen(window, "stopped");
  std::ofstream(Go()).put('\n');
  ExpectScreen(window, moved.img(), "continued");

  // A click on the status line opens the chart: the terminal reports the
  // click in its cells, which the pixels map back to the screen's.
  editor::Session chart;
  chart.key(ExtendedKey(scan::kRight));
  chart.fe.click(18, 10);
  ASSERT_TRUE(chart.run());
  ASSERT_TRUE(chart.st.chartOpen);
  Xdotool(PointAt(window, 18, 10) + " click 1");
  ExpectScreen(window, chart.img(), "the chart over the map");

  // A click below it closes it: nothing of it stays (mlterm would keep
  // glyphs of it where an image left pixels unset).
  editor::Session closed;
  closed.key(ExtendedKey(scan::kRight));
  closed.fe.click(18, 10);
  closed.fe.click(23, 5);
  ASSERT_TRUE(closed.run());
  ASSERT_FALSE(closed.st.chartOpen);
  Xdotool(PointAt(window, 23, 5) + " click 1");
  ExpectScreen(window, closed.img(), "the chart closed");

  ASSERT_EQ(0, kill(editor, SIGTERM));
  ExpectTextScreenAfterExit(window, std::to_string(128 + SIGTERM));
}

// Terminals that print what they do not understand, as text or as a glyph
// (rxvt-unicode and zutty print strings they do not know, zutty a CAN too):
// after the probe has run and ended, the window shows what it shows when
// the same lines are printed without it.
struct PlainTerminal {
  const char* name;
  std::vector<std::string> command;  // the shell's command line follows
};

const PlainTerminal kPlainTerminals[] = {
    {"rxvt_unicode", {"urxvt", "-geometry", "80x25", "-title", "yard-trace", "-e"}},
    {"zutty", {"zutty", "-geometry", "80x25", "-title", "yard-trace", "-e"}},
    {"xterm", {"xterm", "-geometry", "80x25", "-title", "yard-trace", "-e"}},
    {"mlterm", {"mlterm", "-O", "none", "-g", "80x25", "--title", "yard-trace", "-e"}},
};

void PrintTo(const PlainTerminal& t, std::ostream* os) { *os << t.name; }

class QuestionTraces : public ::testing::TestWithParam<PlainTerminal> {
 protected:
  void SetUp() override {
    YARD_NEED(HaveWindowTools() && Have(GetParam().command[0]),
              "needs " << GetParam().name << ", Xvfb, xdotool and imagemagick");
    YARD_NEED(access(kProbe.c_str(), X_OK) == 0, "the probe is not built");
    const std::string why = display_.start();
    YARD_NEED(why.empty(), why);
    scratch_ = std::make_unique<ScratchFolder>("yard-trace");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }
  void TearDown() override { Reap(terminal_); }

  // The terminal running `script`; its window once it shows something
  // other than its background, and holds still.
  std::string Run(const std::string& script) {
    std::vector<std::string> argv = GetParam().command;
    argv.insert(argv.end(), {"sh", "-c", "cd " + Quote(scratch_->path().string()) + "; " + script + "; sleep 60"});
    terminal_ = Spawn(argv, "/dev/null");
    const std::string window = FindWindow("yard-trace");
    EXPECT_FALSE(window.empty()) << "no window";
    if (!window.empty()) Xdotool("mousemove --window " + window + " 20 20");
    return window;
  }
  bool Top(const std::string& window, Shot& shot) {
    return Screenshot(window, (scratch_->path() / "shot.ppm").string(), shot);
  }

  const std::string kProbe = std::string(YARD_BINARY_DIR) + "/tests/tools/terminal_probe";
  VirtualDisplay display_;
  std::unique_ptr<ScratchFolder> scratch_;
  pid_t terminal_ = -1;
};

// The rows of text above the last line printed: the cursor, which may
// blink, stays below them.
long RowsDiffer(const Shot& a, const Shot& b, int rows) {
  if (a.width != b.width || a.height != b.height) return -1;
  const int height = b.height * rows / 25;
  long differ = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < a.width; ++x) differ += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
  return differ;
}

TEST_P(QuestionTraces, StartupQuestionsAndTheEndLeaveNoText) {
  const std::string lines = "printf 'before\\nprobe on the start-up screen\\nafter\\n'";
  std::string window = Run(lines);
  ASSERT_FALSE(window.empty());
  // The reference: what the lines look like, once the window holds still.
  Shot want, shot;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(300ms);
    if (Top(window, shot) && Top(window, want) && RowsDiffer(shot, want, 3) == 0 &&
        RowsDiffer(shot, Shot{shot.width, shot.height, std::vector<uint8_t>(shot.rgb.size(), shot.rgb[0])}, 3) > 0)
      break;
  }
  Reap(terminal_);
  // The same lines with the probe between the first and the last: it
  // prints its line on the start-up screen, shows the 40 x 25 screen (in
  // colour), and ends on "q".
  window = Run("printf 'before\\n'; env -u DISPLAY " + Quote(kProbe) + "; printf 'after\\n'");
  ASSERT_FALSE(window.empty());
  auto yellow = [](const Shot& s) {
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (s.at(x, y)[0] > 200 && s.at(x, y)[1] > 200 && s.at(x, y)[2] < 120) return true;
    return false;
  };
  bool drawn = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; !drawn && std::chrono::steady_clock::now() < end;) {
    drawn = Top(window, shot) && yellow(shot);
    if (!drawn) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(drawn) << "the probe's screen never showed";
  Xdotool("key q");
  long differ = -1;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (Top(window, shot) && (differ = RowsDiffer(shot, want, 3)) == 0) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(0, differ) << "pixels of the three lines that differ from the same lines printed alone";
}

// Konsole says it shows sixel images and kitty's, then draws either out of
// place over colours of their own: once it has named itself, the game
// draws its picture in cells there.
TEST(Konsole, GetsCells) {
  YARD_NEED(HaveWindowTools() && Have("konsole") && Have("script"), "needs konsole, Xvfb, xdotool and script");
  YARD_NEED(access(kGame.c_str(), X_OK) == 0, "the game is not built");
  VirtualDisplay display;
  const std::string why = display.start();
  YARD_NEED(why.empty(), why);
  ScratchFolder scratch("yard-konsole");
  const std::string log = (scratch.path() / "written").string();
  const std::string run = "cd " + Quote(YARD_SOURCE_DIR "/maps") + "; script -q -f -c " +
                          Quote("env -u DISPLAY " + Quote(kGame)) + " " + Quote(log) + "; sleep 60";
  // Its own settings in the scratch folder, none of the user's.
  setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
  pid_t terminal =
      Spawn({"konsole", "--separate", "--hide-menubar", "--hide-tabbar", "-e", "sh", "-c", run}, "/dev/null");
  std::string written;
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    written = ReadAll(log);
    const std::size_t enter = written.find("\x1b[?1049h");
    if (enter != std::string::npos && written.find("\x1b[?2026l", enter) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  unsetenv("XDG_CONFIG_HOME");
  Reap(terminal);
  KillNaming(log);
  const std::size_t enter = written.find("\x1b[?1049h");
  ASSERT_NE(std::string::npos, enter) << "the title menu never came";
  EXPECT_NE(std::string::npos, written.find("\x1b[>0q")) << "the terminal was asked its name";
  EXPECT_EQ(std::string::npos, written.find("\x1bP", enter)) << "a sixel image";
  EXPECT_EQ(std::string::npos, written.find("\x1b_G", enter)) << "a kitty image";
  EXPECT_NE(std::string::npos, written.find("\u2588", enter)) << "the title's block glyphs in cells";
}

INSTANTIATE_TEST_SUITE_P(Terminals, QuestionTraces, ::testing::ValuesIn(kPlainTerminals),
                         [](const ::testing::TestParamInfo<PlainTerminal>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Terminals, PixelTerminals, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<Terminal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace yard
