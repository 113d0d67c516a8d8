// Saving where saving cannot work, by the map file writer and by the editor's
// save step (which shows why and keeps its map), and saving cut off by a
// kill: the map on disk is always a whole map, the old one or the new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/map_grid.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "tests/support/screen_dump.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"

namespace yard {
namespace {

using ::yard::testing::ReadBytes;
using ::yard::testing::WriteBytes;
using ::yard::testing::Entries;

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Scratch {
  fs::path path;
  Scratch() {
    path = fs::temp_directory_path() / ("reliability_save_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
    // Some cases save as the user nobody, who must reach the folder whatever
    // the umask made of it.
    fs::permissions(path, fs::perms(0755));
  }
  ~Scratch() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::string base(const std::string& name) const { return (path / name).string(); }
};

MapGrid Filled(std::string_view text) {
  MapGrid grid;
  grid.fill(text);
  return grid;
}

std::string FileOf(const MapGrid& grid) {
  std::string bytes;
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) bytes += grid.at(x, y) + "\r\n";
  return bytes;
}

// The console error a save raises; 0 when it worked.
int SaveError(const std::string& base, const MapGrid& grid) {
  HeadlessFrontend fe;
  Console con(fe, "yardedit");
  try {
    WriteMapFile(con, base, grid);
  } catch (const ConsoleError& e) {
    return e.code();
  }
  return 0;
}

// The console error a save raises, by the editor's save step: 0 when the
// save worked, else the code whose message the prompt line shows; 200 when
// the line shows none or the editor's map changed.
int EditorSaveError(const std::string& base, const MapGrid& grid) {
  HeadlessFrontend fe;
  Console con(fe, "yardedit");
  editor::EditorState st;
  con.setMode();
  st.grid = grid;
  st.fileName = base;
  editor::SaveStep(con, st);
  if (st.grid.cells != grid.cells || st.fileName != base) return 200;
  const std::string line = testing::RowText(con.screen().image(), editor::kPromptRow);
  if (!st.failureShown) return line.empty() ? 0 : 200;
  for (int code : {err::kPathFileAccess, err::kDiskFull, err::kTooManyFiles, err::kPathNotFound})
    if (line == std::string(editor::kPromptCol - 1, ' ') + ErrorMessage(code)) return code;
  return 200;
}

// Runs `body` in a child process, as the user nobody when `asNobody`; its
// exit status, or -1 when the child could not become that user.
int InChild(bool asNobody, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (asNobody && (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0))
      _exit(255);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// A read-only folder and a read-only map stop a user who is not root; root
// writes whatever the permissions say, so the saves run as nobody.
TEST(SaveFaults, ReadOnlyFolderOrMap) {
  Scratch dir;
  const fs::path locked = dir.path / "locked";
  const fs::path open = dir.path / "open";
  const std::string oldBytes = FileOf(Filled("0-0"));
  for (const fs::path& folder : {locked, open}) {
    fs::create_directory(folder);
    WriteBytes(folder / "map.dat", oldBytes);
  }
  fs::permissions(open / "map.dat", fs::perms(0444));
  fs::permissions(locked, fs::perms(0555));
  if (geteuid() == 0) {
    for (const fs::path& p : {locked, locked / "map.dat", open, open / "map.dat"})
      ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
  }
  const MapGrid grid = Filled(" 15- 178");

  struct Case {
    const char* name;
    std::string base;
  };
  const Case cases[] = {
      {"map in a read-only folder", (locked / "map").string()},
      {"new map in a read-only folder", (locked / "new").string()},
      {"read-only map", (open / "map").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto save : {SaveError, EditorSaveError}) {
      const int status = InChild(geteuid() == 0, [&] { return save(c.base, grid); });
      YARD_NEED(status != -1, "cannot switch to the user nobody here");
      EXPECT_EQ(status, err::kPathFileAccess);
    }
  }
  for (const fs::path& folder : {locked, open}) {
    EXPECT_EQ(ReadBytes(folder / "map.dat"), oldBytes);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"map.dat"});
  }
}

// In a private mount namespace, a tmpfs of 16 KiB filled up to its last
// block; without the right to mount, a file size limit fails the write
// instead.
TEST(SaveFaults, FullFileSystem) {
  Scratch dir;
  const fs::path disk = dir.path / "disk";
  fs::create_directory(disk);
  const std::string oldBytes = FileOf(Filled("0-0"));
  const MapGrid grid = Filled(" 15- 178");

  const int status = InChild(false, [&]() -> int {
    const bool mounted = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") == 0;
    WriteBytes(disk / "map.dat", oldBytes);
    if (mounted) {
      // Fill every block that is left.
      const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
      const std::string block(4096, 'x');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      while (::write(fd, block.data(), 1) > 0) {
      }
      ::close(fd);
    } else {
      rlimit small{1000, RLIM_INFINITY};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 90;
    }
    for (auto save : {SaveError, EditorSaveError}) {
      const int code = save((disk / "map").string(), grid);
      if (code != err::kDiskFull) return 10 + code % 80;
    }
    if (ReadBytes(disk / "map.dat") != oldBytes) return 91;
    std::vector<std::string> expected = {"map.dat"};
    if (mounted) expected.insert(expected.begin(), "filler");
    if (Entries(disk) != expected) return 92;
    // Room again: the same save goes through.
    if (mounted) fs::remove(disk / "filler");
    if (!mounted) {
      rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
    }
    if (EditorSaveError((disk / "map").string(), grid) != 0) return 93;
    if (ReadBytes(disk / "map.dat") != FileOf(grid)) return 94;
    return mounted ? 0 : 1;
  });
  if (status == 1) std::printf("no tmpfs could be mounted; a file size limit failed the write\n");
  EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
}

// A child editor saves two maps in turn, as fast as it can, and is killed at a
// random moment, again and again: each time the file is one of the two maps,
// whole. Temporary files the kills leave behind never stop a later save.
TEST(SaveFaults, KillDuringASaveLoop) {
  Scratch dir;
  const MapGrid first = Filled(" 15- 178");
  MapGrid second = Filled("0-0");
  second.at(1, 1) = " 14- 1";
  second.at(27, 12) = " 10- 2";
  const std::string firstBytes = FileOf(first);
  const std::string secondBytes = FileOf(second);
  const std::string target = (dir.path / "map.dat").string();
  WriteBytes(target, firstBytes);

  // The names this process's own next saves would try first, taken already
  // as if an earlier run with the same process id had been killed.
  for (int n = 1; n <= 20; ++n)
    WriteBytes(dir.path / (".yard-save-" + std::to_string(getpid()) + "-" + std::to_string(n)), "stale");
  const std::size_t staleCount = Entries(dir.path).size() - 1;

  std::mt19937 random(99);
  constexpr int kKills = 200;
  int killedMidway = 0;  // kills after which a temporary file was left
  int seenSecond = 0;
  std::size_t leftovers = 0;
  for (int k = 0; k < kKills; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The editor's own save step, with the name it remembers.
      HeadlessFrontend fe;
      Console con(fe, "yardedit");
      con.setMode();
      editor::EditorState st;
      st.fileName = (dir.path / "map").string();
      for (;;) {
        st.grid = second;
        editor::SaveStep(con, st);
        st.grid = first;
        editor::SaveStep(con, st);
        if (st.failureShown) _exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";

    const std::string now = ReadBytes(target);
    ASSERT_TRUE(now == firstBytes || now == secondBytes) << "after kill " << k << ": " << now.size() << " bytes";
    seenSecond += now == secondBytes;
    const std::size_t temps = Entries(dir.path).size() - 1 - staleCount;
    ASSERT_LE(temps, leftovers + 1) << "one kill left more than one temporary file";
    killedMidway += temps > leftovers;
    leftovers = temps;
  }
  for (const std::string& name : Entries(dir.path))
    EXPECT_TRUE(name == "map.dat" || name.rfind(".yard-save-", 0) == 0) << name;

  EXPECT_EQ(SaveError((dir.path / "map").string(), second), 0);
  EXPECT_EQ(ReadBytes(target), secondBytes);
  EXPECT_EQ(Entries(dir.path).size(), 1 + staleCount + leftovers);
  std::printf("%d kills, %d of them during a save's write; the second map %d times, the first %d times\n", kKills,
              killedMidway, seenSecond, kKills - seenSecond);
}

}  // namespace
}  // namespace yard
