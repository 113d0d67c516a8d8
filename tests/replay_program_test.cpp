// yardreplay's command line: what it says, and its status, for files it
// cannot play, before any terminal or window is opened.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/replay_file.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux_pane.h"

namespace yard {
namespace {

namespace fs = std::filesystem;

// Runs the yardreplay program through a shell, once for each row of a table, and compares what it
// prints and its exit status with that row. The files the rows name are first laid out in a
// temporary folder: a golden replay with one bit changed, a plain map and a valid record of an
// unplayable map. The environment has no display and a data folder of its own, so the outcome
// depends on neither the user's desktop nor kept matches.
const std::string kReplay = YARD_BINARY_DIR "/replay/yardreplay";

// Standard error and output together, and the exit status.
std::string RunReplay(const std::string& args, const std::string& env, int& status) {
  std::string out;
  // `args` goes to the shell unquoted, so "a b" arrives as two arguments and "" as none; a caller
  // quotes paths itself. If popen fails, `status` keeps the caller's value.
  FILE* p = popen((env + " " + testing::Quote(kReplay) + " " + args + " 2>&1 </dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int raw = pclose(p);
  // An end by a signal gives -1, which no case expects.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(ReplayProgram, SaysWhyItCannotPlayAFile) {
  YARD_NEED(fs::exists(kReplay), "yardreplay was not built");
  testing::TempFolder dir;
  const std::string golden = std::string(YARD_SOURCE_DIR) + "/tests/golden/replays/map1_1.yardreplay";
  std::string damaged = testing::ReadBytes(golden);
  // Flipping one bit keeps the file's length, so this is damage inside a full-sized file.
  damaged[damaged.size() / 2] ^= 1;
  testing::WriteBytes(dir.path() / "damaged.yardreplay", damaged);
  testing::WriteBytes(dir.path() / "map.dat", testing::ReadBytes(std::string(YARD_SOURCE_DIR) + "/maps/map.dat"));
  // A whole record whose map the game refuses (no players).
  MatchRecord noPlayers;
  // ReplayFileBytes seals this as a sound file, so the refusal comes from laying out the map and
  // not from reading the record.
  noPlayers.mapBytes = "0-0\r\n";
  noPlayers.frames = 1;
  testing::WriteBytes(dir.path() / "empty.yardreplay", ReplayFileBytes(noPlayers));
  const std::string noData = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + testing::Quote(dir.base("data"));
  const struct Case {
    const char* name;
    std::string args;
    const char* says;
    int status;
  } cases[] = {
      {"no such file", testing::Quote(dir.base("none.yardreplay")), "none.yardreplay: no such file", 1},
      {"a folder", testing::Quote(dir.path().string()), ": not a file", 1},
      {"a map file", testing::Quote(dir.base("map.dat")), "map.dat: not a replay file", 1},
      {"a changed byte", testing::Quote(dir.base("damaged.yardreplay")), "the replay file is damaged", 1},
      {"a map without players", testing::Quote(dir.base("empty.yardreplay")), "cannot be laid out", 1},
      {"nothing kept yet", "", "no match kept in", 1},
      {"two names", "a b", "usage: yardreplay [FILE]", 2},
      {"help", "--help", "usage: yardreplay [FILE]", 0},
  };
  for (const Case& c : cases) {
    // -2 differs from every expected status and from RunReplay's -1, so a command that never
    // started fails the comparison.
    int status = -2;
    const std::string out = RunReplay(c.args, noData, status);
    EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(status, c.status) << c.name;
  }
}

}  // namespace
}  // namespace yard
