// The game's program-wide records, gathered in one struct that main creates
// and hands to the function of each state, and the state machine over them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/map_file.h"
#include "core/replay_file.h"

namespace yard::game {

// Tile glyphs the match knows by their code.
inline constexpr std::string_view kFakeCode = "178";
inline constexpr std::string_view kBreakableCode = "177";
inline constexpr std::string_view kWaterCode = "176";

// A player's health at the start of a match.
constexpr int kFullHealth = 5;

struct PlayerState {
  float colour = 0;
  // Column 1..27 and row 1..12 once a map has placed the player; 0 before.
  int x = 0;
  int y = 0;
  int health = 0;
};

struct Bullet {
  bool active = false;
  int x = 0;
  int y = 0;
  int direction = 0;  // 0 up, 1 down, 2 right, 3 left
};

struct BulletTable {
  static constexpr int kSlots = 100;
  std::array<Bullet, kSlots> slots{};
  // Dash position used by the bullet update, kept from one cell to the next.
  int dash = 0;
};

enum class State { Calibration, Title, Instructions, MapMenu, Setup, Match, MatchEnd, ErrorScreen };

// The room the record of a match has from the program's start: an hour of
// a key in every frame, so that playing never allocates; a longer match's
// record grows as a vector does.
constexpr std::size_t kRecordReserve = 40 * 60 * 60;

struct Game {
  explicit Game(Console& console) : con(console), reader(console) { record.keys.reserve(kRecordReserve); }

  Console& con;
  MapGrid grid;
  std::array<PlayerState, 2> players{};  // Player 1, Player 2
  BulletTable bullets;
  int64_t speedCount = 1;
  std::string mapName;
  // The colour and code of the cell last parsed; a cell without a dash is
  // shown like the one before it, across loads too.
  float parseColour = 0;
  float parseCode = 0;
  MapFileReader reader;
  // Where the built-in maps are looked for when the current folder has none.
  std::string mapsDir;
  // The arrow keys Player 1 moves with: up, down, right, left.
  std::array<std::string, 4> arrowKeys;
  // Dash position of the players' cells, kept from one step to the next.
  int dash = 0;
  // The match frame that runs or ran last, counted by the match's step from
  // 1 in each match: a key typed in a match is known by the frame that read it.
  uint64_t frame = 0;
  // The match as it is played: begun by the set-up, each frame's key added
  // as the frame reads it, handed to the front end when the match ends.
  MatchRecord record;
  State state = State::Calibration;
};

// The whole program from start-up: installs the error screen, then runs one
// state after another. Returns only by ProgramExit (the front end's, or
// Console::endProgram's).
[[noreturn]] void Run(Game& g);

// --- the states; each returns the state to go to ---
State Calibrate(Game& g);
State TitleMenu(Game& g);
State Instructions(Game& g);
State MapMenu(Game& g);
State ErrorScreen(Game& g);
State Setup(Game& g);
State PlayMatch(Game& g);
State MatchEnd(Game& g);

// Opens the map file of g.mapName. A bare name not found in the current
// folder is looked for in g.mapsDir, so the built-in maps play from anywhere.
void OpenMap(Game& g);

// The folder of the built-in maps for a program at `exePath`: the installed
// one (../share/boltyard/maps from bin/) when it exists, else `buildTreeDir`
// when that exists, else empty.
std::string FindMapsDir(std::string_view exePath, std::string_view buildTreeDir);

}  // namespace yard::game
