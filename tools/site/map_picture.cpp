#include "tools/site/map_picture.h"

#include "core/console.h"
#include "core/console_error.h"
#include "game/game.h"
#include "platform/headless/headless.h"

namespace yard::site {

MapPicture DrawMapFile(std::string_view baseName) {
  HeadlessFrontend frontend;
  Console con(frontend, "yardgame");
  game::Game g(con);
  con.setMode();
  g.mapName = baseName;
  MapPicture out;
  try {
    game::OpenMap(g);
    game::Setup(g);
  } catch (const ConsoleError& e) {
    // The set-up closes the file before it looks for the players: a closed
    // file and this error mean every cell was read and a player is missing.
    const bool read = !g.reader.isOpen();
    if (g.reader.isOpen()) g.reader.close();
    if (read && e.code() == err::kIllegalFunctionCall) {
      out.refusal = g.players[0].x == 0 ? "There is no Player 1 (glyph 1) on this map."
                                        : "There is no Player 2 (glyph 2) on this map.";
    } else {
      out.refusal = e.what();
    }
  }
  const IndexedImage screen = RenderScreen(con.screen().image());
  IndexedImage& pic = out.picture;
  pic.width = kFrameCols * kCellWidth;
  pic.height = kFrameRows * CellHeight(true);
  pic.pixels.resize(static_cast<std::size_t>(pic.width) * pic.height);
  const int left = (kFrameCol - 1) * kCellWidth, top = (kFrameRow - 1) * CellHeight(true);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x)
      pic.pixels[static_cast<std::size_t>(y) * pic.width + x] = screen.at(left + x, top + y);
  return out;
}

}  // namespace yard::site
