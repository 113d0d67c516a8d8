// window_probe: a console in the window, for the end-to-end tests and for
// measuring.
//
//   window_probe              the steps of probe::Run, keys logged to stdout
//   window_probe idle SECS    the picture, then SECS of polling for keys in
//                             25 ms pauses (an idle match); prints the
//                             presents made and their time
//   window_probe busy FRAMES  the same with one cell changed every frame
#include <cstdio>
#include <iostream>
#include <string>

#include "core/console.h"
#include "platform/window/window_frontend.h"
#include "tests/window_tools/probe_scene.h"

namespace {

void Measure(yard::Console& c, double seconds, long frames) {
  c.setMode();
  yard::probe::DrawScene(c);
  const double start = c.monotonic();
  long frame = 0;
  for (; frames > 0 ? frame < frames : c.monotonic() - start < seconds; ++frame) {
    if (c.inkey() == "\x1b") break;
    if (frames > 0) {
      c.locate(25, 1);
      c.printInline(std::to_string(frame % 10));
    }
    c.pauseUntil(c.monotonic() + 0.025);
  }
  const double elapsed = c.monotonic() - start;
  const yard::PresentStats s = yard::WindowPresentStats(c.frontend());
  std::printf("frames %ld in %.2f s; pictures %llu, %.3f ms each\n", frame, elapsed,
              static_cast<unsigned long long>(s.pictures), s.pictures ? 1000 * s.seconds / s.pictures : 0.0);
  std::fflush(stdout);
  c.endProgram();
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<yard::Frontend> frontend = yard::OpenWindowFrontend();
  if (!frontend) {
    std::fprintf(stderr, "window_probe: no display\n");
    return 3;
  }
  yard::Console console(*frontend, "PROBE");
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "idle" && argc > 2) Measure(console, std::stod(argv[2]), 0);
    if (mode == "busy" && argc > 2) Measure(console, 0, std::stol(argv[2]));
    yard::probe::Run(console, std::cout);
  } catch (const yard::ProgramExit&) {
    return 0;
  }
  return 0;
}
