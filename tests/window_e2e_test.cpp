// The window front end end to end: the probe program in a window on a
// virtual display, keys typed with xdotool, screenshots compared with the
// headless picture of the same steps, and the ways the program ends.
#include <gtest/gtest.h>

#ifdef YARD_WINDOW_TOOLS

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/pixels/pixels.h"
#include "tests/window_tools/probe_scene.h"

namespace yard {
namespace {

using namespace std::chrono_literals;

const std::string kTools = YARD_WINDOW_TOOLS;
const std::string kProbe = kTools + "/window_probe";
const std::string kClose = kTools + "/window_close";
// Each test runs in a process of its own, side by side with the others: its
// log and screenshots go to a folder of its own.
const std::string kScratch = std::string(YARD_BINARY_DIR) + "/window_e2e/" + std::to_string(getpid());

bool Have(const std::string& command) { return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

void Xdotool(const std::string& args) { ASSERT_EQ(0, std::system(("xdotool " + args).c_str())) << args; }

pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    // In the sanitized build, the desktop libraries SDL loads (D-Bus, GL
    // drivers) keep allocations to the end that the leak checker would count.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or -1 when the process is still running after `limit`.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

bool Screenshot(const std::string& window, Shot& shot) {
  const std::string path = kScratch + "/shot.ppm";
  if (std::system(("import -window " + window + " -depth 8 ppm:" + path + " 2>/dev/null").c_str()) != 0) return false;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> shot.width >> shot.height >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size())));
}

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

// Pixels of the screenshot that do not show `image`. The picture fills the
// largest 4:3 area of the window, with black bars around it. At whole-number
// factors every window pixel must match exactly; otherwise each source pixel
// whose neighbours share its colour is sampled at its centre.
long Mismatches(const Shot& shot, const ScreenImage& image, std::string& first) {
  const IndexedImage p = RenderScreen(image);
  const Palette& pal = VgaPalette8();
  int dw = shot.width, dh = shot.width * 3 / 4;
  if (dh > shot.height) {
    dh = shot.height;
    dw = shot.height * 4 / 3;
  }
  const int dx = (shot.width - dw) / 2, dy = (shot.height - dh) / 2;
  long bad = 0;
  auto check = [&](int X, int Y, Rgb8 want, int tolerance) {
    const uint8_t* got = shot.at(X, Y);
    if (std::abs(got[0] - want.r) > tolerance || std::abs(got[1] - want.g) > tolerance ||
        std::abs(got[2] - want.b) > tolerance) {
      if (bad++ == 0)
        first = "window pixel " + std::to_string(X) + "," + std::to_string(Y) + " is " + std::to_string(got[0]) + " " +
                std::to_string(got[1]) + " " + std::to_string(got[2]) + ", expected " + std::to_string(want.r) + " " +
                std::to_string(want.g) + " " + std::to_string(want.b);
    }
  };
  for (int Y = 0; Y < shot.height; Y += 7)
    for (int X = 0; X < shot.width; X += 7)
      if (X < dx || X >= dx + dw || Y < dy || Y >= dy + dh) check(X, Y, Rgb8{0, 0, 0}, 0);
  if (dw % p.width == 0 && dh % p.height == 0) {
    for (int Y = 0; Y < dh; ++Y)
      for (int X = 0; X < dw; ++X) check(dx + X, dy + Y, pal[p.at(X * p.width / dw, Y * p.height / dh)], 0);
    return bad;
  }
  for (int y = 1; y + 1 < p.height; ++y)
    for (int x = 1; x + 1 < p.width; ++x) {
      const uint8_t c = p.at(x, y);
      bool uniform = true;
      for (int j = -1; j <= 1 && uniform; ++j)
        for (int i = -1; i <= 1; ++i) uniform = uniform && p.at(x + i, y + j) == c;
      if (uniform) check(dx + static_cast<int>((x + 0.5) * dw / p.width), dy + static_cast<int>((y + 0.5) * dh / p.height), pal[c], 2);
    }
  return bad;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Have("Xvfb") || !Have("xdotool") || !Have("import") || access(kProbe.c_str(), X_OK) != 0 ||
        access(kClose.c_str(), X_OK) != 0) {
      skip_ = "needs Xvfb, xdotool and imagemagick";
      return;
    }
    std::system(("mkdir -p " + kScratch).c_str());
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char ch;
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) {
      skip_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }
  void TearDown() override {
    if (probe_ > 0 && WaitExit(probe_, 0ms) < 0) {
      kill(probe_, SIGKILL);
      waitpid(probe_, nullptr, 0);
    }
  }

  // Starts the probe and returns its window.
  std::string StartProbe() {
    probe_ = Spawn({kProbe}, kScratch + "/probe.log");
    std::string id = Output("timeout 10 xdotool search --sync --name '^window_probe$' 2>/dev/null");
    id = id.substr(0, id.find('\n'));
    // Typed keys go to the window under the pointer when no window manager runs.
    if (!id.empty()) std::system("xdotool mousemove 800 600");
    return id;
  }

  // Waits until the window shows `image`.
  void ExpectPicture(const std::string& window, const ScreenImage& image, const char* what) {
    Shot shot;
    std::string first;
    long bad = -1;
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      if (Screenshot(window, shot) && (bad = Mismatches(shot, image, first)) == 0) return;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << what << ": " << bad << " pixels differ; " << first << " (last screenshot in " << kScratch << ")";
  }

  std::string Log() {
    std::ifstream in(kScratch + "/probe.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static inline std::string skip_;
  static inline pid_t xvfb_ = -1;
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
  Xdotool("key Return a shift+a eacute sterling ctrl+a alt+x Up shift+F1 ctrl+Left F12 BackSpace Tab shift+Tab alt+Return");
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

TEST_F(WindowEndToEnd, EscEndsTheProgramWithStatusZero) {
  const std::string window = StartProbe();
  ASSERT_FALSE(window.empty()) << "no probe window";
  Xdotool("key space Return Escape");
  EXPECT_EQ(0, WaitExit(probe_, 5s));
  EXPECT_EQ("startup\nkey 32\nname \nkey 27\n", Log());
}

}  // namespace
}  // namespace yard

#else

TEST(WindowEndToEnd, BuiltWithoutWindow) { GTEST_SKIP() << "the window front end is not built"; }

#endif
