// Saving where saving cannot work, by the map file writer and by the editor's
// save step (which shows why and keeps its map), and saving cut off by a
// kill: the map on disk is always a whole map, the old one or the new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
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
#include "core/map_file.h"
#include "core/map_grid.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "tests/support/screen_dump.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

using ::yard::testing::Entries;
using ::yard::testing::ReadBytes;
using ::yard::testing::WriteBytes;

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Scratch : ::yard::testing::TempFolder {
  Scratch() : TempFolder("reliability_save") {
    // Some cases save as the user nobody, who must reach the folder.
    fs::permissions(path(), fs::perms(0755));
  }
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
  for (int code : {err::kPathFileAccess, err::kDiskFull, err::kTooManyFiles, err::kPathNotFound, err::kPermissionDenied,
                   err::kBadFileName})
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

// Saving as a user who is not root (root writes whatever the permissions
// say, so the saves run as nobody): a writable map in a read-only folder, or
// one that belongs to another user, is written in place (it stays theirs); a
// new map in a read-only folder, or a read-only map, cannot be saved.
TEST(SaveFaults, ReadOnlyFolderOrMap) {
  Scratch dir;
  const fs::path locked = dir.path() / "locked";
  const fs::path open = dir.path() / "open";
  const std::string oldBytes = FileOf(Filled("0-0"));
  const MapGrid grid = Filled(" 15- 178");
  const std::string newBytes = FileOf(grid);

  struct Case {
    const char* name;
    fs::path file;
    int code;             // 0: saved
    bool theirs = false;  // the map belongs to root, not to nobody
  };
  const Case cases[] = {
      {"writable map in a read-only folder", locked / "map.dat", 0},
      {"new map in a read-only folder", locked / "new.dat", err::kPathFileAccess},
      {"read-only map", open / "ro.dat", err::kPathFileAccess},
      {"another user's writable map", open / "theirs.dat", 0, true},
  };
  for (const fs::path& folder : {locked, open}) fs::create_directory(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto save : {SaveError, EditorSaveError}) {
      fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
      if (c.file.filename() != "new.dat") {
        WriteBytes(c.file, oldBytes);
        fs::permissions(c.file, fs::perms(c.file.filename() == "ro.dat" ? 0444 : c.theirs ? 0666 : 0644));
      }
      fs::permissions(locked, fs::perms(0555));
      if (geteuid() == 0)
        for (const fs::path& p : {locked, open, c.file}) {
          if (fs::exists(p) && !(c.theirs && p == c.file)) {
            ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
          }
        }
      struct stat before {};
      stat(c.file.c_str(), &before);
      const std::string base = (c.file.parent_path() / c.file.stem()).string();
      const int status = InChild(geteuid() == 0, [&] { return save(base, grid); });
      YARD_NEED(status != -1, "cannot switch to the user nobody here");
      EXPECT_EQ(status, c.code);
      if (c.code == 0) {
        EXPECT_EQ(ReadBytes(c.file), newBytes);
        struct stat after {};
        stat(c.file.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not the same file";
        EXPECT_EQ(after.st_uid, before.st_uid) << "the map changed hands";
      } else if (fs::exists(c.file)) {
        EXPECT_EQ(ReadBytes(c.file), oldBytes);
      }
    }
  }
  EXPECT_EQ(Entries(locked), std::vector<std::string>{"map.dat"});
  EXPECT_EQ(Entries(open), (std::vector<std::string>{"ro.dat", "theirs.dat"}));
}

// Links: a map with a second hard link is written in place, so both names
// show the new map; a symbolic link, dangling or not, is written through to
// the file it names and stays a link; a link to a folder, or a loop of
// links, is refused.
TEST(SaveFaults, Links) {
  Scratch dir;
  const std::string oldBytes = FileOf(Filled("0-0"));
  const MapGrid grid = Filled(" 15- 178");
  const std::string newBytes = FileOf(grid);
  const fs::path p = dir.path();
  fs::create_directory(p / "sub");
  fs::create_directory(p / "folder");

  struct Case {
    const char* name;
    std::function<void()> make;
    std::string saved;            // the name saved to, without ".dat"
    fs::path file;                // where the map's bytes are looked for
    std::vector<fs::path> links;  // names that must stay symbolic links
    int code;
  };
  const Case cases[] = {
      {"a second hard link",
       [&] {
         WriteBytes(p / "a.dat", oldBytes);
         fs::create_hard_link(p / "a.dat", p / "sub/b.dat");
       },
       "sub/b",
       p / "a.dat",
       {},
       0},
      {"a link to a map",
       [&] {
         WriteBytes(p / "c.dat", oldBytes);
         fs::create_symlink("../c.dat", p / "sub/c.dat");
       },
       "sub/c",
       p / "c.dat",
       {p / "sub/c.dat"},
       0},
      {"a dangling link",
       [&] { fs::create_symlink("../made.dat", p / "sub/d.dat"); },
       "sub/d",
       p / "made.dat",
       {p / "sub/d.dat"},
       0},
      {"a link to a dangling link",
       [&] {
         fs::create_symlink("e2.dat", p / "e.dat");
         fs::create_symlink("sub/e3.dat", p / "e2.dat");
       },
       "e",
       p / "sub/e3.dat",
       {p / "e.dat", p / "e2.dat"},
       0},
      {"a link to a folder",
       [&] { fs::create_symlink("folder", p / "f.dat"); },
       "f",
       "",
       {p / "f.dat"},
       err::kPathFileAccess},
      {"a loop of links",
       [&] {
         fs::create_symlink("g2.dat", p / "g.dat");
         fs::create_symlink("g.dat", p / "g2.dat");
       },
       "g",
       "",
       {p / "g.dat", p / "g2.dat"},
       err::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    for (auto save : {SaveError, EditorSaveError}) {
      struct stat before {};
      const bool existed = !c.file.empty() && stat(c.file.c_str(), &before) == 0;
      EXPECT_EQ(save((p / c.saved).string(), grid), c.code);
      for (const fs::path& link : c.links) {
        EXPECT_TRUE(fs::is_symlink(link)) << link;
      }
      if (c.code != 0) continue;
      EXPECT_EQ(ReadBytes(c.file), newBytes);
      EXPECT_EQ(ReadBytes(p / (c.saved + ".dat")), newBytes);
      struct stat after {};
      stat(c.file.c_str(), &after);
      if (existed && before.st_nlink > 1) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "not the same file";
      }
      WriteBytes(c.file, oldBytes);  // the next save starts from the old map again
    }
  }
  EXPECT_TRUE(fs::is_empty(p / "folder"));
  for (const fs::path& folder : {p, p / "sub"}) {
    for (const std::string& name : Entries(folder)) {
      EXPECT_NE(name.rfind(".yard-save-", 0), 0u) << name;
    }
  }
}

// The last step of a save, the rename, refused: the file is a mount point
// (a file bound over it in a private mount namespace), which no rename may
// replace. The save says so and the old map stays.
TEST(SaveFaults, RefusedRenameIsReported) {
  Scratch dir;
  const std::string oldBytes = FileOf(Filled("0-0"));
  const MapGrid grid = Filled(" 15- 178");
  const fs::path target = dir.path() / "map.dat";
  WriteBytes(target, oldBytes);
  WriteBytes(dir.path() / "other", oldBytes);
  fs::create_directory(dir.path() / "maps");
  const int status = InChild(false, [&]() -> int {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 90;
    const fs::path mounted = dir.path() / "maps" / "map.dat";
    WriteBytes(mounted, oldBytes);
    if (mount((dir.path() / "other").c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) return 91;
    const std::string base = (dir.path() / "maps" / "map").string();
    for (auto save : {SaveError, EditorSaveError}) {
      const int code = save(base, grid);
      if (code != err::kPermissionDenied) return 10 + code % 80;
    }
    if (ReadBytes(mounted) != oldBytes) return 92;
    if (Entries(dir.path() / "maps") != std::vector<std::string>{"map.dat"}) return 93;
    return 0;
  });
  YARD_NEED(status != 90 && status != 91, "no private mount namespace here (needs root)");
  EXPECT_EQ(status, 0);
}

// A disk that fills up: a tmpfs of 16 KiB in a private mount namespace,
// filled up to its last block, or (without the right to mount) a file size
// limit that cuts the write short half way. The map is replaced by rename, or
// written in place when it has a second hard link. Either way the save says
// "Disk full", both names keep the old map, and nothing is left behind; with
// room again the same save goes through.
TEST(SaveFaults, FullDisk) {
  Scratch dir;
  const std::string oldBytes = FileOf(Filled("0-0"));
  // Longer than a page, so the new map needs blocks the old one did not have.
  const MapGrid grid = Filled(" 15- 178            ");
  const std::string newBytes = FileOf(grid);

  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "written in place" : "replaced by rename");
    const fs::path disk = dir.path() / (hardLinked ? "linked" : "single");
    fs::create_directory(disk);
    const int status = InChild(false, [&]() -> int {
      const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") == 0;
      WriteBytes(disk / "map.dat", oldBytes);
      if (hardLinked) fs::create_hard_link(disk / "map.dat", disk / "other.dat");
      std::vector<std::string> expected = {"map.dat"};
      if (hardLinked) expected.push_back("other.dat");
      if (mounted) {
        // Fill every block that is left.
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
        expected.insert(expected.begin(), "filler");
      } else {
        rlimit small{2000, RLIM_INFINITY};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 90;
      }
      for (auto save : {SaveError, EditorSaveError}) {
        const int code = save((disk / "map").string(), grid);
        if (code != err::kDiskFull) return 10 + code % 80;
        if (ReadBytes(disk / "map.dat") != oldBytes) return 91;
        if (hardLinked && ReadBytes(disk / "other.dat") != oldBytes) return 92;
        if (Entries(disk) != expected) return 93;
      }
      // Room again: the same save goes through.
      if (mounted) fs::remove(disk / "filler");
      if (!mounted) {
        rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
      }
      if (EditorSaveError((disk / "map").string(), grid) != 0) return 94;
      if (ReadBytes(disk / "map.dat") != newBytes) return 95;
      if (hardLinked && ReadBytes(disk / "other.dat") != newBytes) return 96;
      return mounted ? 0 : 1;
    });
    if (status == 1) std::printf("no tmpfs could be mounted; a file size limit failed the write\n");
    EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
  }
}

// map.dat holding `bytes`, and when `hardLinked` other.dat as a second name
// of the same file, which makes the editor write in place: the names there.
std::vector<std::string> MapFiles(const fs::path& dir, const std::string& bytes, bool hardLinked) {
  WriteBytes(dir / "map.dat", bytes);
  if (!hardLinked) return {"map.dat"};
  fs::create_hard_link(dir / "map.dat", dir / "other.dat");
  return {"map.dat", "other.dat"};
}

// What a save cut short may leave: the old map or the new one; written in
// place, also the shorter new map followed by the old one's end, which
// reads as the new map.
bool OldOrNew(const std::string& now, const std::string& oldBytes, const std::string& newBytes, bool inPlace) {
  return now == oldBytes || now == newBytes ||
         (inPlace && now.size() == oldBytes.size() && now.compare(0, newBytes.size(), newBytes) == 0);
}

// A child editor saves two maps in turn, as fast as it can, and is killed at a
// random moment, again and again: each time the file is one of the two maps
// (a map written in place may also be the shorter new map followed by the end
// of the longer old one, which reads as the new map). A kill leaves at most
// the one temporary file of the save it cut short, and the next save removes
// it, as it removes those of earlier runs; the last save leaves none.
TEST(SaveFaults, KillDuringASaveLoop) {
  const MapGrid first = Filled(" 15- 178");
  MapGrid second = Filled("0-0");
  second.at(1, 1) = " 14- 1";
  second.at(27, 12) = " 10- 2";
  const std::string firstBytes = FileOf(first);
  const std::string secondBytes = FileOf(second);

  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "written in place" : "replaced by rename");
    Scratch dir;
    const std::string target = (dir.path() / "map.dat").string();
    const std::vector<std::string> maps = MapFiles(dir.path(), firstBytes, hardLinked);
    // Temporary files of earlier saves that were killed, among them the
    // names this process's own next saves would try first.
    for (int n = 1; n <= 20; ++n)
      WriteBytes(dir.path() / (".yard-save-" + std::to_string(getpid()) + "-" + std::to_string(n)), "stale");

    std::mt19937 random(99);
    constexpr int kKills = 200;
    int killedMidway = 0;  // kills after which a temporary file was left
    int seenSecond = 0;
    for (int k = 0; k < kKills; ++k) {
      const pid_t pid = fork();
      if (pid == 0) {
        // The editor's own save step, with the name it remembers.
        HeadlessFrontend fe;
        Console con(fe, "yardedit");
        con.setMode();
        editor::EditorState st;
        st.fileName = (dir.path() / "map").string();
        for (;;) {
          st.grid = second;
          editor::SaveStep(con, st);
          if (st.failureShown) _exit(1);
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
      ASSERT_TRUE(OldOrNew(now, firstBytes, secondBytes, hardLinked))
          << "after kill " << k << ": " << now.size() << " bytes";
      if (hardLinked) {
        ASSERT_EQ(ReadBytes(dir.path() / "other.dat"), now);
      }
      seenSecond += now != firstBytes;
      std::size_t temps = 0;
      for (const std::string& name : Entries(dir.path())) {
        if (name.rfind(".yard-save-", 0) == 0) {
          ++temps;
        } else {
          ASSERT_TRUE(name == "map.dat" || name == "other.dat") << name;
        }
      }
      // Once the child got as far as a save, only that save's file can be left.
      if (seenSecond > 0) {
        ASSERT_LE(temps, 1u) << "after kill " << k;
      }
      killedMidway += temps > 0 && seenSecond > 0;
    }

    EXPECT_EQ(SaveError((dir.path() / "map").string(), second), 0);
    EXPECT_EQ(ReadBytes(target), secondBytes);
    EXPECT_EQ(Entries(dir.path()), maps);
    std::printf("%s: %d kills, %d of them left a temporary file; the second map %d times, the first %d times\n",
                hardLinked ? "in place" : "by rename", kKills, killedMidway, seenSecond, kKills - seenSecond);
  }
}

// The editor's save step killed at each of its system calls in turn (a
// traced child, stopped at the n-th call's entry or exit and killed there),
// until it gets to the end: after every kill the file is the old map or the
// new one (in place, possibly the new one followed by the old one's end,
// which reads as the new map), at most the cut save's temporary file is
// left, and the next save goes through and leaves nothing behind.
TEST(SaveFaults, KilledAtEachSystemCall) {
  const MapGrid oldGrid = Filled(" 15- 178");
  MapGrid newGrid = Filled("0-0");
  newGrid.at(1, 1) = " 14- 1";
  const std::string oldBytes = FileOf(oldGrid);
  const std::string newBytes = FileOf(newGrid);

  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "written in place" : "replaced by rename");
    Scratch dir;
    const std::string base = (dir.path() / "map").string();
    const std::vector<std::string> names = MapFiles(dir.path(), oldBytes, hardLinked);
    int steps = 0;
    for (int n = 0;; ++n) {
      const pid_t pid = fork();
      if (pid == 0) {
        HeadlessFrontend fe;
        Console con(fe, "yardedit");
        con.setMode();
        editor::EditorState st;
        st.fileName = base;
        st.grid = newGrid;
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        raise(SIGSTOP);
        editor::SaveStep(con, st);
        _exit(st.failureShown ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        YARD_NEED(false, "the save cannot be traced here");
        return;
      }
      ASSERT_TRUE(WIFSTOPPED(status));
      bool finished = false;
      for (int i = 0; i < n && !finished; ++i) {
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        finished = WIFEXITED(status);
      }
      if (finished) {
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed";
        steps = n;
      } else {
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
      }

      const std::string now = ReadBytes(dir.path() / "map.dat");
      ASSERT_TRUE(OldOrNew(now, oldBytes, newBytes, hardLinked)) << "killed at step " << n;
      if (finished) {
        EXPECT_EQ(now, newBytes);
      }
      if (hardLinked) {
        ASSERT_EQ(ReadBytes(dir.path() / "other.dat"), now) << "killed at step " << n;
      }
      const std::vector<std::string> left = Entries(dir.path());
      ASSERT_LE(left.size(), names.size() + 1) << "killed at step " << n;
      // The next save, of the old map again, finds what the kill left.
      ASSERT_EQ(SaveError(base, oldGrid), 0) << "after the kill at step " << n;
      ASSERT_EQ(Entries(dir.path()), names) << "after the kill at step " << n;
      ASSERT_EQ(ReadBytes(dir.path() / "map.dat"), oldBytes);
      if (finished) break;
    }
    std::printf("%s: killed at each of %d stops at a system call\n", hardLinked ? "in place" : "by rename", steps);
  }
}

}  // namespace
}  // namespace yard
