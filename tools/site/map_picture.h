// A map file as the game shows it when a match begins. The game's own set-up
// draws it on a console without a screen of its own, and the renderer the
// window and the page use turns the framed playfield into pixels, so a
// picture in the site's map list is exactly what a match would start on.
#pragma once

#include <string>
#include <string_view>

#include "platform/pixels/pixels.h"

namespace yard::site {

struct MapPicture {
  // Empty when the game plays the map; else why it would refuse it, in the
  // words of the programs' errors.
  std::string refusal;
  // The playfield in its frame, 29 x 14 cells (232 x 112 pixels), as far as
  // the set-up drew it.
  IndexedImage picture;
};

MapPicture DrawMapFile(std::string_view baseName);

// The frame around the playfield: screen rows 4 to 17, columns 6 to 34.
constexpr int kFrameRow = 4, kFrameCol = 6, kFrameRows = 14, kFrameCols = 29;

}  // namespace yard::site
