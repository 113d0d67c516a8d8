// The game in a window on a virtual display, played with two of SDL's
// virtual game controllers: the menus, a whole match on map 1 to the fifth
// hit, a pad unplugged while it holds a direction and plugged back in, and
// the picture's note when a pad comes. Each step's picture is compared with
// the headless game's after the same keys.
#include <gtest/gtest.h>

#include "tests/support/needs.h"

#ifdef YARD_WINDOW_TOOLS

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/match_keys.h"
#include "platform/pads/pad_keys.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/window_session.h"

namespace yard {
namespace {

using namespace std::chrono_literals;
using namespace yard::testing;

const std::string kTool = std::string(YARD_WINDOW_TOOLS) + "/window_pads";
const std::string kClose = std::string(YARD_WINDOW_TOOLS) + "/window_close";
const std::string kMaps = YARD_SOURCE_DIR "/maps";

// The headless game after these keys, each typed two seconds after the one
// before (time enough for every bullet to land), once it rests.
ScreenImage After(const std::vector<uint16_t>& keys) {
  HeadlessFrontend::Options options;
  options.timeLimit = 2.0 * static_cast<double>(keys.size()) + 4;
  HeadlessFrontend fe(options);
  for (std::size_t i = 0; i < keys.size(); ++i) fe.typeAt(2.0 + 2.0 * static_cast<double>(i), keys[i]);
  Console con(fe, "yardgame");
  game::Game g(con);
  g.mapsDir = kMaps;
  try {
    game::Run(g);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
  }
  return con.screen().image();
}

// That picture with the note a pad's coming shows for `player`.
ScreenImage WithNote(const ScreenImage& image, int player) {
  pads::PadKeys notes;
  if (player == 1) notes.connect(0, 0);
  notes.connect(1, 0);
  ScreenImage shown;
  pads::ApplyNote(image, notes.note(), 0, shown);
  return shown;
}

class WindowPads : public ::testing::Test {
 protected:
  void SetUp() override {
    YARD_NEED(HaveWindowTools(), "needs Xvfb, xdotool, xmodmap and imagemagick");
    YARD_NEED(access(kTool.c_str(), X_OK) == 0 && access(kClose.c_str(), X_OK) == 0, "the window helpers are not built");
    const std::string why = display_.start();
    YARD_NEED(why.empty(), why);
    scratch_ = std::make_unique<ScratchFolder>("yard-pads");
    const std::string fifo = (scratch_->path() / "commands").string();
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    answers_ = (scratch_->path() / "answers").string();
    program_ = Spawn({kTool, fifo, kMaps}, answers_);
    // Opening a FIFO for writing waits for its reader: the program's.
    commands_ = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(commands_, 0);
  }
  void TearDown() override {
    if (commands_ >= 0) close(commands_);
    Reap(program_);
  }

  // Sends one command and waits for the program's answer to it.
  void Command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(commands_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ++sent_;
    std::string last;
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
      std::ifstream in(answers_);
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (static_cast<int>(lines.size()) >= sent_) {
        ASSERT_EQ(lines[sent_ - 1], "ok") << line;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "no answer to " << line;
  }
  // A button pressed and let go: one key, well within the repeat delay.
  void Tap(const std::string& pad, const std::string& button) {
    Command("press " + pad + " " + button);
    Command("release " + pad + " " + button);
  }
  void Expect(const std::string& window, const ScreenImage& image, const std::string& what,
              std::chrono::milliseconds limit = 10s) {
    ExpectPicture(window, image, (scratch_->path() / "shot.ppm").string(), what, limit);
  }

  VirtualDisplay display_;
  std::unique_ptr<ScratchFolder> scratch_;
  std::string answers_;
  pid_t program_ = -1;
  int commands_ = -1;
  int sent_ = 0;
};

TEST_F(WindowPads, TwoPadsPlayAMatchOnMap1) {
  const std::string window = FindWindow("Boltyard");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard";
  std::vector<uint16_t> keys;
  Expect(window, After(keys), "title menu", 15s);

  Command("plug one");
  Command("plug two");
  Expect(window, WithNote(After(keys), 1), "the note that the second pad plays for Player 2", 4s);

  const uint16_t* move[2] = {match_keys::kMove[0], match_keys::kMove[1]};
  const uint16_t* fire[2] = {match_keys::kFire[0], match_keys::kFire[1]};
  enum { kUp, kDown, kRight, kLeft };
  struct Step {
    const char* what;
    std::vector<std::string> commands;
    std::vector<uint16_t> keys;
  };
  // A brush of the left trigger (3, the title's Exit) gives no key. A shot
  // pressed at the title and held on stops repeating once the map menu's
  // prompt reads a typed line, instead of filling it with its letter.
  Command("axis one lefttrigger -22000");
  Command("axis one lefttrigger -32768");
  Command("press one x");
  Tap("one", "leftshoulder");
  keys.push_back('1');
  std::this_thread::sleep_for(std::chrono::duration<double>(2 * pads::kRepeatDelay));
  Expect(window, After(keys), "left shoulder: 1, the map menu, with nothing typed by the held shot");
  Command("release one x");
  const Step steps[] = {
      {"1 and Start: map 1", {"tap one leftshoulder", "tap one start"}, {'1', 13}},
      {"Player 2's right button shoots right", {"tap two b"}, {fire[1][kRight]}},
      {"Player 1's left button shoots left", {"tap one x"}, {fire[0][kLeft]}},
      {"Player 2 up with the D-pad, down with the stick",
       {"tap two dpup", "axis two lefty 32767", "axis two lefty 0"},
       {move[1][kUp], move[1][kDown]}},
      {"Player 1 up with the stick, down with the D-pad",
       {"axis one lefty -32768", "axis one lefty 0", "tap one dpdown"},
       {move[0][kUp], move[0][kDown]}},
      {"four hits on Player 2", {"tap one x", "tap one x", "tap one x", "tap one x"}, {'l', 'l', 'l', 'l'}},
      {"one on Player 1", {"tap two b"}, {'d'}},
      // Unplugged with the direction held: one step, and no key repeats.
      {"Player 1 steps left and its pad goes", {"press one dpleft", "unplug one"}, {move[0][kLeft]}},
  };
  for (const Step& s : steps) {
    for (const std::string& c : s.commands) {
      if (c.rfind("tap ", 0) == 0) {
        const std::size_t space = c.find(' ', 4);
        Tap(c.substr(4, space - 4), c.substr(space + 1));
      } else {
        Command(c);
      }
      ASSERT_FALSE(HasFatalFailure()) << s.what;
    }
    keys.insert(keys.end(), s.keys.begin(), s.keys.end());
    Expect(window, After(keys), s.what);
  }
  // Well past the repeat delay, the picture still shows the one step.
  std::this_thread::sleep_for(std::chrono::duration<double>(2 * pads::kRepeatDelay));
  Expect(window, After(keys), "no key repeating after the pad went");

  Command("plug one");
  Expect(window, WithNote(After(keys), 0), "plugged back in, the pad plays for Player 1 again", 4s);
  Tap("one", "dpright");
  keys.push_back(move[0][kRight]);
  Expect(window, After(keys), "back on its start cell");
  Tap("one", "x");
  keys.push_back('l');
  Expect(window, After(keys), "the fifth hit: Again?");
  ASSERT_EQ(After(keys).at(22, 15), (Cell{'A', 4}));
  // Start alone answers the prompt's default, No: the title menu.
  Tap("one", "start");
  keys.push_back(13);
  ASSERT_EQ(After(keys).cells, After({}).cells) << "the title menu";
  Expect(window, After(keys), "the title menu after No");

  ASSERT_EQ(0, std::system((kClose + " " + window).c_str()));
  EXPECT_EQ(0, WaitExit(program_, 5s));
}

// A joystick SDL has no layout for plays for nobody, and the note says so.
TEST_F(WindowPads, AJoystickWithoutALayoutIsNamed) {
  const std::string window = FindWindow("Boltyard");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard";
  Expect(window, After({}), "title menu", 15s);
  Command("plugjoystick odd");
  pads::PadKeys notes;
  notes.unknownPad(0);
  ScreenImage shown;
  pads::ApplyNote(After({}), notes.note(), 0, shown);
  Expect(window, shown, "the note that the joystick is not used", 4s);
}

// How often the program's threads have gone to sleep and woken, all told.
long Wakeups(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

// With a pad plugged in and nothing happening at the title, the program
// sleeps until the pad or the window has news (it read SDL's controllers
// every 4 ms, 244 times a second, before).
TEST_F(WindowPads, IdleTitleWithAPadSleeps) {
  const std::string window = FindWindow("Boltyard");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard";
  Command("plug one");
  Expect(window, After({}), "the title menu once the pad's note has gone", 15s);
  const long before = Wakeups(program_);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perSecond = static_cast<double>(Wakeups(program_) - before) / seconds;
  EXPECT_LT(perSecond, 20) << "wake-ups a second at an idle title with a pad plugged in";
  Tap("one", "leftshoulder");
  Expect(window, After({'1'}), "and a press still comes at once");
}

}  // namespace
}  // namespace yard

#else

TEST(WindowPads, NeedsTheWindow) { YARD_NEED(false, "built without the window front end"); }

#endif
