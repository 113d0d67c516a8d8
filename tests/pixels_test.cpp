// The cells-to-pixels renderer and the fonts it draws with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/pixels/font.h"
#include "platform/pixels/picture_files.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/scaler.h"
#include "platform/tables.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

ScreenImage BlankScreen(bool graphics) {
  ScreenImage image;
  image.graphics = graphics;
  image.width = graphics ? 40 : 80;
  image.height = 25;
  image.cells.assign(static_cast<std::size_t>(image.width) * image.height,
                     Cell{32, graphics ? uint8_t{0} : uint8_t{7}});
  return image;
}

// All 256 glyphs in rows 1-7 (in colours 1..15 by turns), a solid block in
// each of the 256 colours in rows 9-15, and on row 20 a "B" in colour 10 under
// the overwrite cursor in colour 15.
ScreenImage TestGrid() {
  ScreenImage image = BlankScreen(true);
  for (int k = 0; k < 256; ++k) {
    image.at(1 + k / 40, 1 + k % 40) = Cell{static_cast<uint8_t>(k), static_cast<uint8_t>(1 + k % 15)};
    image.at(9 + k / 40, 1 + k % 40) = Cell{219, static_cast<uint8_t>(k)};
  }
  image.at(20, 5) = Cell{'B', 10};
  image.cursor = CursorOverlay{true, 20, 5, false, 15};
  return image;
}

void ExpectGoldenPicture(const std::string& name, const IndexedImage& actual) {
  const std::string path = std::string(YARD_SOURCE_DIR) + "/tests/golden/" + name + ".pgm";
  const char* update = std::getenv("YARD_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(WritePgm(path, actual));
    return;
  }
  IndexedImage expected;
  ASSERT_TRUE(ReadPgm(path, expected)) << "missing golden picture " << path
                                       << " (run with YARD_UPDATE_GOLDEN=1 to create it)";
  ASSERT_EQ(expected.width, actual.width);
  ASSERT_EQ(expected.height, actual.height);
  int differ = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x)
      if (expected.at(x, y) != actual.at(x, y) && differ++ == 0) {
        firstX = x;
        firstY = y;
      }
  if (differ > 0) {
    const std::string dump = std::string(YARD_BINARY_DIR) + "/" + name + ".actual.pgm";
    WritePgm(dump, actual);
    ADD_FAILURE() << differ << " pixels differ from " << path << ", the first at x " << firstX << ", y " << firstY
                  << "; the picture made is in " << dump;
  }
}

TEST(Font, KnownGlyphs) {
  struct Case {
    const char* name;
    int code;
    uint64_t rows;  // top row in the highest byte
  };
  const Case cases[] = {
      {"NUL is blank", 0, 0},
      {"space is blank", 32, 0},
      {"255 is blank", 255, 0},
      {"A", 65, 0x386CC6FEC6C6C600},
      {"full block", 219, 0xFFFFFFFFFFFFFFFF},
      {"cent, taken from code page 850", 155, 0x18187EC0C07E1818},
      {"yen, taken from code page 850", 157, 0x66663C7E187E1818},
      {"right guillemet", 175, 0x00CC663366CC0000},
  };
  for (const Case& c : cases) {
    uint64_t rows = 0;
    for (int y = 0; y < 8; ++y) rows = rows << 8 | kFont8x8[c.code][y];
    EXPECT_EQ(c.rows, rows) << c.name;
  }
  const uint8_t tallA[16] = {0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(tallA[y], kFont8x16['A'][y]) << "8 x 16 A, row " << y;
    EXPECT_EQ(0, kFont8x16[0][y] | kFont8x16[32][y] | kFont8x16[255][y]) << "8 x 16 blanks, row " << y;
    EXPECT_EQ(0xFF, kFont8x16[219][y]) << "8 x 16 full block, row " << y;
  }
}

TEST(Palette, EightBitValues) {
  const Palette& p = VgaPalette8();
  EXPECT_EQ((Rgb8{0, 0, 0}), p[0]);
  EXPECT_EQ((Rgb8{0, 0, 170}), p[1]);
  EXPECT_EQ((Rgb8{170, 85, 0}), p[6]);
  EXPECT_EQ((Rgb8{170, 170, 170}), p[7]);
  EXPECT_EQ((Rgb8{85, 85, 255}), p[9]);
  EXPECT_EQ((Rgb8{255, 255, 255}), p[15]);
  EXPECT_EQ((Rgb8{20, 20, 20}), p[17]);  // grey ramp 5
  EXPECT_EQ((Rgb8{0, 0, 255}), p[32]);
  EXPECT_EQ((Rgb8{0, 255, 0}), p[48]);
  EXPECT_EQ((Rgb8{0, 0, 0}), p[255]);
}

// Colour 6 (170, 85, 0) has three different channels, so any channel in the
// wrong place shows; alpha is always opaque, black included.
TEST(Palette, ThirtyTwoBitPixels) {
  const std::array<uint32_t, 256> argb = PalettePixels(VgaPalette8(), PixelOrder::kArgbWords);
  const std::array<uint32_t, 256> rgba = PalettePixels(VgaPalette8(), PixelOrder::kRgbaBytes);
  EXPECT_EQ(argb[6], 0xFFAA5500u);
  EXPECT_EQ(rgba[6], 0xFF0055AAu);
  EXPECT_EQ(argb[0], 0xFF000000u);
  EXPECT_EQ(rgba[0], 0xFF000000u);
  EXPECT_EQ(argb[15], 0xFFFFFFFFu);
}

TEST(Renderer, TestGridGolden) {
  const IndexedImage picture = RenderScreen(TestGrid());
  ASSERT_EQ(320, picture.width);
  ASSERT_EQ(200, picture.height);
  ExpectGoldenPicture("pixels_grid", picture);
}

// Cell (row, col) covers pixel columns 8(col - 1) to 8 col - 1 and rows
// 8(row - 1) to 8 row - 1: glyph bits in the cell's colour, the rest 0.
TEST(Renderer, CellPlacementAndColour) {
  ScreenImage image = BlankScreen(true);
  image.at(25, 40) = Cell{'A', 200};
  image.at(1, 1) = Cell{219, 255};
  const IndexedImage p = RenderScreen(image);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ((kFont8x8['A'][y] & (0x80 >> x)) ? 200 : 0, p.at(312 + x, 192 + y)) << x << "," << y;
      EXPECT_EQ(255, p.at(x, y));
    }
  EXPECT_EQ(0, p.at(8, 0));
  EXPECT_EQ(0, p.at(0, 8));
}

// The insert cursor changes only the lower four pixel rows of its cell, in
// the same way the overwrite cursor changes the whole cell.
TEST(Renderer, CursorShapes) {
  ScreenImage image = TestGrid();
  image.cursor.visible = false;
  const IndexedImage none = RenderScreen(image);
  image.cursor.visible = true;
  const IndexedImage overwrite = RenderScreen(image);
  image.cursor.insert = true;
  const IndexedImage insert = RenderScreen(image);
  const int left = 4 * 8, top = 19 * 8;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inCell = x >= left && x < left + 8 && y >= top && y < top + 8;
      if (!inCell) {
        ASSERT_EQ(none.at(x, y), overwrite.at(x, y)) << x << "," << y;
        ASSERT_EQ(none.at(x, y), insert.at(x, y)) << x << "," << y;
        continue;
      }
      EXPECT_EQ(none.at(x, y) ^ 15, overwrite.at(x, y)) << x << "," << y;
      EXPECT_EQ(y >= top + 4 ? overwrite.at(x, y) : none.at(x, y), insert.at(x, y)) << x << "," << y;
    }
  // Glyph pixels of the B (colour 10) become 10 ^ 15, the others 15.
  EXPECT_EQ(5, overwrite.at(left, top));
  EXPECT_EQ(15, overwrite.at(left, top + 7));
}

// A picture brought up to date by redrawing only some cells is the whole
// render of the new screen when those cells are the ones that changed plus
// the cursor's old and new cells.
TEST(Renderer, RedrawnCellsEqualAWholeRender) {
  struct Case {
    const char* name;
    void (*change)(ScreenImage&);
  };
  const Case cases[] = {
      {"a glyph", [](ScreenImage& s) { s.at(3, 7).glyph = 219; }},
      {"a colour only", [](ScreenImage& s) { s.at(25, 40).colour = 12; }},
      {"the cursor moves", [](ScreenImage& s) { s.cursor.col = 30; }},
      {"the cursor changes shape", [](ScreenImage& s) { s.cursor.insert = !s.cursor.insert; }},
      {"the cursor goes", [](ScreenImage& s) { s.cursor.visible = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenImage before = TestGrid();
    ScreenImage after = before;
    c.change(after);
    IndexedImage picture = RenderScreen(before);
    for (int row = 1; row <= after.height; ++row)
      for (int col = 1; col <= after.width; ++col) {
        const bool cursorCell = (before.cursor.row == row && before.cursor.col == col) ||
                                (after.cursor.row == row && after.cursor.col == col);
        if (!(before.at(row, col) == after.at(row, col)) || cursorCell) RenderCell(after, row, col, picture);
      }
    EXPECT_TRUE(picture == RenderScreen(after));
  }
}

// The start-up text screen: 8 x 16 glyphs, 640 x 400 for 80 x 25, its cursor
// in the lower half of the cell in insert mode.
TEST(Renderer, StartupTextScreen) {
  ScreenImage image = BlankScreen(false);
  image.at(2, 3) = Cell{'A', 7};
  image.at(25, 80) = Cell{219, 7};
  image.cursor = CursorOverlay{true, 3, 1, true, 7};
  const IndexedImage p = RenderScreen(image);
  ASSERT_EQ(640, p.width);
  ASSERT_EQ(400, p.height);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ((kFont8x16['A'][y] & (0x80 >> x)) ? 7 : 0, p.at(16 + x, 16 + y)) << x << "," << y;
      EXPECT_EQ(7, p.at(632 + x, 384 + y));
      EXPECT_EQ(y >= 8 ? 7 : 0, p.at(x, 32 + y)) << "cursor " << x << "," << y;
    }
}

uint32_t ArgbOf(uint8_t index) {
  const Rgb8 c = VgaPalette8()[index];
  return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

struct Window {
  int w, h;
  std::vector<uint32_t> px;
  Window(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height, 0xFF000000u) {}
};

// At a whole-number scale every window pixel is exactly its picture pixel's
// colour, with black bars outside the 4:3 picture.
TEST(Scaler, WholeNumberScalesAreExact) {
  uint32_t argb[256];
  for (int i = 0; i < 256; ++i) argb[i] = ArgbOf(static_cast<uint8_t>(i));
  const IndexedImage picture = RenderScreen(TestGrid());
  struct Case {
    int w, h;
  };
  for (const Case& c : {Case{1600, 1200}, Case{1700, 1200}, Case{1600, 1300}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Window win(c.w, c.h);
    Scaler scaler;
    const PixelRect dest = PictureRect(c.w, c.h);
    ASSERT_EQ(dest.w, 1600);
    scaler.setup(picture.width, picture.height, dest);
    const PixelRect drawn = scaler.draw(picture, argb, PixelRect{0, 0, 320, 200}, win.px.data(), win.w);
    EXPECT_EQ(drawn, dest);
    for (int Y = 0; Y < c.h; ++Y)
      for (int X = 0; X < c.w; ++X) {
        const bool inside = X >= dest.x && X < dest.x + dest.w && Y >= dest.y && Y < dest.y + dest.h;
        const uint32_t want = inside ? argb[picture.at((X - dest.x) / 5, (Y - dest.y) / 6)] : 0xFF000000u;
        ASSERT_EQ(win.px[static_cast<std::size_t>(Y) * c.w + X], want) << X << "," << Y;
      }
  }
}

// Between whole-number scales each window pixel is the block picture (each
// picture pixel a block of the next whole scale up) filtered linearly,
// sampled at the pixel's centre: within rounding of the same filter worked
// out in floating point.
TEST(Scaler, OtherScalesFilterTheBlockPicture) {
  uint32_t argb[256];
  for (int i = 0; i < 256; ++i) argb[i] = ArgbOf(static_cast<uint8_t>(i));
  const IndexedImage picture = RenderScreen(TestGrid());
  struct Case {
    int w, h;
  };
  for (const Case& c : {Case{1000, 750}, Case{1440, 1080}, Case{333, 250}, Case{641, 480}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const PixelRect dest = PictureRect(c.w, c.h);
    Scaler scaler;
    scaler.setup(picture.width, picture.height, dest);
    Window win(c.w, c.h);
    scaler.draw(picture, argb, PixelRect{0, 0, 320, 200}, win.px.data(), win.w);
    // The two picture pixels a window pixel's centre falls between along one
    // axis, and how far it is towards the second.
    struct Sample {
      int a, b;
      double t;
    };
    auto sample = [](int X, int src, int size) {
      const int scale = (size + src - 1) / src, big = scale * src;
      const double u = (X + 0.5) * big / size - 0.5;
      const int i = static_cast<int>(std::floor(u));
      return Sample{std::clamp(i, 0, big - 1) / scale, std::clamp(i + 1, 0, big - 1) / scale, u - i};
    };
    int worst = 0;
    for (int Y = 0; Y < dest.h; ++Y) {
      const Sample sy = sample(Y, 200, dest.h);
      for (int X = 0; X < dest.w; ++X) {
        const Sample sx = sample(X, 320, dest.w);
        const uint32_t got = win.px[static_cast<std::size_t>(dest.y + Y) * c.w + dest.x + X];
        for (int shift = 0; shift <= 16; shift += 8) {
          auto channel = [&](int x, int y) { return static_cast<double>((argb[picture.at(x, y)] >> shift) & 0xFF); };
          const double top = channel(sx.a, sy.a) * (1 - sx.t) + channel(sx.b, sy.a) * sx.t;
          const double bottom = channel(sx.a, sy.b) * (1 - sx.t) + channel(sx.b, sy.b) * sx.t;
          const double want = top * (1 - sy.t) + bottom * sy.t;
          worst = std::max(worst, static_cast<int>(std::lround(std::abs(want - ((got >> shift) & 0xFF)))));
        }
        ASSERT_LE(worst, 2) << X << "," << Y;
      }
    }
  }
}

// Drawing only the changed cells over the last picture gives exactly what
// drawing the whole new picture gives, at any window size, and touches only
// the window pixels it reports.
TEST(Scaler, ChangedCellsEqualAWholeDraw) {
  uint32_t argb[256];
  for (int i = 0; i < 256; ++i) argb[i] = ArgbOf(static_cast<uint8_t>(i));
  std::mt19937 rng(3);
  struct Case {
    int w, h;
  };
  for (const Case& c : {Case{1280, 960}, Case{1000, 750}, Case{333, 250}, Case{641, 480}, Case{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    ScreenImage image = TestGrid();
    IndexedImage before = RenderScreen(image);
    Scaler scaler;
    scaler.setup(before.width, before.height, PictureRect(c.w, c.h));
    Window win(c.w, c.h);
    scaler.draw(before, argb, PixelRect{0, 0, 320, 200}, win.px.data(), win.w);
    for (int k = 0; k < 6; ++k)
      image.at(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 40)) =
          Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    image.cursor.col = 9;
    const IndexedImage after = RenderScreen(image);
    const std::vector<uint32_t> untouched = win.px;
    std::vector<PixelRect> drawn;
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 40; ++col) {
        bool differs = false;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            differs |= before.at(col * 8 + x, row * 8 + y) != after.at(col * 8 + x, row * 8 + y);
        if (differs) drawn.push_back(scaler.draw(after, argb, PixelRect{col * 8, row * 8, 8, 8}, win.px.data(), win.w));
      }
    Window whole(c.w, c.h);
    scaler.draw(after, argb, PixelRect{0, 0, 320, 200}, whole.px.data(), whole.w);
    for (int Y = 0; Y < c.h; ++Y)
      for (int X = 0; X < c.w; ++X) {
        const std::size_t i = static_cast<std::size_t>(Y) * c.w + X;
        ASSERT_EQ(win.px[i], whole.px[i]) << X << "," << Y;
        if (win.px[i] != untouched[i]) {
          bool reported = false;
          for (const PixelRect& r : drawn) reported |= X >= r.x && X < r.x + r.w && Y >= r.y && Y < r.y + r.h;
          ASSERT_TRUE(reported) << X << "," << Y;
        }
      }
  }
}

TEST(PictureFiles, PgmRoundTripAndPpmColours) {
  IndexedImage image{3, 2, {0, 1, 15, 32, 200, 255}};
  const ::yard::testing::TempFolder folder("pixels_test");
  const std::string pgm = folder.base("roundtrip.pgm");
  ASSERT_TRUE(WritePgm(pgm, image));
  IndexedImage back;
  ASSERT_TRUE(ReadPgm(pgm, back));
  EXPECT_EQ(image, back);

  const std::string ppm = folder.base("colours.ppm");
  ASSERT_TRUE(WritePpm(ppm, image, VgaPalette8()));
  FILE* f = std::fopen(ppm.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  char header[16] = {};
  ASSERT_EQ(11u, std::fread(header, 1, 11, f));
  EXPECT_EQ(std::string("P6\n3 2\n255\n"), std::string(header));
  unsigned char rgb[18];
  ASSERT_EQ(18u, std::fread(rgb, 1, 18, f));
  std::fclose(f);
  EXPECT_EQ(170, rgb[5]);    // colour 1: blue 42 -> 170
  EXPECT_EQ(0, rgb[9 + 1]);  // colour 32: 0, 0, 63
  EXPECT_EQ(255, rgb[9 + 2]);
  EXPECT_FALSE(ReadPgm(ppm, back));
}

// The icon file as another program reads it: the glyph's pixels opaque in
// the cell's colour, the rest transparent. Bigger than one stored block, so
// the PNG's block framing is checked too.
TEST(PictureFiles, IconPngReadBack) {
  YARD_NEED(::yard::testing::Have("convert"), "ImageMagick (convert) is not installed");
  struct Case {
    Cell glyph;
    int scale;
  };
  const Case cases[] = {{Cell{2, 14}, 4}, {Cell{1, 6}, 1}, {Cell{219, 9}, 32}};
  const ::yard::testing::TempFolder folder("pixels_test");
  const std::string png = folder.base("icon.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const IndexedImage icon = IconImage(c.glyph, c.scale);
    ASSERT_EQ(icon.width, 8 * c.scale);
    ASSERT_EQ(icon.height, 8 * c.scale);
    ASSERT_TRUE(WritePng(png, icon, VgaPalette8()));
    std::string want;
    for (int y = 0; y < icon.height; ++y)
      for (int x = 0; x < icon.width; ++x) {
        const bool on = kFont8x8[c.glyph.glyph][y / c.scale] & (0x80 >> (x / c.scale));
        const Rgb8 rgb = VgaPalette8()[c.glyph.colour];
        want += on ? std::string{static_cast<char>(rgb.r), static_cast<char>(rgb.g), static_cast<char>(rgb.b), '\xff'}
                   : std::string(4, '\0');
      }
    int status = 0;
    const std::string got = ::yard::testing::Shell("convert png:" + png + " -depth 8 rgba:- 2>&1", &status);
    EXPECT_EQ(status, 0) << got;
    EXPECT_TRUE(got == want) << "the PNG reads back as other pixels (" << got.size() << " bytes)";
  }
}

}  // namespace
}  // namespace yard
