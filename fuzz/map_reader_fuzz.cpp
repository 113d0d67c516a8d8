// Arbitrary bytes as a map file, read cell by cell and drawn as a loader does,
// and read whole into a scratch grid and then drawn as a full redraw does.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/map_grid.h"
#include "platform/headless/headless.h"

namespace {

std::string MapBase() {
  static const std::string base = [] {
    char dir[] = "/tmp/yard-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/map";
  }();
  return base;
}

void CheckGrid(const yard::MapGrid& grid) {
  for (int x = 0; x <= yard::kMapWidth + 1; ++x)
    for (int y = 0; y <= yard::kMapHeight + 1; ++y) {
      bool margin = x == 0 || y == 0 || x == yard::kMapWidth + 1 || y == yard::kMapHeight + 1;
      if (margin && !grid.at(x, y).empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string base = MapBase();
  std::FILE* f = std::fopen((base + ".dat").c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  yard::HeadlessFrontend fe;
  yard::Console con(fe, "yardgame");
  con.setMode();
  yard::MapGrid grid;
  float colour = 0, code = 0;

  // As the game loads: read, show (which empties), find the players.
  {
    yard::MapFileReader reader(con);
    try {
      reader.open(base);
      for (int y = 1; y <= yard::kMapHeight; ++y)
        for (int x = 1; x <= yard::kMapWidth; ++x) {
          grid.at(x, y) = reader.readCell();
          yard::ShowCell(con, grid, x, y, colour, code);
          if (code == 1 || code == 2) grid.at(x, y) = std::string(yard::kEmptyCell);
        }
      reader.close();
    } catch (const yard::ConsoleError&) {
    }
    if (reader.isOpen()) reader.close();
  }
  CheckGrid(grid);

  // As the editor loads: everything into a scratch grid first, then redraw.
  yard::MapGrid scratch;
  bool complete = false;
  {
    yard::MapFileReader reader(con);
    try {
      reader.open(base);
      for (int y = 1; y <= yard::kMapHeight; ++y)
        for (int x = 1; x <= yard::kMapWidth; ++x) scratch.at(x, y) = reader.readCell();
      reader.close();
      complete = true;
    } catch (const yard::ConsoleError&) {
    }
  }
  if (complete) {
    con.clear();
    for (int y = 1; y <= yard::kMapHeight; ++y)
      for (int x = 1; x <= yard::kMapWidth; ++x) {
        try {
          yard::ShowCell(con, scratch, x, y, colour, code);
        } catch (const yard::ConsoleError&) {
        }
      }
  }
  CheckGrid(scratch);
  return 0;
}
