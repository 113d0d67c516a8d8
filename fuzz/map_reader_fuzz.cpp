// Arbitrary bytes as a map file, read by the game's set-up, and read whole
// into a scratch grid and then drawn as the editor's load and full redraw do.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/map_grid.h"
#include "fuzz/game_checks.h"
#include "fuzz/scratch.h"
#include "editor/editor.h"
#include "game/game.h"
#include "platform/headless/headless.h"

namespace {

std::string MapBase() {
  static const std::string base = yard::fuzz::ScratchFolder("yard-fuzz-map") + "/map";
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

  // As the game loads: its own set-up reads, shows, empties and finds the
  // players; a failure is what its error screen would take.
  {
    yard::game::Game g(con);
    try {
      g.reader.open(base);
      yard::game::Setup(g);
    } catch (const yard::ConsoleError&) {
    }
    if (g.reader.isOpen()) g.reader.close();
    if (const char* fault = yard::game::GameRecordsFault(g)) {
      std::fprintf(stderr, "map_reader_fuzz: %s\n", fault);
      std::abort();
    }
  }

  // As the editor loads: its own load step, then its full redraw when the
  // load was taken. A refused load keeps the map as it was.
  {
    yard::editor::EditorState s;
    yard::editor::StartUp(con, s);
    const yard::MapGrid before = s.grid;
    fe.typeText(base + "\r");
    const bool loaded = yard::editor::LoadStep(con, s);
    if (!loaded && s.grid.cells != before.cells) {
      std::fprintf(stderr, "map_reader_fuzz: a refused load changed the map\n");
      std::abort();
    }
    if (loaded) {
      try {
        yard::editor::FullRedraw(con, s);
      } catch (const yard::ConsoleError& e) {
        std::fprintf(stderr, "map_reader_fuzz: the redraw of a loaded map failed: %s\n", e.what());
        std::abort();
      }
    }
    CheckGrid(s.grid);
  }
  return 0;
}
