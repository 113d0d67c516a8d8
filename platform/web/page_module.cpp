// The page's own small module (yardpage.js): what the page must decide or
// draw on its own thread while the program runs in its worker, or on a page
// that runs no program (an online guest's or a watcher's). It translates a
// key press at once (the page must know then whether to keep it from the
// browser) and draws the pictures the program, or the host, hands over, with
// the renderer the window uses, redrawing only the cells that changed.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/pixels/pixels.h"
#include "platform/web/page_contract.h"
#include "platform/web/wire.h"  // made by the build
#include "platform/web/web_keys.h"

// The pixels of the whole picture and the rectangle of them that changed
// (x, y, width, height; width 0: nothing), with the cells shown.
// (JavaScript inside, which the formatter would break.)
// clang-format off
EM_JS(void, yard_page_draw, (const uint8_t* rgba, int width, int height, const void* cells, int columns, int rows, int x,
                             int y, int w, int h),
      { Module.yardPage.draw(rgba, width, height, cells, columns, rows, x, y, w, h); });
// clang-format on

namespace yard {
namespace {

using wire::kViewCursor, wire::kViewGraphics, wire::kViewHeader, wire::kViewInsert;
using wire::kViewMaxColumns, wire::kViewMaxRows;

// Where the page writes the two strings of a key event before calling
// yard_web_translate_key.
char g_keyText[page::kKeyTextBytes];
char g_codeText[page::kKeyTextBytes];

uint8_t g_view[kViewHeader + kViewMaxColumns * kViewMaxRows * 2];

WebKeyEvent KeyEventOfPage(int mods) {
  g_keyText[sizeof g_keyText - 1] = g_codeText[sizeof g_codeText - 1] = '\0';
  return WebKeyEvent{g_keyText, g_codeText, static_cast<unsigned>(mods)};
}

// What the canvas holds now.
struct Shown {
  ScreenImage image;
  bool any = false;
  IndexedImage pixels;
  std::vector<uint32_t> rgba = std::vector<uint32_t>(640 * 400);
  const std::array<uint32_t, 256> rgbaOf = PalettePixels(VgaPalette8(), PixelOrder::kRgbaBytes);
};
Shown g_shown;

void Copy(Shown& s, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * s.pixels.width + x;
      s.rgba[i] = s.rgbaOf[s.pixels.pixels[i]];
    }
}

}  // namespace
}  // namespace yard

extern "C" {

EMSCRIPTEN_KEEPALIVE char* yard_web_key_text() { return yard::g_keyText; }
EMSCRIPTEN_KEEPALIVE char* yard_web_code_text() { return yard::g_codeText; }

// What a press means, the two texts already written and the modifiers as
// page_contract.h names them: kKeyTaken and kKeyFullScreen, and the console
// key (0: none) shifted up by kTranslatedKeyShift.
static_assert(yard::page::kLineOnlyKeys == yard::kRefusedKey);

EMSCRIPTEN_KEEPALIVE int yard_web_translate_key(int mods) {
  const yard::WebKeyAction act = yard::TranslateWebKey(yard::KeyEventOfPage(mods));
  return (act.taken ? yard::page::kKeyTaken : 0) | (act.fullScreen ? yard::page::kKeyFullScreen : 0) |
         (act.key << yard::page::kTranslatedKeyShift);
}

EMSCRIPTEN_KEEPALIVE uint8_t* yard_web_view_buffer() { return yard::g_view; }

// Draws the picture in the view buffer onto the page: only the cells that
// differ from the picture shown (and where the cursor was and is), the whole
// picture when its size or mode changed. False when the buffer holds no
// picture this renderer can draw.
EMSCRIPTEN_KEEPALIVE int yard_web_view_show() {
  using namespace yard;
  const uint8_t* v = g_view;
  const int columns = v[0], rows = v[1], flags = v[2];
  const bool graphics = (flags & kViewGraphics) != 0;
  const bool sized = graphics ? columns == wire::kViewGraphicsColumns && rows == wire::kViewGraphicsRows
                              : columns >= 1 && columns <= kViewMaxColumns && rows >= 1 && rows <= kViewMaxRows;
  if (!sized || flags > 7 || v[3] < 1 || v[3] > rows || v[4] < 1 || v[4] > columns) return 0;
#ifdef YARD_SLOWED_PAGE
  // A copy that spins 2 ms on the page's own thread for each picture, for
  // the benchmarks' own check.
  for (const double until = emscripten_get_now() + 2; emscripten_get_now() < until;) {
  }
#endif
  Shown& s = g_shown;
  ScreenImage& image = s.image;
#ifdef YARD_SLOWED_REPAINT
  const bool whole = true;  // a copy that redraws every picture whole, for the benchmarks' own check
#else
  const bool whole = !s.any || image.width != columns || image.height != rows || image.graphics != graphics;
#endif
  const CursorOverlay was = image.cursor;
  image.width = columns;
  image.height = rows;
  image.graphics = graphics;
  image.cursor = CursorOverlay{(flags & kViewCursor) != 0, v[3], v[4], (flags & kViewInsert) != 0, v[5]};
  const std::size_t n = static_cast<std::size_t>(columns) * rows;
  const int cellHeight = CellHeight(graphics);
  int x0 = columns, y0 = rows, x1 = 0, y1 = 0;  // the cells redrawn, as a rectangle
  auto mark = [&](int row, int col) {
    x0 = std::min(x0, col - 1), y0 = std::min(y0, row - 1), x1 = std::max(x1, col), y1 = std::max(y1, row);
  };
  if (whole) {
    image.cells.resize(n);
    for (std::size_t i = 0; i < n; ++i) image.cells[i] = Cell{v[kViewHeader + i * 2], v[kViewHeader + i * 2 + 1]};
    RenderScreen(image, s.pixels);
    s.any = true;
    Copy(s, 0, 0, s.pixels.width, s.pixels.height);
    x0 = y0 = 0, x1 = columns, y1 = rows;
  } else {
    const bool cursorMoved = !(was == image.cursor);
    for (std::size_t i = 0; i < n; ++i) {
      const Cell cell{v[kViewHeader + i * 2], v[kViewHeader + i * 2 + 1]};
      const int row = static_cast<int>(i) / columns + 1, col = static_cast<int>(i) % columns + 1;
      const bool underCursor =
          cursorMoved && ((was.row == row && was.col == col) || (image.cursor.row == row && image.cursor.col == col));
      if (cell == image.cells[i] && !underCursor) continue;
      image.cells[i] = cell;
      RenderCell(image, row, col, s.pixels);
      Copy(s, (col - 1) * kCellWidth, (row - 1) * cellHeight, col * kCellWidth, row * cellHeight);
      mark(row, col);
    }
  }
  static_assert(sizeof(Cell) == 2);
  static_assert(std::endian::native == std::endian::little, "the canvas takes a pixel's bytes red first");
  const bool changed = x1 > x0;
  yard_page_draw(reinterpret_cast<const uint8_t*>(s.rgba.data()), s.pixels.width, s.pixels.height, image.cells.data(),
                 columns, rows, changed ? x0 * kCellWidth : 0, changed ? y0 * cellHeight : 0,
                 changed ? (x1 - x0) * kCellWidth : 0, changed ? (y1 - y0) * cellHeight : 0);
  return 1;
}
}
