// The game from the map menu on: the input's map file is loaded first (as a
// custom map, its name typed before the input's keys), then the input's keys
// drive the menus, the set-up, matches and their ends. Maps 1 to 4 are the
// built-in ones.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/game_checks.h"
#include "fuzz/scratch.h"
#include "game/game.h"
#include "game/frame_pause.h"
#include "game/match.h"
#include "platform/headless/headless.h"

namespace {

using namespace yard;
using namespace yard::game;

constexpr double kFrame = 1.0 / 40;
// Scan code that no key has: 0, 255, n is a pause of n frames in the keys.
constexpr uint8_t kPauseMark = 0xFF;
// Virtual seconds the game may run on after the last key, and at most in
// all: pauses in the keys cannot make one unit play for hours.
constexpr double kRunOn = 5.0;
constexpr double kLongestRun = 120.0;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "game_play_fuzz: %s\n", what);
  std::abort();
}

void Check(const Game& g) {
  if (const char* fault = GameRecordsFault(g)) Fail(fault);
}

const std::string& MapBase() {
  static const std::string base = yard::fuzz::ScratchFolder("yard-fuzz-play") + "/map";
  return base;
}

// Types the keys; returns the virtual time of the last one.
double TypeKeys(HeadlessFrontend& fe, const uint8_t* data, size_t size) {
  double at = 0;
  fe.typeText("5\r" + MapBase() + "\r");
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      fe.typeAt(at, data[i]);
    } else if (i + 1 < size) {
      const uint8_t scan = data[++i];
      if (scan == kPauseMark && i + 1 < size) {
        at += data[++i] * kFrame;
      } else {
        fe.typeAt(at, ExtendedKey(scan));
      }
    }
  }
  return at;
}

State Step(Game& g) {
  switch (g.state) {
    case State::Calibration:
    case State::Title:
      return TitleMenu(g);
    case State::Instructions:
      return Instructions(g);
    case State::MapMenu:
      return MapMenu(g);
    case State::Setup:
      return Setup(g);
    case State::Match: {
      // Frame by frame, so the records are checked after each one.
      double start = g.con.monotonic();
      if (MatchFrame(g)) return State::MatchEnd;
      Check(g);
      FramePause(g, start);
      return State::Match;
    }
    case State::MatchEnd:
      return MatchEnd(g);
    case State::ErrorScreen:
      return ErrorScreen(g);
  }
  Fail("no such state");
}

// The game's own loop from the map menu on, as Run has it after its
// calibration.
void Play(Game& g) {
  g.con.setErrorHandler([&g](const ConsoleError&) { g.state = State::ErrorScreen; });
  g.con.setMode();
  g.state = State::MapMenu;
  for (;;) {
    try {
      g.state = Step(g);
    } catch (const ConsoleError& e) {
      g.con.raise(e);
    }
    Check(g);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t mapSize = (data[0] | data[1] << 8) % (size - 1);
  std::FILE* f = std::fopen((MapBase() + ".dat").c_str(), "wb");
  if (!f) Fail("cannot write the map file");
  if (mapSize) std::fwrite(data + 2, 1, mapSize, f);
  std::fclose(f);

  HeadlessFrontend::Options options;
  HeadlessFrontend probe;
  const double lastKey = TypeKeys(probe, data + 2 + mapSize, size - 2 - mapSize);
  options.timeLimit = std::min(lastKey + kRunOn, kLongestRun);
  HeadlessFrontend fe(options);
  TypeKeys(fe, data + 2 + mapSize, size - 2 - mapSize);

  Console con(fe, "yardgame");
  Game g(con);
  g.mapsDir = YARD_SOURCE_DIR "/maps";
  try {
    Play(g);
  } catch (const ProgramExit&) {
  } catch (const HeadlessIdle&) {
  }
  Check(g);
  if (g.reader.isOpen()) g.reader.close();
  return 0;
}
