// Writes the game's icon as a PNG file for the desktop menu entry:
// yardgame_icon FILE SIZE, SIZE a multiple of 8 pixels.
#include <cstdio>
#include <cstdlib>

#include "game/look.h"
#include "platform/pixels/picture_files.h"
#include "platform/pixels/pixels.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size <= 0 || size % yard::kCellWidth != 0) {
    std::fprintf(stderr, "usage: yardgame_icon FILE SIZE (a multiple of 8)\n");
    return 2;
  }
  const yard::IndexedImage icon = yard::IconImage(yard::game::kLook.icon, size / yard::kCellWidth);
  if (!yard::WritePng(argv[1], icon, yard::VgaPalette8())) {
    std::fprintf(stderr, "yardgame_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
