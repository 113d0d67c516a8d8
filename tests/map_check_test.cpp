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

}  // namespace
}  // namespace yard
