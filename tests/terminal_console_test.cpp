// The terminal front end on the Linux console (TERM=linux), whose own
// sixteen colours are the programs' sixteen. What the probe writes there
// holds only the console's colour forms; where a virtual console can be
// opened, the probe runs on one and the console's screen memory shows each
// of the sixteen (row 8 of the probe) as itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/vt.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/needs.h"

namespace {

using namespace std::chrono_literals;

const std::string kProbe = std::string(YARD_BINARY_DIR) + "/tests/tools/terminal_probe";

// In the child: the probe as on the console, with a variable that would ask
// for 24-bit colour elsewhere.
[[noreturn]] void ExecProbe() {
  setenv("TERM", "linux", 1);
  setenv("COLORTERM", "truecolor", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  execl(kProbe.c_str(), kProbe.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Every SGR sequence in `bytes`, as its parameters.
std::vector<std::string> Sgrs(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
    if (end < bytes.size() && bytes[end] == 'm') out.push_back(bytes.substr(at + 2, end - at - 2));
  }
  return out;
}

TEST(LinuxConsole, ProbeWritesOnlyTheConsolesColours) {
  YARD_NEED(access(kProbe.c_str(), X_OK) == 0, "the probe is not built");
  int master = -1;
  winsize ws{25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) ExecProbe();
  std::string written;
  bool quit = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 300) <= 0) {
      // Quiet once its screen is up: it waits for a key.
      if (!quit && written.find("\x1b[?1049h") != std::string::npos) {
        ASSERT_EQ(1, write(master, "q", 1));
        quit = true;
      }
      continue;
    }
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    written.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  EXPECT_TRUE(quit) << "the probe's screen never came";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> sgrs = Sgrs(written);
  EXPECT_FALSE(sgrs.empty());
  for (const std::string& sgr : sgrs) {
    std::stringstream params(sgr);
    for (std::string v; std::getline(params, v, ';');) {
      const int n = v.empty() ? 0 : std::stoi(v);
      const bool known = n == 0 || n == 1 || n == 4 || n == 5 || n == 24 || (n >= 30 && n <= 37) ||
                         (n >= 40 && n <= 47) || n == 39 || n == 49;
      EXPECT_TRUE(known) << "a colour form the console does not have: " << sgr;
    }
  }
}

// A virtual console not yet in use (its screen memory not yet made), or 0.
int FreeConsole() {
  for (int n = 63; n >= 12; --n)
    if (access(("/dev/vcsa" + std::to_string(n)).c_str(), F_OK) != 0 &&
        access(("/dev/tty" + std::to_string(n)).c_str(), W_OK) == 0)
      return n;
  return 0;
}

TEST(LinuxConsole, EachOfTheSixteenShowsAsItself) {
  YARD_NEED(access(kProbe.c_str(), X_OK) == 0, "the probe is not built");
  const int vt = FreeConsole();
  if (vt == 0) GTEST_SKIP() << "no virtual console to open; the colours are checked by the bytes sent";
  const std::string tty = "/dev/tty" + std::to_string(vt), vcsa = "/dev/vcsa" + std::to_string(vt);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    const int fd = open(tty.c_str(), O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    ExecProbe();
  }
  // The console's screen: a header (rows, columns, cursor), then a
  // character and an attribute for each cell, the attribute's low half the
  // foreground's palette colour.
  std::string screen, why;
  bool shown = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; !shown && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    std::ifstream in(vcsa, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    screen = s.str();
    if (screen.size() < 4) continue;
    const int rows = static_cast<unsigned char>(screen[0]), cols = static_cast<unsigned char>(screen[1]);
    if (rows < 24 || cols < 80 || screen.size() < 4 + 2u * rows * cols) {
      why = "a console of " + std::to_string(cols) + " x " + std::to_string(rows);
      continue;
    }
    shown = true;
    for (int c = 0; c < 16 && shown; ++c)
      for (int half = 0; half < 2; ++half) {
        const std::size_t cell = static_cast<std::size_t>(7) * cols + 2 * c + half;
        const int fg = static_cast<unsigned char>(screen[4 + 2 * cell + 1]) & 0x0F;
        if (fg != c) {
          shown = false;
          why = "colour " + std::to_string(c) + " shows as " + std::to_string(fg);
        }
      }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // The console given back, so the next run finds it free.
  const int console = open("/dev/tty0", O_RDWR);
  if (console >= 0) {
    ioctl(console, VT_DISALLOCATE, vt);
    close(console);
  }
  EXPECT_TRUE(shown) << why;
}

}  // namespace
