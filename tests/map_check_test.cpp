// A map file judged as the programs' loaders judge it, by the console's
// message for what stops the load.
#include "core/map_check.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

std::string Cells(int count, const std::string& cell, const std::string& end = "\r\n") {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += cell + end;
  return bytes;
}

TEST(MapCheck, TellsWhatStopsTheLoad) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
  };
  const Case cases[] = {
      {"a map the editor writes", Cells(324, " 15- 178"), ""},
      {"lines after the last cell", Cells(330, "0-0"), ""},
      {"a short text", "hello\n", "Input past end of file"},
      {"one cell short", Cells(323, "0-0"), "Input past end of file"},
      {"lines ended by line feeds alone", Cells(324, "0-0", "\n"), "Input past end of file"},
      {"a colour no screen has", Cells(5, " 300- 65") + Cells(319, "0-0"), "Illegal function call"},
      {"a code no font has", Cells(323, "0-0") + " 4- 256\r\n", "Illegal function call"},
      // Drawn with the values of the cell before it, as the loaders draw it.
      {"a cell without a dash after a bad one", " 3- 999\r\nxyz\r\n" + Cells(322, "0-0"), "Illegal function call"},
      {"an empty file", "", "Input past end of file"},
  };
  ::yard::testing::TempFolder folder{"map_check_test"};
  for (const Case& c : cases) {
    ::yard::testing::WriteBytes(folder.path() / "m.dat", c.bytes);
    EXPECT_EQ(MapFileProblem(folder.base("m")), c.problem) << c.name;
  }
  EXPECT_EQ(MapFileProblem(folder.base("none")), "File not found");
}

// What a map takes of its file: cut there, the file still gives the same 324
// fields, and the cut is where the fields end.
TEST(MapCheck, SaysWhereTheMapEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t mapBytes;
  };
  const std::string map = Cells(324, " 15- 178");
  const Case cases[] = {
      {"a map the editor writes", map, map.size()},
      {"lines after the last cell", Cells(330, "0-0"), 324 * 5},
      {"a megabyte after it", Cells(324, "0-0") + std::string(1 << 20, 'x'), 324 * 5},
      {"commas share a line", Cells(162, "0-0,0-0"), 162 * 9},
      {"the last line end a lone CR", Cells(323, "0-0") + "0-0\rxyz", 323 * 5 + 4},
      {"a quoted last cell", Cells(323, "0-0") + "\"0-0\"  \r\nmore\r\n", 323 * 5 + 9},
      {"an end-of-file byte after it", map + "\x1a" + map, map.size()},
  };
  ::yard::testing::TempFolder folder{"map_check_test"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::yard::testing::WriteBytes(folder.path() / "m.dat", c.bytes);
    std::size_t mapBytes = 0;
    ASSERT_EQ(MapFileProblem(folder.base("m"), &mapBytes), "");
    EXPECT_EQ(mapBytes, c.mapBytes);
    ::yard::testing::WriteBytes(folder.path() / "cut.dat", c.bytes.substr(0, mapBytes));
    std::size_t again = 0;
    EXPECT_EQ(MapFileProblem(folder.base("cut"), &again), "");
    EXPECT_EQ(again, mapBytes);
  }
}

}  // namespace
}  // namespace yard
