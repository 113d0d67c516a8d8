// What the benchmarks share: a front end that discards every picture (so a
// figure is the console's and the game's own work), and a game set up on a
// built-in map the way a match starts.
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/console.h"
#include "game/game.h"
#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/local_time.h"
#include "tests/support/temp_folder.h"

namespace yard::bench {

inline double MonotonicSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The clocks are real (the calibration reads them on every pass); the
// screen, keys and waits are not there.
class NullFrontend final : public Frontend {
 public:
  StartupScreen startupScreen() override { return {}; }
  void show(const ScreenImage&) override {}
  void pollKeys(KeySink&) override {}
  void wait(KeySink&, double) override {}
  double monotonic() override { return MonotonicSeconds(); }
  TimeOfDay timeOfDay() override { return LocalTimeOfDay(); }
  void beep() override {}
  void enterGraphics() override {}
  void leaveGraphics() override {}
};

// A copy of a built-in map in a folder of its own that is removed again, so
// loading it reads a real file the way the game does.
class TempMap {
 public:
  explicit TempMap(const std::string& name) : folder_("yard-bench"), base_(folder_.base(name)) {
    std::filesystem::copy_file(std::filesystem::path(YARD_SOURCE_MAPS_DIR) / (name + ".dat"), base_ + ".dat");
  }

  // The name to open: the path without ".dat".
  const std::string& base() const { return base_; }

 private:
  testing::TempFolder folder_;
  std::string base_;
};

// The game on its 40 x 25 screen with the map drawn and both players placed,
// as the first frame of a match finds it.
inline void SetUpMatch(game::Game& g, const std::string& mapBase) {
  g.con.setMode();
  g.arrowKeys = {ExtendedKeyText(scan::kUp), ExtendedKeyText(scan::kDown), ExtendedKeyText(scan::kRight),
                 ExtendedKeyText(scan::kLeft)};
  g.reader.open(mapBase);
  game::Setup(g);
}

}  // namespace yard::bench
