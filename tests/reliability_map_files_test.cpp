// Bad map files and bad names, each loaded by the whole game and by the whole
// editor. In the game a map that cannot be played shows the error screen and
// the game goes on to a match of a built-in map; a map that can be played is
// played. In the editor a map that cannot be loaded shows why on the prompt
// line and the editor goes on with its own map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/console.h"
#include "editor/editor.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

namespace fs = std::filesystem;
using game::Game;
using game::State;
using testing::RowText;

const char* const kMapsDir = YARD_SOURCE_DIR "/maps";

// A folder of its own, readable by every user (the unreadable case reads it
// as another user).
struct Scratch : testing::TempFolder {
  Scratch() : TempFolder("reliability_map_files") {
    fs::permissions(path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  }
};

// 324 cells, players at (1, 1) and (27, 12), a wall at (5, 3).
std::vector<std::string> PlayableCells() {
  std::vector<std::string> cells(kMapCells, "0-0");
  cells[0] = "14- 1";
  cells[2 * kMapWidth + 4] = "4- 219";
  cells[kMapCells - 1] = "10- 2";
  return cells;
}

std::string WithCell(int index, const std::string& cell) {
  std::vector<std::string> cells = PlayableCells();
  cells[index] = cell;
  return testing::CrLfLines(cells);
}

// What a whole run of the game came to when it waited for a key the script
// did not have, or reached its time limit.
struct Outcome {
  State state;
  std::string screen;  // glyph rows
  bool fileOpen;
  int players;  // players placed in the field
};

// The game from its start: title menu "1", map menu "5" and the name, then
// `more` keys. A match runs until 20 virtual seconds have passed.
Outcome RunGame(const std::string& name, const std::string& more = "", const std::string& mapsDir = kMapsDir) {
  HeadlessFrontend::Options options;
  options.timeLimit = 20;
  HeadlessFrontend fe(options);
  Console con(fe, "yardgame");
  Game g(con);
  g.mapsDir = mapsDir;
  fe.typeText(
      "1"
      "5\r" +
      name + "\r" + more);
  try {
    game::Run(g);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
    ADD_FAILURE() << "the game ended";
  }
  Outcome o{g.state, testing::DumpText(con.screen().image()), g.reader.isOpen(), 0};
  for (const game::PlayerState& p : g.players)
    o.players += p.x >= 1 && p.x <= kMapWidth && p.y >= 1 && p.y <= kMapHeight && p.health == 5;
  return o;
}

// Loads the name and checks what the game does with it: plays it, or shows
// the error screen and then plays built-in map 1.
void ExpectLoad(const std::string& name, bool playable) {
  const Outcome first = RunGame(name);
  EXPECT_FALSE(first.fileOpen);
  if (playable) {
    EXPECT_EQ(first.state, State::Match) << first.screen;
    EXPECT_EQ(first.players, 2);
    return;
  }
  ASSERT_EQ(first.state, State::ErrorScreen) << first.screen;
  for (const char* line : {"File does not exist", "Try typing 'map'", "Press [Enter]"})
    EXPECT_NE(first.screen.find(line), std::string::npos) << line << "\n" << first.screen;

  const Outcome after = RunGame(name,
                                "\r"
                                "1\r");
  EXPECT_EQ(after.state, State::Match) << after.screen;
  EXPECT_EQ(after.players, 2);
  EXPECT_FALSE(after.fileOpen);
}

// Status 0 when the editor, with a glyph painted at its cursor, loads the
// name as it should: the map, or, when `message` is set, that message on the
// prompt line with the painted map and the remembered name kept.
int EditorLoadFault(const std::string& typed, const std::string& message) {
  HeadlessFrontend fe;
  Console con(fe, "yardedit");
  editor::EditorState st;
  fe.typeText(
      "9I65\r "
      "l" +
      typed + "\r");
  try {
    editor::Run(con, st);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
    return 1;  // the editor ended
  }
  if (!fe.scriptEmpty()) return 2;
  const std::string prompt = RowText(con.screen().image(), editor::kPromptRow);
  if (message.empty()) return st.grid.at(1, 1) == "14- 1" && prompt.empty() ? 0 : 3;
  // From the prompt's column: a long typed name wraps, and what it left
  // before that column stays until the next full redraw.
  if (prompt.compare(editor::kPromptCol - 1, message.size(), message) != 0) return 4;
  if (st.grid.at(13, 6) != " 9- 65" || !st.fileName.empty()) return 5;
  return 0;
}

void ExpectEditorLoad(const std::string& typed, const std::string& message) {
  const char* const kWhy[] = {"",
                              "the editor ended",
                              "keys were left",
                              "the map was not loaded",
                              "the message is not on the prompt line",
                              "the map or the name changed"};
  EXPECT_EQ(kWhy[EditorLoadFault(typed, message)], std::string()) << message;
}

TEST(BadMapFiles, RefusedOrPlayed) {
  Scratch dir;
  std::mt19937 random(9);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  std::vector<std::string> short323 = PlayableCells();
  short323.pop_back();
  short323.back() = "10- 2";

  struct Case {
    const char* name;
    std::string bytes;
    bool exists;
    bool playable;
    const char* editorMessage;  // "" when the editor loads it
  };
  const Case cases[] = {
      {"missing", "", false, false, "File not found"},
      {"empty", "", true, false, "Input past end of file"},
      {"323 fields", testing::CrLfLines(short323), true, false, "Input past end of file"},
      {"binary garbage", garbage, true, false, "Input past end of file"},
      {"colour 256", WithCell(40, "256- 65"), true, false, "Illegal function call"},
      {"colour -1", WithCell(40, "-1- 65"), true, false, "Illegal function call"},
      {"code 256", WithCell(40, "3- 256"), true, false, "Illegal function call"},
      {"code -1", WithCell(40, "003- -1"), true, false, "Illegal function call"},
      {"colour beyond the 16-bit range", WithCell(40, "1E9- 65"), true, false, "Overflow"},
      {"code beyond the number range", WithCell(40, "3- 1E39"), true, false, "Overflow"},
      {"player of colour 300", WithCell(0, "300- 1"), true, false, "Illegal function call"},
      {"a field endless up to the end", std::string(200000, 'x'), true, false, "Input past end of file"},
      {"a sound map", testing::CrLfLines(PlayableCells()), true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir.base(std::string("case") + std::to_string(&c - cases));
    if (c.exists) testing::WriteBytes(base + ".dat", c.bytes);
    ExpectLoad(base, c.playable);
    ExpectEditorLoad(base, c.editorMessage);
  }
}

// Names are passed to the file system as typed, with ".dat" added.
TEST(BadMapFiles, NamesAsTyped) {
  Scratch dir;
  const std::string sound = testing::CrLfLines(PlayableCells());
  struct Case {
    const char* name;
    std::string typed;
    std::string file;  // base name on disk; none when empty
    bool playable;
    const char* editorMessage;
  };
  const Case cases[] = {
      {"blanks (the line loses its last ones)", dir.base(" my  map  "), dir.base(" my  map"), true, ""},
      {"blanks kept by quotes", "\"" + dir.base(" my map ") + "\"", dir.base(" my map "), true, ""},
      {"blanks, missing", dir.base("my other map"), "", false, "File not found"},
      {"UTF-8", dir.base("k\xC3\xA4rta \xE2\x98\xBA"), dir.base("k\xC3\xA4rta \xE2\x98\xBA"), true, ""},
      {"UTF-8, missing",
       dir.base("\xC3\xB6"
                "de"),
       "", false, "File not found"},
      {"code page 437, found under UTF-8", dir.base("caf\x82"), dir.base("caf\xC3\xA9"), true, ""},
      {"..: the file ...dat", dir.base(".."), dir.base(".."), true, ""},
      {".. as the folder", dir.base("../nothing-here"), "", false, "File not found"},
      {"300 characters", std::string(300, 'a'), "", false, "Bad file name"},
      {"300 characters in a folder", dir.base(std::string(300, 'b')), "", false, "File not found"},
      {"a folder named x.dat", dir.base("x"), "", false, "Path/File access error"},
  };
  fs::create_directory(dir.path() / "x.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file.empty()) testing::WriteBytes(c.file + ".dat", sound);
    ExpectLoad(c.typed, c.playable);
    ExpectEditorLoad(c.typed, c.editorMessage);
  }
}

// A map of 324 sound lines followed by 100 MB: only the lines are read.
TEST(BadMapFiles, HundredMegabytesAreNotRead) {
  Scratch dir;
  const std::string base = dir.base("huge");
  testing::WriteBytes(base + ".dat", testing::CrLfLines(PlayableCells()));
  // The rest is a hole: no disk is spent, and reading it would give zeros.
  ASSERT_EQ(truncate((base + ".dat").c_str(), 100 << 20), 0);

  const auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return -1LL;
  };
  long long before = bytesRead();
  YARD_NEED(before >= 0, "no /proc/self/io to count the bytes read");
  ExpectLoad(base, true);
  EXPECT_LT(bytesRead() - before, 1 << 20) << "bytes the game read";
  before = bytesRead();
  ExpectEditorLoad(base, "");
  EXPECT_LT(bytesRead() - before, 1 << 20) << "bytes the editor read";
}

// Runs `body` in a child process as the user nobody (a root test run could
// read any file); its exit status, or -1 when the child could not drop to
// that user.
int AsNobody(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(255);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(BadMapFiles, Unreadable) {
  Scratch dir;
  const std::string base = dir.base("locked");
  testing::WriteBytes(base + ".dat", testing::CrLfLines(PlayableCells()));
  fs::permissions(base + ".dat", fs::perms::none);
  if (geteuid() != 0) {
    ExpectLoad(base, false);
    ExpectEditorLoad(base, "Path/File access error");
    return;
  }
  // The checkout may lie in a folder that only its owner can enter (a
  // private home folder): nobody gets the built-in maps where it can read
  // them.
  const fs::path maps = dir.path() / "maps";
  fs::copy(kMapsDir, maps);
  fs::permissions(maps, fs::perms(0755));
  for (const auto& e : fs::directory_iterator(maps)) fs::permissions(e.path(), fs::perms(0644));
  // Each failure its own status; 0 when the game did what it should.
  const int status = AsNobody([&]() -> int {
    if (access((base + ".dat").c_str(), R_OK) == 0) return 1;
    const Outcome first = RunGame(base);
    if (first.state != State::ErrorScreen || first.fileOpen) return 2;
    if (first.screen.find("File does not exist") == std::string::npos) return 3;
    const Outcome after = RunGame(base,
                                  "\r"
                                  "1\r",
                                  maps.string());
    if (after.state != State::Match || after.players != 2) return 4;
    const int editor = EditorLoadFault(base, "Path/File access error");
    return editor ? 10 + editor : 0;
  });
  YARD_NEED(status != -1, "cannot switch to the user nobody here");
  EXPECT_EQ(status, 0);
}

// Names that are no map file, or a file whose fields never end: each refused
// at once with a clear message, by the game and by the editor, which then
// answer keys as before. Each load runs in a child that an alarm ends, so a
// load that hangs or takes seconds fails the case instead of the whole run.
TEST(BadMapFiles, NotRegularFilesAndEndlessFields) {
  Scratch dir;
  ASSERT_EQ(mkfifo((dir.path() / "pipe.dat").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.dat");
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "folder", dir.path() / "folderlink.dat");
  fs::create_directory(dir.path() / "x.dat");
  fs::create_symlink(dir.path() / "gone.dat", dir.path() / "dangling.dat");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = (dir.path() / "socket.dat").string();
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  sockPath.copy(addr.sun_path, sockPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // 2 GB of nothing but a hole, and 3 MB of one field.
  testing::WriteBytes(dir.path() / "sparse.dat", "");
  ASSERT_EQ(truncate((dir.path() / "sparse.dat").c_str(), 2LL << 30), 0);
  testing::WriteBytes(dir.path() / "endless.dat", std::string(3 << 20, 'y'));

  struct Case {
    const char* name;
    const char* base;
    const char* editorMessage;
  };
  const Case cases[] = {
      {"a named pipe", "pipe", "Path/File access error"},
      {"a link to /dev/zero", "zero", "Path/File access error"},
      {"a socket", "socket", "Path/File access error"},
      {"a folder named x.dat", "x", "Path/File access error"},
      {"a link to a folder", "folderlink", "Path/File access error"},
      {"a dangling link", "dangling", "File not found"},
      {"a 2 GB sparse file", "sparse", "Input past end of file"},
      {"one field of 3 MB", "endless", "Input past end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir.base(c.base);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      const Outcome game = RunGame(base);
      if (game.state != State::ErrorScreen || game.fileOpen) _exit(1);
      if (game.screen.find("File does not exist") == std::string::npos) _exit(2);
      _exit(10 + EditorLoadFault(base, c.editorMessage) % 80);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the load did not end (signal " << WTERMSIG(status) << ")";
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code, 1) << "the game did not refuse it";
    EXPECT_NE(code, 2) << "the game's error screen is missing";
    if (code >= 10) ExpectEditorLoad(base, c.editorMessage);
  }
  close(sock);
}

}  // namespace
}  // namespace yard
