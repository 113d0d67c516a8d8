// What the window tests need to run a program on a virtual display of its own:
// the display, the program as a child process, its window, screenshots and
// their comparison with the headless picture of the same screen.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/frontend.h"
#include "platform/pixels/pixels.h"
#include "tests/support/needs.h"

namespace yard::testing {

inline bool HaveWindowTools() { return Have("Xvfb") && Have("xdotool") && Have("import") && Have("xmodmap"); }

inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

inline void Xdotool(const std::string& args) { ASSERT_EQ(0, std::system(("xdotool " + args).c_str())) << args; }

// Standard output goes to `outPath`.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath) {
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
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Kills the process unless it has ended already.
inline void Reap(pid_t& pid) {
  if (pid > 0 && WaitExit(pid, std::chrono::milliseconds(0)) < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// An Xvfb server on a display number it picks itself, so test processes side
// by side never meet; DISPLAY names it while it runs.
class VirtualDisplay {
 public:
  // Empty when the display runs, else why not. `extra` goes on Xvfb's
  // command line (such as "-extension", "MIT-SHM" to turn an extension off).
  std::string start(const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe for Xvfb";
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // -noreset: the keyboard map set below outlives the clients that come
      // and go between two steps of a test.
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char ch;
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) return "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // xdotool types a keysym the keyboard map lacks by mapping it onto a spare
    // key for a moment; a program that reads the key event after the map
    // changed back sees nothing. The characters the tests type beyond the US
    // layout get keys of their own for as long as the display runs.
    if (std::system("xmodmap -e 'keycode any = eacute' -e 'keycode any = sterling'") != 0) return "xmodmap failed";
    return "";
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// The id of the window titled `name`, once it is mapped; empty when none
// comes within 10 seconds. Moves the pointer onto the window, since typed
// keys go to the window under it when no window manager runs.
inline std::string FindWindow(const std::string& name) {
  std::string id = Output("timeout 10 xdotool search --sync --name '^" + name + "$' 2>/dev/null");
  id = id.substr(0, id.find('\n'));
  if (!id.empty()) std::system("xdotool mousemove 800 600");
  return id;
}

// The window's icon (_NET_WM_ICON) as xprop lists it: width, height, then
// one ARGB value a pixel; empty when it has none.
inline std::vector<uint32_t> WindowIcon(const std::string& window) {
  const std::string out = Output("xprop -id " + window + " -notype 32c _NET_WM_ICON 2>/dev/null");
  std::vector<uint32_t> values;
  const std::size_t eq = out.find('=');
  if (eq == std::string::npos) return values;
  for (std::size_t at = eq + 1; at < out.size();) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(out.c_str() + at, &end, 10);
    if (end == out.c_str() + at) break;
    values.push_back(static_cast<uint32_t>(v));
    at = static_cast<std::size_t>(end - out.c_str());
    while (at < out.size() && (out[at] == ',' || out[at] == ' ' || out[at] == '\n')) ++at;
  }
  return values;
}

// What WindowIcon lists for an icon of one glyph at 32 x 32 pixels, its
// background transparent.
inline std::vector<uint32_t> ExpectedIcon(const Cell& glyph) {
  const IndexedImage icon = IconImage(glyph, 4);
  const std::array<uint32_t, 256> argb = PalettePixels(VgaPalette8(), PixelOrder::kArgbWords);
  std::vector<uint32_t> values{static_cast<uint32_t>(icon.width), static_cast<uint32_t>(icon.height)};
  for (uint8_t index : icon.pixels) values.push_back(index == 0 ? 0 : argb[index]);
  return values;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// The window's picture, read back through the PPM file at `path`.
inline bool Screenshot(const std::string& window, const std::string& path, Shot& shot) {
  if (std::system(("import -window " + window + " -depth 8 ppm:" + path + " 2>/dev/null").c_str()) != 0) return false;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> shot.width >> shot.height >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size())));
}

// Pixels of the screenshot that do not show `image`; `first` describes the
// first of them. The picture fills the largest 4:3 area of the window, with
// black bars around it. At whole-number factors every window pixel must match
// exactly; otherwise each source pixel whose neighbours share its colour is
// sampled at its centre.
inline long Mismatches(const Shot& shot, const ScreenImage& image, std::string& first) {
  const IndexedImage p = RenderScreen(image);
  const Palette& pal = VgaPalette8();
  int dw = shot.width, dh = shot.width * 3 / 4;
  if (dh > shot.height) {
    dh = shot.height;
    dw = shot.height * 4 / 3;
  }
  const int dx = (shot.width - dw) / 2, dy = (shot.height - dh) / 2;
  const int cellHeight = p.height / image.height;
  long bad = 0;
  auto check = [&](int X, int Y, Rgb8 want, int tolerance) {
    const uint8_t* got = shot.at(X, Y);
    if (std::abs(got[0] - want.r) > tolerance || std::abs(got[1] - want.g) > tolerance ||
        std::abs(got[2] - want.b) > tolerance) {
      if (bad++ == 0) {
        first = "window pixel " + std::to_string(X) + "," + std::to_string(Y) + " is " + std::to_string(got[0]) + " " +
                std::to_string(got[1]) + " " + std::to_string(got[2]) + ", expected " + std::to_string(want.r) + " " +
                std::to_string(want.g) + " " + std::to_string(want.b);
        if (X >= dx && X < dx + dw && Y >= dy && Y < dy + dh) {
          const int x = (X - dx) * p.width / dw, y = (Y - dy) * p.height / dh;
          first +=
              " (row " + std::to_string(y / cellHeight + 1) + ", column " + std::to_string(x / kCellWidth + 1) + ")";
        }
      }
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
      if (uniform)
        check(dx + static_cast<int>((x + 0.5) * dw / p.width), dy + static_cast<int>((y + 0.5) * dh / p.height), pal[c],
              2);
    }
  return bad;
}

// Waits up to `limit` for the window to show `image`; a failure names the
// first pixel that differs in the last screenshot, which stays at `shotPath`.
inline void ExpectPicture(const std::string& window, const ScreenImage& image, const std::string& shotPath,
                          const std::string& what, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  Shot shot;
  std::string first;
  long bad = -1;
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (Screenshot(window, shotPath, shot) && (bad = Mismatches(shot, image, first)) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << what << ": " << bad << " pixels differ; " << first << " (last screenshot " << shotPath << ")";
}

}  // namespace yard::testing
