/*
 * Lays a screen image out as a grid of terminal cells, and turns mouse positions on that grid back
 * into image cells. For the picture, PlacePicture decides where it stands, Columns splits each
 * cell over two terminal columns, and the cursor is mixed into the colours last. PictureMouse
 * undoes the same arithmetic, so it needs the placement the picture was drawn with. The start-up
 * screen skips placement and doubling. Nothing is kept between calls; the caller owns the grid,
 * which is refilled each time.
 */
#include "platform/terminal/picture.h"

#include "platform/tables.h"
#include "platform/terminal/key_decoder.h"

namespace yard {

namespace {

constexpr uint8_t kTextColour = 7;  // light grey: the start-up screen's own colour
constexpr char32_t kLowerHalf = U'\u2584';
constexpr char32_t kFullBlock = U'\u2588';

}  // namespace

char32_t GlyphChar(uint8_t glyph) {
  if (IsBlankGlyph(glyph)) return U' ';
  return kCp437Unicode[glyph];
}

CellColumns Columns(uint8_t glyph) {
  const char32_t ch = GlyphChar(glyph);
  switch (glyph) {
    case 176:
    case 177:
    case 178:
    case 219:
    case 220:
    case 223:
      return {ch, ch};
    // The cell is two columns wide, so half of it is one whole column: a full block beside a
    // space, not a half-block character.
    case 221:  // left half
      return {kFullBlock, U' '};
    case 222:  // right half
      return {U' ', kFullBlock};
    // Line drawings whose arm to the right is single...
    case 192:
    // Corners and tees with no arm to the right, such as 180, 191 and 217, are left to the
    // default, or a stray dash would follow them.
    case 193:
    case 194:
    case 195:
    case 196:
    case 197:
    case 199:
    case 208:
    case 210:
    case 211:
    case 214:
    case 215:
    case 218:
      return {ch, U'\u2500'};
    // ...or double.
    case 198:
    case 200:
    case 201:
    case 202:
    case 203:
    case 204:
    case 205:
    case 206:
    case 207:
    case 209:
    case 212:
    case 213:
    case 216:
      return {ch, U'\u2550'};
    default:
      return {ch, U' '};
  }
}

std::string TooSmallMessage(int width, int height) {
  return "needs 80 x 24, this terminal is " + std::to_string(width) + " x " + std::to_string(height);
}

// With a 40 x 25 image, 100 x 30 gives rows 25, top 2 and left 10; 80 x 24 gives rows 24 and no
// margins, dropping the last image row.
PicturePlace PlacePicture(int imageWidth, int imageHeight, int width, int height) {
  PicturePlace p;
  if (width < kPictureColumns || height < kPictureRows) return p;
  p.shown = true;
  p.rows = height > imageHeight ? imageHeight : height;
  p.top = (height - p.rows) / 2;
  p.left = (width - 2 * imageWidth) / 2;
  return p;
}

// On false the event is left untouched. Modifier bits are ignored.
bool PictureMouse(const MouseReport& report, const PicturePlace& place, int imageWidth, MouseEvent& event) {
  constexpr int kMotion = 32, kWheel = 64;
  // Tested before the low two bits are read: a wheel code of 64 has 0 there and would pass for the
  // left button.
  if (report.code & (kWheel | 128)) return false;
  const int button = report.code & 3;
  if (button == 3 && !report.release) return false;  // motion with no button held
  // Three entries are enough, since 3 gets this far only on a release and is then mapped without
  // the table.
  static constexpr MouseEvent::Button kButtons[3] = {MouseEvent::Button::kLeft, MouseEvent::Button::kMiddle,
                                                     MouseEvent::Button::kRight};
  // Some terminals report every release as button 3.
  event.button = button == 3 ? MouseEvent::Button::kLeft : kButtons[button];
  // Release is tested first, so it wins even when the motion bit is set.
  event.action = report.release                 ? MouseEvent::Action::kRelease
                 : (report.code & kMotion) != 0 ? MouseEvent::Action::kDrag
                                                : MouseEvent::Action::kPress;
  const int row = report.row - place.top;
  const int dc = report.col - place.left;
  if (place.shown && row >= 1 && row <= place.rows && dc >= 1 && dc <= 2 * imageWidth) {
    event.row = row;
    // Both columns of a cell give the same number: dc 1 and 2 give 1, 79 and 80 give 40.
    event.col = (dc + 1) / 2;
  } else {
    // Outside the picture the event still counts, with 0, 0 as its position, which no cell has
    // because cells are 1-based.
    event.row = event.col = 0;
  }
  return true;
}

void ComposeGraphics(const ScreenImage& image, int width, int height, TermGrid& grid) {
  const TermCell black{U' ', kBlack, kBlack, false};
  grid.reset(width, height, black);
  const PicturePlace place = PlacePicture(image.width, image.height, width, height);
  if (!place.shown) {
    const std::string msg = TooSmallMessage(width, height);
    const TermCell text{U' ', PaletteRgb(kTextColour), kBlack, false};
    for (int i = 0; i < static_cast<int>(msg.size()) && i < width; ++i) {
      TermCell c = text;
      c.ch = static_cast<unsigned char>(msg[i]);
      grid.at(1, i + 1) = c;
    }
    return;
  }
  const int rows = place.rows, top = place.top, left = place.left;
  const CursorOverlay& cur = image.cursor;
  // Stops at the rows that fit, not at the image height, so at() stays inside the grid.
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= image.width; ++c) {
      const Cell& cell = image.at(r, c);
      const CellColumns cols = Columns(cell.glyph);
      TermCell first{cols.first, PaletteRgb(cell.colour), kBlack, false};
      TermCell second = first;
      second.ch = cols.second;
      if (cur.visible && cur.row == r && cur.col == c) {
        if (!cur.insert) {
          // XOR over the whole cell: the background takes the cursor
          // colour and the glyph its XOR with the cell's colour.
          first.fg = second.fg = PaletteRgb(static_cast<uint8_t>(cell.colour ^ cur.colour));
          first.bg = second.bg = PaletteRgb(cur.colour);
        } else {
          // The lower half only: a half block carries the cursor colour,
          // and the glyph, when there is one, stays readable underlined.
          if (first.ch == U' ') {
            first = TermCell{kLowerHalf, PaletteRgb(cur.colour), kBlack, false};
          } else {
            first.underline = true;
          }
          // The second column loses its own character, even a line's arm, so the cursor bar spans
          // the cell.
          second = TermCell{kLowerHalf, PaletteRgb(cur.colour), kBlack, false};
        }
      }
      grid.at(top + r, left + 2 * c - 1) = first;
      grid.at(top + r, left + 2 * c) = second;
    }
  }
}

void ComposeStartup(const ScreenImage& image, TermGrid& grid) {
  grid.reset(image.width, image.height, TermCell{});
  for (int r = 1; r <= image.height; ++r) {
    for (int c = 1; c <= image.width; ++c) {
      const Cell& cell = image.at(r, c);
      const bool cursorHere = image.cursor.visible && image.cursor.row == r && image.cursor.col == c;
      // An untouched cell under the cursor must still be drawn, or the cursor would vanish there.
      if (cell == kUntouched && !cursorHere) {
        grid.at(r, c) = kKeep;
        continue;
      }
      TermCell t;
      t.ch = GlyphChar(cell.glyph);
      if (cell.colour != kTextColour) t.fg = PaletteRgb(cell.colour);
      if (image.cursor.visible && image.cursor.row == r && image.cursor.col == c) {
        t.fg = PaletteRgb(static_cast<uint8_t>(cell.colour ^ image.cursor.colour));
        t.bg = PaletteRgb(image.cursor.colour);
        if (image.cursor.insert) {
          // Replaces the block cursor colours set just above, putting the background back to the
          // terminal's own.
          t = TermCell{t.ch == U' ' ? kLowerHalf : t.ch, PaletteRgb(image.cursor.colour), kDefaultColour, t.ch != U' '};
        }
      }
      grid.at(r, c) = t;
    }
  }
}

}  // namespace yard
