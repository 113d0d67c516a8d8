#include "core/banner.h"
#include "game/built_in_maps.h"
#include "game/game.h"
#include "game/keys.h"

namespace yard::game {

namespace {

constexpr float kCustomChoice = 5;
constexpr std::string_view kEnter = "\r";

}  // namespace

void OpenMap(Game& g) {
  try {
    g.reader.open(g.mapName);
    return;
  } catch (const ConsoleError& e) {
    if (e.code() != err::kFileNotFound || g.mapsDir.empty() || g.mapName.find('/') != std::string::npos) throw;
    try {
      g.reader.open(g.mapsDir + "/" + g.mapName);
    } catch (const ConsoleError& other) {
      // Not there either: the name the player typed is what was not found.
      if (other.code() == err::kFileNotFound || other.code() == err::kPathNotFound) throw e;
      throw;
    }
  }
}

State MapMenu(Game& g) {
  Console& con = g.con;
  con.clear();
  for (int i = 0; i < 4; ++i) g.arrowKeys[i] = ExtendedKeyText(kPlayer1MoveScans[i]);
  con.setColor(15);
  con.print("1)Map 1");
  con.setColor(7);
  con.print("2)Map 2");
  con.setColor(8);
  con.print("3)Map 3");
  con.print("4)Map 4");
  con.setColor(7);
  con.print("5)Custom");

  con.setColor(15);
  const float choice = con.inputNumber("Choice");
  for (const BuiltInMap& m : kBuiltInMaps)
    if (choice == m.choice) g.mapName = m.name;
  if (choice == kCustomChoice) g.mapName = con.inputLine("Map to load(no extensions)");
  // Any other choice plays the map chosen last again.

  OpenMap(g);
  return State::Setup;
}

State ErrorScreen(Game& g) {
  Console& con = g.con;
  if (g.reader.isOpen()) g.reader.close();
  con.setColor(4);
  // Over whatever the failed step left on the screen, from the cursor down.
  PrintCentered(con, "File does not exist");
  PrintCentered(con, "Try typing 'map'");
  PrintCentered(con, "Press [Enter]");
  while (con.waitKey() != kEnter) {
  }
  return State::MapMenu;
}

}  // namespace yard::game
