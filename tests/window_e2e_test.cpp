// The window front end end to end: the probe program in a window on a
// virtual display, keys typed with xdotool, screenshots compared with the
// headless picture of the same steps, and the ways the program ends.
#include <gtest/gtest.h>

#include "tests/support/needs.h"

#ifdef YARD_WINDOW_TOOLS

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/pixels/pixels.h"
#include "tests/support/window_session.h"
#include "tests/window_tools/probe_scene.h"

namespace yard {
namespace {

using namespace std::chrono_literals;
using namespace yard::testing;

const std::string kTools = YARD_WINDOW_TOOLS;
const std::string kProbe = kTools + "/window_probe";
const std::string kClose = kTools + "/window_close";
// Each test runs in a process of its own, side by side with the others: its
// log and screenshots go to a folder of its own.
const std::string kScratch = std::string(YARD_BINARY_DIR) + "/window_e2e/" + std::to_string(getpid());

// The headless picture of the probe after these keys.
ScreenImage Expected(const std::vector<uint16_t>& keys) {
  HeadlessFrontend frontend;
  for (uint16_t k : keys) frontend.type(k);
  Console console(frontend, "PROBE");
  std::ostringstream log;
  try {
    probe::Run(console, log);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
  }
  return frontend.lastImage();
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartDisplay({}); }
  static void StartDisplay(const std::vector<std::string>& xvfbOptions) {
    if (!HaveWindowTools() || access(kProbe.c_str(), X_OK) != 0 || access(kClose.c_str(), X_OK) != 0) {
      skip_ = "needs Xvfb, xdotool, xmodmap and imagemagick";
      return;
    }
    std::system(("mkdir -p " + kScratch).c_str());
    display_ = std::make_unique<VirtualDisplay>();
    skip_ = display_->start(xvfbOptions);
  }
  static void TearDownTestSuite() { display_.reset(); }
  void SetUp() override { YARD_NEED(skip_.empty(), skip_); }
  void TearDown() override { Reap(probe_); }

  // Starts the probe and returns its window.
  std::string StartProbe() {
    probe_ = Spawn({kProbe}, kScratch + "/probe.log");
    return FindWindow("window_probe");
  }

  // Waits until the window shows `image`.
  void ExpectPicture(const std::string& window, const ScreenImage& image, const char* what) {
    testing::ExpectPicture(window, image, kScratch + "/shot.ppm", what);
  }

  // Full screen and back, with no window manager to move or size the
  // window: the picture fits the window again at once, no resize needed.
  void FullScreenAndBack() {
    const std::string window = StartProbe();
    ASSERT_FALSE(window.empty()) << "no probe window";
    Xdotool("key space");
    ExpectPicture(window, Expected({' '}), "40 x 25 screen with the overwrite cursor");
    Xdotool("key alt+Return");
    ExpectPicture(window, Expected({' '}), "full screen");
    Xdotool("key alt+Return");
    ExpectPicture(window, Expected({' '}), "back in a window");
    Xdotool("key alt+Return alt+Return");
    ExpectPicture(window, Expected({' '}), "full screen and back at once");
    Xdotool("windowsize " + window + " 1000 700");
    ExpectPicture(window, Expected({' '}), "a smaller window");
    Xdotool("key alt+Return");
    ExpectPicture(window, Expected({' '}), "full screen from the smaller window");
    Xdotool("key alt+Return");
    ExpectPicture(window, Expected({' '}), "back to the smaller window");
  }

  std::string Log() {
    std::ifstream in(kScratch + "/probe.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static inline std::string skip_;
  static inline std::unique_ptr<VirtualDisplay> display_;
  pid_t probe_ = -1;
};

constexpr uint16_t X(uint8_t scan) { return ExtendedKey(scan); }

TEST_F(WindowEndToEnd, KeysReachTheProgramAndThePictureMatches) {
  const std::string window = StartProbe();
  ASSERT_FALSE(window.empty()) << "no probe window";
  ExpectPicture(window, Expected({}), "start-up text screen");

  std::vector<uint16_t> keys = {' '};
  Xdotool("key space");
  ExpectPicture(window, Expected(keys), "40 x 25 screen with the overwrite cursor");

  Xdotool("type Yard");
  Xdotool("key Insert");
  keys.insert(keys.end(), {'Y', 'a', 'r', 'd', X(scan::kIns)});
  ExpectPicture(window, Expected(keys), "typed line with the insert cursor");

  // One of each kind: characters by the layout, code page 437 beyond ASCII,
  // Ctrl and Alt combinations, keys by scan code; Alt+Enter stays with the
  // window.
  Xdotool(
      "key Return a shift+a eacute sterling ctrl+a alt+x Up shift+F1 ctrl+Left F12 BackSpace Tab shift+Tab alt+Return");
  keys.insert(keys.end(), {13, 'a', 'A', 130, 156, 1, X(45), X(72), X(84), X(115), X(134), 8, 9, X(15)});
  ExpectPicture(window, Expected(keys), "echoed keys");
  const std::string log = Log();
  EXPECT_EQ(
      "startup\nkey 32\nname Yard\nkey 97\nkey 65\nkey 130\nkey 156\nkey 1\nkey 0 45\nkey 0 72\nkey 0 84\n"
      "key 0 115\nkey 0 134\nkey 8\nkey 9\nkey 0 15\n",
      log);

  // Alt+Enter went full screen, on a display the window already fills; back
  // to a window, then a size that is not 4:3 gets black bars.
  Xdotool("key alt+Return");
  Xdotool("windowsize " + window + " 1000 700");
  ExpectPicture(window, Expected(keys), "resized window");

  ASSERT_EQ(0, std::system((kClose + " " + window).c_str()));
  EXPECT_EQ(0, WaitExit(probe_, 5s)) << "closing the window ends the program with status 0";
  EXPECT_EQ(log, Log()) << "nothing more was read after the close";
}

TEST_F(WindowEndToEnd, FullScreenAndBackShowsTheWholePicture) { FullScreenAndBack(); }

TEST_F(WindowEndToEnd, EscEndsTheProgramWithStatusZero) {
  const std::string window = StartProbe();
  ASSERT_FALSE(window.empty()) << "no probe window";
  Xdotool("key space Return Escape");
  EXPECT_EQ(0, WaitExit(probe_, 5s));
  EXPECT_EQ("startup\nkey 32\nname \nkey 27\n", Log());
}

// A typing tool's burst at a line prompt is more keys at once than the key
// buffer holds: they wait their turn, none is lost, and the keys after the
// line are read as keys again.
TEST_F(WindowEndToEnd, ABurstTypedAtALinePromptArrivesWhole) {
  const std::string window = StartProbe();
  ASSERT_FALSE(window.empty()) << "no probe window";
  Xdotool("key space");
  ExpectPicture(window, Expected({' '}), "the name prompt");
  // Typed while the program is stopped, the keys are all there at once when
  // it goes on.
  const std::string name = "Boltyard-Nineteen-Plus-Letters";
  ASSERT_EQ(0, ::kill(probe_, SIGSTOP));
  Xdotool("type --delay 0 " + name);
  Xdotool("key --delay 0 Return Escape");
  ASSERT_EQ(0, ::kill(probe_, SIGCONT));
  EXPECT_EQ(0, WaitExit(probe_, 5s));
  EXPECT_EQ("startup\nkey 32\nname " + name + "\nkey 27\n", Log());
}

// A display without shared memory (as one on another machine is): the
// window puts its pictures another way and shows the same ones.
class WindowWithoutSharedMemory : public WindowEndToEnd {
 protected:
  static void SetUpTestSuite() { StartDisplay({"-extension", "MIT-SHM"}); }
};

TEST_F(WindowWithoutSharedMemory, PicturesMatchBeforeAndAfterAResize) {
  YARD_NEED(Have("xdpyinfo"), "needs xdpyinfo (x11-utils)");
  ASSERT_NE(0, std::system("xdpyinfo -queryExtensions | grep -q MIT-SHM")) << "the display still has shared memory";
  const std::string window = StartProbe();
  ASSERT_FALSE(window.empty()) << "no probe window";
  ExpectPicture(window, Expected({}), "start-up text screen");
  Xdotool("key space");
  ExpectPicture(window, Expected({' '}), "40 x 25 screen with the overwrite cursor");
  Xdotool("windowsize " + window + " 1000 700");
  ExpectPicture(window, Expected({' '}), "resized window");
}

TEST_F(WindowWithoutSharedMemory, FullScreenAndBackShowsTheWholePicture) { FullScreenAndBack(); }

}  // namespace
}  // namespace yard

#else

TEST(WindowEndToEnd, BuiltWithoutWindow) { YARD_NEED(false, "the window front end is not built (no SDL2)"); }

#endif
