/*
 * Checks a map from cell text to saved file: splitting a cell into colour and code, emptying
 * invisible cells, drawing on a headless console, and reading and writing the .dat file. The file
 * tests work in a temporary folder, where they compare the writer's bytes or feed hand-made ones
 * to the reader. Failures arrive as ConsoleError, which ErrorOf and readAll turn into codes. The
 * console has one file open at a time, so a reader must be closed before the next open or save.
 */
#include "core/map_file.h"
#include "core/map_grid.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/headless/headless.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

using ::yard::testing::Entries;
using ::yard::testing::ReadBytes;
using ::yard::testing::WriteBytes;

namespace fs = std::filesystem;
using namespace std::string_literals;

// The file of an all-empty map, written out here on its own: the tests of
// the map writer compare against it.
std::string EmptyMapBytes() {
  std::string bytes;
  // Three characters and CR LF make five bytes a cell, so the 324 cells come to 1620 bytes.
  for (int i = 0; i < kMapCells; ++i) bytes += "0-0\r\n";
  return bytes;
}

// Members are built in the order declared, so fe must stand before con and folder before dir,
// which are made from them.
struct MapFileTest : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardedit"};
  ::yard::testing::TempFolder folder{"map_grid_test"};
  const fs::path dir = folder.path();

  void SetUp() override { con.setMode(); }
  // Gives a path without its extension: the reader and the writer add ".dat" themselves, so
  // base("map") is the file dir / "map.dat".
  std::string base(const std::string& name) const { return folder.base(name); }

  // Every cell read from the file, up to the first failure (its code, or 0).
  std::pair<std::vector<std::string>, int> readAll(const std::string& name, int limit = kMapCells + 1) {
    // The default limit is one above the cell count, so a file of exactly 324 cells still reaches
    // the read that fails. With a limit of 324 the loop stops first and the code stays 0.
    MapFileReader reader(con);
    reader.open(base(name));
    std::vector<std::string> cells;
    int code = 0;
    try {
      while (static_cast<int>(cells.size()) < limit) cells.push_back(reader.readCell());
    } catch (const ConsoleError& e) {
      code = e.code();
    }
    // Runs after a failed read too. Without it the console would still have the file open, and the
    // next open in a test's loop would be refused.
    reader.close();
    return {cells, code};
  }
};

// Gives the code of the ConsoleError that f raises, or 0 when f returns. Another kind of exception
// passes through and fails the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ConsoleError& e) {
    return e.code();
  }
  return 0;
}

// --- cells --------------------------------------------------------------------

TEST(MapGrid, FillLeavesTheMarginEmpty) {
  MapGrid grid;
  grid.fill(kEmptyCell);
  for (int x = 0; x <= kMapWidth + 1; ++x)
    for (int y = 0; y <= kMapHeight + 1; ++y) {
      // The grid has a ring of cells around the map, at 0 and at one past the width and height.
      // fill must leave that ring as empty text, which is not the same as the empty cell "0-0".
      const bool margin = x == 0 || y == 0 || x == kMapWidth + 1 || y == kMapHeight + 1;
      EXPECT_EQ(grid.at(x, y), margin ? "" : "0-0") << x << "," << y;
    }
}

// The text before the dash is the colour and the text after it the code. In " 3--5" the dashes are
// the third and fourth characters; the later one splits, so the parts read 3 and 5, not 3 and -5.
TEST(MapGrid, ParseCellSplitsAtTheLastDashOfTheFirstFive) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
    float colour, code;
  };
  // The code part is cut at ten characters before it is read: in " 3- 1        99" the blank, the
  // 1 and eight more blanks use them up, so the 99 is lost and the code is 1.
  const Case cases[] = {
      {"editor text", " 15- 178", true, 15, 178},
      {"read-back text", "15- 178", true, 15, 178},
      {"empty cell", "0-0", true, 0, 0},
      {"code zero", "5-0", true, 5, 0},
      {"two dashes: the second splits", " 3--5", true, 3, 5},
      {"dash first: empty colour part", "-5", true, 0, 5},
      {"dash at five", "1234-7", true, 1234, 7},
      {"code part is ten characters", " 3- 1        99", true, 3, 1},
      {"long digits cut at ten", "3-123456789012", true, 3, 1234567890.0f},
      {"no number in the parts", "a-b", true, 0, 0},
      {"dash at six is not seen", "12345-6", false, 7, 9},
      {"empty text", "", false, 7, 9},
      {"no dash", "abc", false, 7, 9},
  };
  for (const Case& c : cases) {
    // Preset to values that show whether ParseCell stored anything: the cases that find no dash
    // expect 7 and 9 still in place.
    float colour = 7, code = 9;
    EXPECT_EQ(ParseCell(c.text, colour, code), c.found) << c.name;
    EXPECT_EQ(colour, c.colour) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST(MapGrid, ParseCellThatFailsChangesNothing) {
  float colour = 7, code = 9;
  // The colour part "1" is a good number and the code part raises the error. That colour is still
  // 7 afterwards shows that nothing is stored until both parts have been read.
  EXPECT_EQ(ErrorOf([&] { ParseCell("1-1.5%", colour, code); }), err::kTypeMismatch);
  EXPECT_EQ(colour, 7);
  EXPECT_EQ(code, 9);
}

// A cell is invisible when its colour is 0 or its code is 0, 32 or 255. The numbers are compared
// unrounded, so 32.5 stays, and a visible cell keeps its text as it was, trailing junk included.
TEST(MapGrid, NormalizeCellEmptiesInvisibleCellsOnly) {
  struct Case {
    std::string text;
    std::string after;
  };
  const Case cases[] = {
      {"0-0", "0-0"},         {"5-0", "0-0"},           {" 3- 0", "0-0"},
      {" 3- 32", "0-0"},      {" 3- 255", "0-0"},       {" 0- 65", "0-0"},
      {" 3- 254", " 3- 254"}, {" 3- 31", " 3- 31"},     {"3-65 junk", "3-65 junk"},
      {" 3--32", "0-0"},      {" 3- 32.5", " 3- 32.5"},
  };
  for (const Case& c : cases) {
    float colour = -1, code = -1;
    ASSERT_TRUE(ParseCell(c.text, colour, code)) << c.text;
    CellText cell = c.text;
    NormalizeCell(cell, colour, code);
    EXPECT_EQ(cell, c.after) << c.text;
  }
}

// A number's text starts with a blank, or with the minus sign when it is negative, and a dash
// joins the two. So 15 and 178 give " 15- 178", while a drawn 0 and 0 give " 0- 0", which differs
// from the empty cell's "0-0".
TEST(MapGrid, MakeCellTextJoinsNumberTexts) {
  EXPECT_EQ(MakeCellText(15, 178), " 15- 178");
  EXPECT_EQ(MakeCellText(4, 219), " 4- 219");
  EXPECT_EQ(MakeCellText(1, 1), " 1- 1");
  EXPECT_EQ(MakeCellText(0, 0), " 0- 0");
  EXPECT_EQ(MakeCellText(-1, 1.5f), "-1- 1.5");
}

struct DrawTest : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  void SetUp() override { con.setMode(); }
  const Cell& at(int row, int col) { return con.screen().at(row, col); }
};

TEST_F(DrawTest, DrawCellPlacesTheGlyphInsideTheFrame) {
  // Map cell (x, y) lands on screen row y + 4, column x + 6: the first cell goes to row 5, column
  // 7, and the last one, (27, 12), to row 16, column 33.
  DrawCell(con, 1, 1, 4, 219);
  DrawCell(con, 27, 12, 15, 178);
  EXPECT_EQ(at(5, 7).glyph, 219);
  EXPECT_EQ(at(5, 7).colour, 4);
  EXPECT_EQ(at(16, 33).glyph, 178);
  EXPECT_EQ(at(16, 33).colour, 15);
  // Drawing ends the line, so the cursor waits at the start of the row below the last cell.
  EXPECT_EQ(con.screen().row(), 17);
  EXPECT_EQ(con.screen().col(), 1);
}

// Colour, place and glyph are set one after the other, each failing on its
// own: a refused colour changes nothing, a refused code leaves the colour set
// and the cursor on the cell, and neither draws.
TEST_F(DrawTest, DrawCellOutOfRangeFailsWhereItStops) {
  struct Case {
    const char* name;
    float colour, code;
    uint8_t colourAfter;
    int rowAfter, colAfter;
  };
  // Codes are rounded before the range check: 255.5 becomes 256 and -0.6 becomes -1, both outside
  // 0 to 255.
  const Case cases[] = {
      {"colour 256", 256, 65, 3, 2, 2},
      {"colour -1", -1, 65, 3, 2, 2},
      {"code 256", 4, 255.5f, 4, 5, 7},
      {"code -1", 4, -0.6f, 4, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Colour 3 and place (2, 2) are set anew for each case, so the values left after the failure
    // tell which of the steps had been taken.
    con.setColor(3);
    con.locate(2, 2);
    EXPECT_EQ(ErrorOf([&] { DrawCell(con, 1, 1, c.colour, c.code); }), err::kIllegalFunctionCall);
    // The corner of the screen is not drawn on here, so its glyph stands for an untouched cell.
    EXPECT_EQ(at(5, 7).glyph, con.screen().at(1, 1).glyph);
    EXPECT_EQ(con.screen().colour(), c.colourAfter);
    EXPECT_EQ(con.screen().row(), c.rowAfter);
    EXPECT_EQ(con.screen().col(), c.colAfter);
  }
}

TEST_F(DrawTest, ShowCellEmptiesAndCarriesValuesOverACellWithoutDash) {
  MapGrid grid;
  grid.at(1, 1) = " 3- 32";
  grid.at(2, 1) = "15- 178";
  grid.at(3, 1) = "garbage";
  // ShowCell takes these by reference, and they carry over from call to call. That is how a cell
  // without a dash gets the look of the one shown before it.
  float colour = 0, code = 0;
  ShowCell(con, grid, 1, 1, colour, code);
  EXPECT_EQ(grid.at(1, 1), "0-0");
  // The grid's text was emptied, yet the cell was drawn with the values parsed beforehand, so its
  // colour is 3.
  EXPECT_EQ(at(5, 7).colour, 3);
  ShowCell(con, grid, 2, 1, colour, code);
  ShowCell(con, grid, 3, 1, colour, code);
  EXPECT_EQ(grid.at(3, 1), "garbage");
  // "garbage" has no dash, so the 15 and 178 of the second cell are drawn again, at column 3 + 6 =
  // 9.
  EXPECT_EQ(at(5, 9).glyph, 178);
  EXPECT_EQ(at(5, 9).colour, 15);
}

// --- the map file ---------------------------------------------------------------

TEST_F(MapFileTest, WorkedExampleByteForByte) {
  MapGrid grid;
  grid.fill(kEmptyCell);
  grid.at(2, 1) = MakeCellText(4, 219);
  grid.at(3, 1) = MakeCellText(15, 178);
  grid.at(1, 2) = MakeCellText(14, 1);
  WriteMapFile(con, base("map"), grid);

  // The bytes are spelled out rather than built with MakeCellText, so a mistake there can't hide
  // by appearing on both sides of the comparison.
  std::string expected;
  for (int line = 1; line <= kMapCells; ++line) {
    if (line == 2)
      expected += "\x20\x34\x2D\x20\x32\x31\x39\x0D\x0A";
    else if (line == 3)
      expected += "\x20\x31\x35\x2D\x20\x31\x37\x38\x0D\x0A";
    else if (line == 28)
      expected += "\x20\x31\x34\x2D\x20\x31\x0D\x0A";
    else
      expected += "\x30\x2D\x30\x0D\x0A";
  }
  EXPECT_EQ(ReadBytes(dir / "map.dat"), expected);

  auto [cells, code] = readAll("map");
  EXPECT_EQ(code, err::kInputPastEnd);
  ASSERT_EQ(cells.size(), 324u);
  EXPECT_EQ(cells[0], "0-0");
  // The reader trims the blank that the writer put in front, so text read back is one character
  // shorter than what was saved. ParseCell gives the same numbers for both.
  EXPECT_EQ(cells[1], "4- 219");
  EXPECT_EQ(cells[2], "15- 178");
  EXPECT_EQ(cells[27], "14- 1");
  EXPECT_EQ(cells[323], "0-0");
  float colour = -1, glyph = -1;
  ASSERT_TRUE(ParseCell(cells[1], colour, glyph));
  EXPECT_EQ(colour, 4);
  EXPECT_EQ(glyph, 219);
}

TEST_F(MapFileTest, AllEmptyMapIs1620Bytes) {
  MapGrid grid;
  grid.fill(kEmptyCell);
  WriteMapFile(con, base("empty"), grid);
  const std::string bytes = ReadBytes(dir / "empty.dat");
  EXPECT_EQ(bytes.size(), 1620u);
  EXPECT_EQ(bytes, EmptyMapBytes());
  // Nothing but the map may be left in the folder once a save is done.
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"empty.dat"});
}

TEST_F(MapFileTest, FullGridRoundTrip) {
  MapGrid grid;
  // Codes go up by one from cell to cell and wrap at 256, and cells that share a code differ in
  // colour, so a lost, doubled or swapped cell shows. Cell (1, 1) gets colour 8 and code 28.
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) grid.at(x, y) = MakeCellText((x * 7 + y) % 256, (x + 27 * y) % 256);
  WriteMapFile(con, base("full"), grid);

  MapFileReader reader(con);
  reader.open(base("full"));
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) {
      const CellText read = reader.readCell();
      // The colours here are positive, so the first character dropped from the saved text is the
      // blank the reader trims.
      ASSERT_EQ(read, grid.at(x, y).substr(1)) << x << "," << y;
      float c1 = -1, g1 = -1, c2 = -2, g2 = -2;
      ASSERT_TRUE(ParseCell(read, c1, g1));
      ASSERT_TRUE(ParseCell(grid.at(x, y), c2, g2));
      EXPECT_EQ(c1, c2);
      EXPECT_EQ(g1, g2);
    }
  // The grid took 324 fields, and one read more must find the end of the file.
  EXPECT_EQ(ErrorOf([&] { reader.readCell(); }), err::kInputPastEnd);
  reader.close();
  EXPECT_FALSE(reader.isOpen());
}

TEST_F(MapFileTest, FieldRule) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> cells;  // then the next read fails with 62
  };
  std::string short323;
  for (int i = 0; i < 323; ++i) short323 += " 1- 2\r\n";
  // Outside quotes a field ends at a comma, a CR or the end of the file. A lone LF is dropped and
  // takes a CR right after it along, so "a\n\rb" is the one field "ab". Blanks before the end give
  // no field, but a last byte 0 gives an empty one. The literal with zero bytes is split so that
  // "\0" and the digit after it don't merge into one octal escape, and its s suffix keeps the text
  // from stopping at the first zero.
  const Case cases[] = {
      {"leading blank dropped", " 15- 178\r\n0-0\r\n", {"15- 178", "0-0"}},
      {"blanks trimmed at both ends", "  7- 65  \r\n", {"7- 65"}},
      {"tabs at the start trimmed, at the end kept", "\t 7- 65\t\r\n", {"7- 65\t"}},
      {"empty line is an empty text", "\r\n5-5\r\n", {"", "5-5"}},
      {"comma splits and shifts", "3- 65,4- 66\r\n5- 67\r\n", {"3- 65", "4- 66", "5- 67"}},
      {"quoted field keeps its leading blank", "\" 3- 65\"\r\n0-0\r\n", {" 3- 65", "0-0"}},
      {"quoted field holds commas and line ends", "\"a,b\r\nc  \"  ,d\r\n", {"a,b\r\nc  ", "d"}},
      {"byte after a closing quote starts a field", "\"ab\"x\r\n", {"ab", "x"}},
      {"quote inside a field is ordinary", "a\"b\"\r\n", {"a\"b\""}},
      {"unclosed quote runs to the end", "\"ab\r\ncd", {"ab\r\ncd"}},
      {"LF-only lines are one field", "0-0\n 4- 219\n0-0\n", {"0-0 4- 2190-0"}},
      {"CR after a lone LF does not end", "a\n\rb\r\nc\r\n", {"ab", "c"}},
      {"LF after CR LF is a lone LF", "a\r\n\nb\r\n", {"a", "b"}},
      {"CR-only lines", "0-0\r 4- 219\r", {"0-0", "4- 219"}},
      {"no final line end", "0-0\r\n 5- 6", {"0-0", "5- 6"}},
      {"byte 26 ends the file", "0-0\r\n 5- 6\x1a 7- 8\r\n", {"0-0", "5- 6"}},
      {"byte 26 before a field", "0-0\r\n\x1a", {"0-0"}},
      {"bytes 0 dropped",
       "0-\0"s
       "0\r\n\0"s,
       {"0-0", ""}},
      {"blanks only before the end", "0-0\r\n   ", {"0-0"}},
      {"empty file", "", {}},
      {"fewer than 324 fields", short323, std::vector<std::string>(323, "1- 2")},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / "f.dat", c.bytes);
    auto [cells, code] = readAll("f");
    EXPECT_EQ(cells, c.cells) << c.name;
    EXPECT_EQ(code, err::kInputPastEnd) << c.name;
  }
}

TEST_F(MapFileTest, LinesAfterTheLastCellAreNotRead) {
  WriteBytes(dir / "long.dat", EmptyMapBytes() + "9-9\r\n");
  // With the limit at 324 the reader is not asked for the "9-9" line, so no end-of-file error
  // comes up.
  auto [cells, code] = readAll("long", kMapCells);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(cells, std::vector<std::string>(kMapCells, "0-0"));
}

TEST_F(MapFileTest, OpenFailures) {
  // A folder that bears the map's extension makes the open find something that is not a file.
  // "plain" has no extension, so that it can stand where a path expects a folder.
  fs::create_directory(dir / "folder.dat");
  WriteBytes(dir / "plain", "x");
  struct Case {
    const char* name;
    std::string baseName;
    int code;
  };
  const Case cases[] = {
      {"no such file", base("missing"), err::kFileNotFound},
      {"bare name not here", "no-such-map-here", err::kFileNotFound},
      {"no such folder", base("nowhere/map"), err::kPathNotFound},
      {"folder is a file", base("plain/map"), err::kPathNotFound},
      {"a folder", base("folder"), err::kPathFileAccess},
      {"name too long", base(std::string(300, 'm')), err::kBadFileName},
      {"NUL in the name", base("ma\0p"s), err::kBadFileName},
  };
  for (const Case& c : cases) {
    MapFileReader reader(con);
    EXPECT_EQ(ErrorOf([&] { reader.open(c.baseName); }), c.code) << c.name;
    EXPECT_FALSE(reader.isOpen()) << c.name;
  }
  // A failed open holds nothing: the next one may open.
  WriteBytes(dir / "ok.dat", "1-1\r\n");
  MapFileReader reader(con);
  reader.open(base("ok"));
  EXPECT_EQ(reader.readCell(), "1-1");
}

TEST_F(MapFileTest, OneFileAtATime) {
  WriteBytes(dir / "a.dat", "1-1\r\n");
  // The open file belongs to the console, not to the reader: while first has it, second and
  // WriteMapFile are refused as well.
  MapFileReader first(con), second(con);
  EXPECT_EQ(ErrorOf([&] { first.readCell(); }), err::kBadFileNumber);
  first.open(base("a"));
  EXPECT_EQ(ErrorOf([&] { first.open(base("a")); }), err::kFileAlreadyOpen);
  EXPECT_EQ(ErrorOf([&] { second.open(base("a")); }), err::kFileAlreadyOpen);
  MapGrid grid;
  grid.fill(kEmptyCell);
  EXPECT_EQ(ErrorOf([&] { WriteMapFile(con, base("b"), grid); }), err::kFileAlreadyOpen);
  // The save was refused before it created its file.
  EXPECT_FALSE(fs::exists(dir / "b.dat"));
  // The refused calls left first open and at its first field.
  EXPECT_EQ(first.readCell(), "1-1");
  first.close();
  second.open(base("a"));
  EXPECT_EQ(second.readCell(), "1-1");
}

// Names are code page 437; the file system's are UTF-8. Each code becomes
// its own character, so every name has a file of its own under the name the
// rest of the system shows, and maps saved under the bytes as typed still
// open.
TEST_F(MapFileTest, NamesAreUtf8OnDisk) {
  MapGrid grid;
  grid.fill("1-1");
  struct SaveCase {
    const char* name;
    std::string typed;
    std::string file;  // the UTF-8 name it is saved under
  };
  // Code page 437 has e acute at 0x82, which is C3 A9 in UTF-8, and e grave at 0x8A, which is C3
  // A8. Dropping the accents would give both the same letter.
  const SaveCase saves[] = {
      {"an accent", "caf\x82", "caf\xC3\xA9.dat"},
      {"e acute and e grave apart", "\x8A", "\xC3\xA8.dat"},
      {"a smiley glyph", "\x01", "\xE2\x98\xBA.dat"},
      {"the blank of code 255 is no space", "a\xFF", "a\xC2\xA0.dat"},
      {"a box and a house", "\xC9\x7F", "\xE2\x95\x94\xE2\x8C\x82.dat"},
  };
  for (const SaveCase& c : saves) {
    WriteMapFile(con, base(c.typed), grid);
    EXPECT_EQ(ReadBytes(dir / c.file), MapFileBytes(grid)) << c.name;
    EXPECT_FALSE(fs::exists(dir / (c.typed + ".dat"))) << c.name;
  }
  // As many files as saves: no two names fell together, and no working file stayed behind.
  EXPECT_EQ(Entries(dir).size(), std::size(saves));

  struct LoadCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name on disk, first cell
    std::string typed;
    std::string cell;  // the first cell read, empty when the open fails
    int code;
  };
  const LoadCase loads[] = {
      {"the UTF-8 name", {{"na\xC3\xAFve.dat", "2-2"}}, "na\x8Bve", "2-2", 0},
      {"the old name when there is no UTF-8 one", {{"na\x8Bve.dat", "3-3"}}, "na\x8Bve", "3-3", 0},
      {"the UTF-8 name before the old one",
       {{"na\xC3\xAFve.dat", "2-2"}, {"na\x8Bve.dat", "3-3"}},
       "na\x8Bve",
       "2-2",
       0},
      {"a folder named in UTF-8", {{"\xC3\xA9t\xC3\xA9/map.dat", "4-4"}}, "\x82t\x82/map", "4-4", 0},
      {"neither", {}, "na\x8Bve", "", err::kFileNotFound},
      {"neither, in a folder that is not there", {}, "\x82t\x82/map", "", err::kPathNotFound},
  };
  for (const LoadCase& c : loads) {
    // The folder starts empty for each case, or a file from the case before could answer the open.
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const auto& [file, cell] : c.files) {
      fs::create_directories((dir / file).parent_path());
      WriteBytes(dir / file, cell + "\r\n");
    }
    MapFileReader reader(con);
    EXPECT_EQ(ErrorOf([&] { reader.open(base(c.typed)); }), c.code) << c.name;
    // After a failed open there is no file to read, and readCell would raise an error of its own.
    if (c.code == 0) {
      EXPECT_EQ(reader.readCell(), c.cell) << c.name;
    }
    reader.close();
  }
}

// What a name may hold is decided before any system call, alike for the
// disk and for the browser's file system: at most 255 bytes of UTF-8 between
// two slashes, ".dat" included.
TEST_F(MapFileTest, LongNamesByTheirUtf8Bytes) {
  MapGrid grid;
  grid.fill("1-1");
  struct Case {
    const char* name;
    std::string typed;
    bool holds;
  };
  std::string e126;
  for (int i = 0; i < 126; ++i) e126 += "\x82";
  // The four bytes of ".dat" count: 251 letters make 255 and fit, 252 make 256 and don't. An
  // accent takes two bytes, so 125 of them make 254 with the extension and 126 make 256. The
  // folder of 128 accents is 256 bytes without one.
  const Case cases[] = {
      {"251 letters", std::string(251, 'a'), true},
      {"252 letters", std::string(252, 'a'), false},
      {"125 accents: 250 bytes", e126.substr(1), true},
      {"126 accents: 252 bytes", e126, false},
      {"251 letters in a folder", "sub/" + std::string(251, 'b'), true},
      {"a folder of 256 bytes", std::string(128, '\x82') + "/m", false},
  };
  fs::create_directory(dir / "sub");
  for (const Case& c : cases) {
    const int code = ErrorOf([&] { WriteMapFile(con, base(c.typed), grid); });
    EXPECT_EQ(code, c.holds ? 0 : err::kBadFileName) << c.name;
    MapFileReader reader(con);
    // The reader must judge a name as the writer did. Where the name holds, it opens the file
    // saved just above.
    EXPECT_EQ(ErrorOf([&] { reader.open(base(c.typed)); }), c.holds ? 0 : err::kBadFileName) << c.name;
    reader.close();
  }
}

TEST_F(MapFileTest, EndOfProgramClosesTheFile) {
  WriteBytes(dir / "a.dat", "1-1\r\n");
  MapFileReader reader(con);
  reader.open(base("a"));
  // endProgram leaves by throwing ProgramExit, and by then the console has closed the file, which
  // the reader must notice.
  EXPECT_THROW(con.endProgram(), ProgramExit);
  EXPECT_FALSE(reader.isOpen());
}

// --- saving -----------------------------------------------------------------------

struct SaveTest : MapFileTest {
  MapGrid grid;
  // Unlike anything a save writes, so finding it again proves that the map was not touched.
  std::string oldBytes = "old map\r\n";
  void SetUp() override {
    MapFileTest::SetUp();
    // Eight characters and CR LF make ten bytes a cell, hence the 324 * 10 bytes the tests expect
    // of a finished save.
    grid.fill(" 15- 178");
    WriteBytes(dir / "map.dat", oldBytes);
  }
};

TEST_F(SaveTest, ReplacesAnExistingMapKeepingItsMode) {
  // 0640 is set by hand so that a save that replaces the file has a mode to carry over.
  fs::permissions(dir / "map.dat", fs::perms(0640));
  WriteMapFile(con, base("map"), grid);
  EXPECT_EQ(ReadBytes(dir / "map.dat").size(), 324u * 10);
  EXPECT_EQ(fs::status(dir / "map.dat").permissions(), fs::perms(0640));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"map.dat"});
}

TEST_F(SaveTest, NewMapGetsTheUmaskMode) {
  // The umask belongs to the whole process, so it is put back right after the save. Taking 027
  // from the usual 0666 leaves 0640.
  const mode_t old = umask(027);
  WriteMapFile(con, base("new"), grid);
  umask(old);
  EXPECT_EQ(fs::status(dir / "new.dat").permissions(), fs::perms(0640));
}

TEST_F(SaveTest, ThroughALinkReplacesTheMapItPointsAt) {
  // The link's target is relative and so is looked up in the link's own folder. The save has to
  // follow it and leave the link itself in place.
  fs::create_symlink("map.dat", dir / "link.dat");
  WriteMapFile(con, base("link"), grid);
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(ReadBytes(dir / "map.dat").size(), 324u * 10);
}

// A save cut off half way: the file size limit makes the write fail after
// some bytes have gone into the new file, also for root.
TEST_F(SaveTest, FailedWriteLeavesTheOldMap) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The map needs 3240 bytes, so a limit of 1000 stops the write part way. The soft limit alone is
  // lowered, since an unprivileged process could not raise the hard one again.
  small.rlim_cur = 1000;
  // Ignoring the signal makes the write return an error; its default action would end the test
  // program.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = ErrorOf([&] { WriteMapFile(con, base("map"), grid); });
  // The limit and the signal are restored before the checks, as a failure report going to a file
  // would fall under the limit too.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(code, err::kDiskFull);
  EXPECT_EQ(ReadBytes(dir / "map.dat"), oldBytes);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"map.dat"});
  // Nothing stays attached: the next save works.
  WriteMapFile(con, base("map"), grid);
  EXPECT_EQ(ReadBytes(dir / "map.dat").size(), 324u * 10);
}

// The same limit with SIGXFSZ left as the system sets it, which ends a
// process that writes past the limit: the save fails with "Disk full"
// instead, and the program goes on. In a child, so a fault ends only it.
TEST_F(SaveTest, FileSizeLimitIsADiskFullNotTheEnd) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 1000;
    // 100 marks a set-up that failed, so the parent does not take it for the result of the save.
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(100);
    const int code = ErrorOf([&] { WriteMapFile(con, base("map"), grid); });
    // Still running, and the next write within the limit works.
    WriteMapFile(con, base("small"), MapGrid());
    // The code travels to the parent as the exit status. _exit skips the exit handlers and stream
    // flushes that the child has copied from the parent.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells a child killed by SIGXFSZ from one that ended by itself; the exit status has a meaning
  // only in the second case.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), err::kDiskFull);
  EXPECT_EQ(ReadBytes(dir / "map.dat"), oldBytes);
  // small.dat comes from the child's second save, and the failed one has left no file of its own.
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"map.dat", "small.dat"}));
}

TEST_F(SaveTest, SaveThatCannotStartLeavesEverything) {
  fs::create_directory(dir / "folder.dat");
  struct Case {
    const char* name;
    std::string baseName;
    int code;
  };
  const Case cases[] = {
      {"folder is a file", base("map.dat/inner"), err::kPathNotFound},
      {"no such folder", base("nowhere/map"), err::kPathNotFound},
      {"target is a folder", base("folder"), err::kPathFileAccess},
      {"name too long", base(std::string(300, 'm')), err::kBadFileName},
      {"NUL in the name", base("ma\0p"s), err::kBadFileName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { WriteMapFile(con, c.baseName, grid); }), c.code) << c.name;
    EXPECT_EQ(ReadBytes(dir / "map.dat"), oldBytes) << c.name;
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"folder.dat", "map.dat"})) << c.name;
    // The save aimed at the folder must not have put a file inside it either.
    EXPECT_TRUE(fs::is_empty(dir / "folder.dat")) << c.name;
  }
}

}  // namespace
}  // namespace yard
