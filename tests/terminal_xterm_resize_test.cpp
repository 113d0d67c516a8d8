// The game in a real xterm on a virtual display, its window made smaller and
// back at the title: when the game ends, the shell's lines from before it
// are on the screen again. The screen's text (with the lines scrolled into
// its history above) is read with xterm's own print-immediate, which writes
// it to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/needs.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/window_session.h"

namespace yard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace yard::testing;

const fs::path kGame = fs::path(YARD_BINARY_DIR) / "game" / "yardgame";

class Xterm {
 public:
  Xterm(const fs::path& dir, const std::string& command) : dir_(dir) {
    const std::string script = (dir / "run.sh").string();
    std::ofstream(script) << command << "\n";
    pid_ = Spawn({"xterm", "-geometry", "140x45+0+0", "-xrm", "XTerm*printFileImmediate: " + (dir / "screen").string(),
                  "-xrm", "XTerm*VT100.translations: #override <Key>F12: print-immediate()", "-e", "sh", script},
                 (dir / "xterm.log").string());
    const std::string found = Output("timeout 10 xdotool search --sync --pid " + std::to_string(pid_) + " 2>/dev/null");
    window = found.substr(0, found.find('\n'));
  }
  ~Xterm() { Reap(pid_); }
  // The text on xterm's screen now.
  std::string screen() {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("screen", 0) == 0) fs::remove(e.path());
    if (std::system(("xdotool windowfocus --sync " + window + " key F12").c_str()) != 0) return "";
    for (auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;) {
      for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().filename().string().rfind("screen", 0) != 0) continue;
        std::this_thread::sleep_for(50ms);  // written whole by then
        std::stringstream text;
        text << std::ifstream(e.path()).rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }
  bool waitFor(const std::string& text, std::chrono::seconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string window;

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

TEST(TerminalXterm, ShellLinesStayAfterAResizeAtTheTitle) {
  YARD_NEED(HaveWindowTools() && Have("xterm"), "needs Xvfb, xdotool, imagemagick and xterm");
  YARD_NEED(fs::exists(kGame), "the game is not built");
  VirtualDisplay display;
  const std::string why = display.start();
  YARD_NEED(why.empty(), why);
  ScratchFolder scratch("yard-xterm");
  // The shell's screen full, its cursor at the foot: the rows a smaller
  // window cannot hold are those above the cursor.
  Xterm xterm(scratch.path(), "seq 1 60; echo line-one; echo line-two; DISPLAY= WAYLAND_DISPLAY= " + kGame.string() +
                                  "; echo after-game; sleep 600");
  ASSERT_FALSE(xterm.window.empty()) << "no xterm window";
  ASSERT_TRUE(xterm.waitFor("1 )   T h e   G a m e"));
  const std::string geometry = Output("xdotool getwindowgeometry " + xterm.window + " | sed -n 's/.*Geometry: //p'");
  const std::string size = geometry.substr(0, geometry.find('\n'));
  const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
  Xdotool("windowsize " + xterm.window + " 800 500");
  ASSERT_TRUE(xterm.waitFor("1 )   T h e   G a m e"));
  Xdotool("windowsize " + xterm.window + " " + w + " " + h);
  ASSERT_TRUE(xterm.waitFor("1 )   T h e   G a m e"));
  Xdotool("windowfocus --sync " + xterm.window + " type 3");
  ASSERT_TRUE(xterm.waitFor("after-game")) << xterm.screen();
  const std::string after = xterm.screen();
  for (const char* line : {"\n60\n", "line-one\nline-two\n", "calculating speed"})
    EXPECT_NE(after.find(line), std::string::npos) << "\"" << line << "\" is gone:\n" << after;
}

}  // namespace
}  // namespace yard
