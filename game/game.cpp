/*
 * Drives the program as a state machine: Run passes g.state to Step, and the state function called
 * there returns the next state. It also finds the folder of the built-in maps.
 */
#include "game/game.h"

#include <filesystem>

namespace yard::game {

namespace {

State Step(Game& g, State s) {
  switch (s) {
    case State::Calibration:
      return Calibrate(g);
    case State::Title:
      return TitleMenu(g);
    case State::Instructions:
      return Instructions(g);
    case State::MapMenu:
      return MapMenu(g);
    case State::Setup:
      return Setup(g);
    case State::Match:
      return PlayMatch(g);
    case State::MatchEnd:
      return MatchEnd(g);
    case State::ErrorScreen:
      return ErrorScreen(g);
  }
  return State::Title;
}

}  // namespace

void Run(Game& g) {
  // Before any output: from here on every failure leads to the error screen.
  g.con.setErrorHandler([&g](const ConsoleError&) { g.state = State::ErrorScreen; });
  g.state = State::Calibration;
  for (;;) {
    try {
      g.state = Step(g, g.state);
    } catch (const ConsoleError& e) {
      // The throw skipped the assignment to g.state, so the handler installed above picks the next
      // state.
      g.con.raise(e);
    }
  }
}

std::string FindMapsDir(std::string_view exePath, std::string_view buildTreeDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // For example, /usr/bin/game leads to /usr/share/boltyard/maps.
  const fs::path installed = fs::path(exePath).parent_path() / ".." / "share" / "boltyard" / "maps";
  // An empty exePath would make the path relative to the current folder; with ec, a failed lookup
  // counts as no directory instead of throwing.
  if (!exePath.empty() && fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  if (!buildTreeDir.empty() && fs::is_directory(fs::path(buildTreeDir), ec)) return std::string(buildTreeDir);
  return {};
}

}  // namespace yard::game
