// Where the terminal and the window keep the records of matches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/keep/match_store.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

namespace fs = std::filesystem;

TEST(MatchStore, TheFolderFollowsTheDataHomeConvention) {
  const struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"data home set", "/data", "/home/a", "/data/boltyard/matches"},
      {"data home with a slash at its end", "/data/", "/home/a", "/data/boltyard/matches"},
      {"data home unset", nullptr, "/home/a", "/home/a/.local/share/boltyard/matches"},
      {"data home empty", "", "/home/a", "/home/a/.local/share/boltyard/matches"},
      {"data home relative", "data", "/home/a", "/home/a/.local/share/boltyard/matches"},
      {"nothing absolute", "data", "home", ""},
      {"nothing set", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchFolder(c.xdg, c.home), c.folder) << c.name;
}

// Records are made in a folder of the user's own, one file each even within
// one second, and past the limit the oldest go.
TEST(MatchStore, KeepsTheNewestUpToTheLimit) {
  testing::TempFolder dir;
  const std::string folder = dir.base("deep/boltyard/matches");
  const std::time_t t0 = 1800000000;
  std::vector<std::string> kept;
  for (int i = 0; i < 5; ++i) {
    kept.push_back(KeepMatchFile(folder, "record " + std::to_string(i), t0 + i / 2, 3));
    ASSERT_FALSE(kept.back().empty()) << i;
  }
  EXPECT_EQ(KeptMatchFiles(folder), std::vector<std::string>(kept.begin() + 2, kept.end()));
  EXPECT_EQ(testing::ReadBytes(kept.back()), "record 4");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(kept.back().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing half-written is left beside them.
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().extension(), ".yardreplay") << e.path();
}

// A folder that cannot be made is no failure of the program: nothing is kept.
TEST(MatchStore, AFolderThatCannotBeMadeKeepsNothing) {
  testing::TempFolder dir;
  testing::WriteBytes(dir.path() / "file", "x");
  EXPECT_EQ(KeepMatchFile(dir.base("file/matches"), "record", 1800000000), "");
  EXPECT_EQ(KeepMatchFile("", "record", 1800000000), "");
}

}  // namespace
}  // namespace yard
