#include "core/map_check.h"

#include "core/console.h"
#include "core/map_file.h"
#include "core/map_grid.h"
#include "core/no_screen.h"

namespace yard {

std::string MapFileProblem(std::string_view baseName, std::size_t* mapBytes) {
  // The reader holds the console's one open-file place.
  NoScreen screen;
  Console con(screen, "");
  try {
    MapFileReader reader(con);
    reader.open(baseName);
    // A cell without a dash is drawn with the values of the one before, as
    // the loaders draw it.
    float colour = 0, code = 0;
    for (int i = 0; i < kMapCells; ++i) {
      ParseCell(reader.readCell(), colour, code);
      ByteValue(colour);
      ByteValue(code);
    }
    if (mapBytes) *mapBytes = reader.bytesRead();
    reader.close();
  } catch (const ConsoleError& e) {
    return e.what();
  }
  return "";
}

}  // namespace yard
