// yardgame: picks its front end, creates the game's records and runs it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "game/game.h"
#include "game/look.h"
#include "platform/select/open_frontend.h"

int main() {
  std::string why;
  std::unique_ptr<yard::Frontend> frontend = yard::OpenFrontend(why, yard::game::kLook);
  if (!frontend) {
    std::fprintf(stderr, "yardgame: %s\n", why.c_str());
    return 1;
  }
  try {
    yard::Console con(*frontend, "yardgame");
    yard::game::Game game(con);
    // The error code keeps read_symlink from throwing: when the link cannot be read it returns an
    // empty path, so FindMapsDir gets an empty string for the program's place and still has the
    // source folder to go by.
    std::error_code ec;
    game.mapsDir =
        yard::game::FindMapsDir(std::filesystem::read_symlink("/proc/self/exe", ec).string(), YARD_SOURCE_MAPS_DIR);
    yard::game::Run(game);
  } catch (const yard::ProgramExit&) {
  }
  return 0;
}
