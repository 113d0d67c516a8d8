// The README's key tables against the keys the game and the editor act on,
// so the manual cannot drift from the programs; and the manual pages render
// without a warning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/replay_file.h"
#include "editor/keys.h"
#include "game/game.h"
#include "game/keys.h"
#include "platform/pads/pad_keys.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "replay/controls.h"
#include "tests/support/needs.h"
#include "tests/support/temp_folder.h"

namespace yard {
namespace {

using Keys = std::vector<std::string>;

// SplitRow trims the cells held here. The dashed line under a header is not kept, so rows begins
// with the first row of data.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Reads from index 1 because ReadTables passes only lines that begin with a bar. A cell is stored
// when its closing bar is met, so text after the last bar is dropped: "| `W` | Up |" gives {"`W`",
// "Up"}.
std::vector<std::string> SplitRow(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      const auto b = cell.find_first_not_of(' ');
      const auto e = cell.find_last_not_of(' ');
      // A blank cell has no first non-blank, and substr would throw on npos. It is stored as an
      // empty string instead, so the cells after it keep their column numbers.
      cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

// Every table of the README, by its header row.
std::vector<Table> ReadTables() {
  std::ifstream in(YARD_SOURCE_DIR "/README.md");
  // An unreadable file is reported but does not stop the test here: the loop below ends at once
  // and the caller gets an empty list, in which FindTable then finds nothing.
  EXPECT_TRUE(in) << "cannot read README.md";
  std::vector<Table> tables;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    // The bar must be in the first column, so an indented table is passed over. Any other line,
    // even an empty one, ends the current table, and the next bar line opens a new one as its
    // header.
    if (line.rfind("|", 0) != 0) {
      inTable = false;
      continue;
    }
    if (!inTable) {
      tables.push_back({SplitRow(line), {}});
      inTable = true;
    } else if (line.rfind("|---", 0) != 0) {
      // Only a line with dashes right after the bar counts as the separator; "| --- |" with a
      // blank would be stored as a row.
      tables.back().rows.push_back(SplitRow(line));
    }
  }
  return tables;
}

// The result points into the caller's vector, so that vector must outlive it and stay unchanged.
// It is null when no header matches cell for cell. With two matches the test fails and the later
// table is returned. Failures here are EXPECTs because a function that returns a value cannot use
// ASSERT.
const Table* FindTable(const std::vector<Table>& tables, const std::vector<std::string>& header) {
  const Table* found = nullptr;
  for (const Table& t : tables) {
    if (t.header != header) continue;
    EXPECT_EQ(found, nullptr) << "two tables with the header " << ::testing::PrintToString(header);
    found = &t;
  }
  EXPECT_NE(found, nullptr) << "no table with the header " << ::testing::PrintToString(header);
  return found;
}

// The key texts (as Console::inkey gives them) of the `...` spans of a cell.
// Keys the keyboard has no character for are written by name.
Keys KeysOfCell(const std::string& cell) {
  static const std::map<std::string, std::string> kNamed = {
      {"↑", ExtendedKeyText(scan::kUp)},
      {"↓", ExtendedKeyText(scan::kDown)},
      {"→", ExtendedKeyText(scan::kRight)},
      {"←", ExtendedKeyText(scan::kLeft)},
      {"Esc", "\x1b"},
      {"Space", " "},
      {"Enter", "\r"},
      {"PgUp", ExtendedKeyText(73)},
      {"PgDn", ExtendedKeyText(81)},
      {"Home", ExtendedKeyText(71)},
      {"End", ExtendedKeyText(79)},
      {"Backspace", "\b"},
  };
  Keys keys;
  std::size_t pos = 0;
  while ((pos = cell.find('`', pos)) != std::string::npos) {
    const std::size_t end = cell.find('`', pos + 1);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unclosed ` in \"" << cell << "\"";
      break;
    }
    const std::string name = cell.substr(pos + 1, end - pos - 1);
    if (const auto it = kNamed.find(name); it != kNamed.end()) {
      keys.push_back(it->second);
    } else if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
      keys.push_back(name);
    } else {
      ADD_FAILURE() << "\"" << name << "\" in \"" << cell << "\" is no key the README's tables know";
    }
    pos = end + 1;
  }
  return keys;
}

// N is deduced from the array, so a key added to one of the editor's lists is compared with the
// README without a change here.
template <std::size_t N>
Keys KeyList(const std::string_view (&keys)[N]) {
  return Keys(std::begin(keys), std::end(keys));
}

Keys ArrowKeys(const uint8_t (&scans)[4]) {
  Keys keys;
  for (uint8_t s : scans) keys.push_back(ExtendedKeyText(s));
  return keys;
}

// The arrow keys Player 1 moves with are the game's records, set by the map
// menu; read them where the match reads them.
Keys GameArrowKeys() {
  // The order of declaration matters: the console is built on the frontend and the game on the
  // console, so they are destroyed in reverse.
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  g.mapsDir = YARD_SOURCE_DIR "/maps";
  con.setMode();
  // The keys are queued before the menu runs, because the headless keyboard has no one to type
  // them later.
  fe.typeText("1\r");
  EXPECT_EQ(game::MapMenu(g), game::State::Setup);
  g.reader.close();
  return Keys(g.arrowKeys.begin(), g.arrowKeys.end());
}

TEST(ReadmeKeys, MatchTableIsTheKeysTheMatchActsOn) {
  const Keys arrows = GameArrowKeys();
  // Ties the arrows the game really loaded to the constant list. A mismatch stops the test, since
  // arrows[i] is paired with kDirections[i] below and every later message would mislead.
  ASSERT_EQ(arrows, ArrowKeys(game::kPlayer1MoveScans));
  struct Row {
    std::string action;
    std::string player1;
    std::string player2;
  };
  // The tables list up, down, right, left.
  const char* const kDirections[4] = {"up", "down", "right", "left"};
  std::vector<Row> expected;
  for (int i = 0; i < 4; ++i)
    expected.push_back({std::string("Move ") + kDirections[i], arrows[i], std::string(game::kPlayer2Move[i])});
  for (int i = 0; i < 4; ++i)
    expected.push_back({std::string("Fire ") + kDirections[i], std::string(game::kPlayer1Fire[i]),
                        std::string(game::kPlayer2Fire[i])});
  expected.push_back({"End the game at once", std::string(game::kMatchEscKey), std::string(game::kMatchEscKey)});

  const std::vector<Table> tables = ReadTables();
  const Table* table = FindTable(tables, {"Action", "Player 1", "Player 2"});
  ASSERT_NE(table, nullptr);
  std::map<std::string, int> seen;
  for (const auto& cells : table->rows) {
    ASSERT_EQ(cells.size(), 3u) << ::testing::PrintToString(cells);
    const std::string& action = cells[0];
    // Counted per row, before the lookup, so that an action listed twice shows up as 2 in the last
    // loop.
    ++seen[action];
    const Row* row = nullptr;
    for (const Row& r : expected)
      if (r.action == action) row = &r;
    if (row == nullptr) {
      ADD_FAILURE() << "the README names the action \"" << action << "\", which the match has no key for";
      continue;
    }
    // The expected side is a list of exactly one key, so a cell that names a second key, or none,
    // fails as well as one with the wrong key.
    EXPECT_EQ(KeysOfCell(cells[1]), Keys{row->player1}) << action << ", Player 1";
    EXPECT_EQ(KeysOfCell(cells[2]), Keys{row->player2}) << action << ", Player 2";
  }
  // Catches what the loop over the README's rows cannot see: an action with no row. Indexing the
  // map creates a count of 0 for it, which fails just as 2 does.
  for (const Row& r : expected)
    EXPECT_EQ(seen[r.action], 1) << "the match acts on \"" << r.action << "\"; the README should list it once";
}

// The pad's own buttons, in the order the pads table lists them.
TEST(ReadmeKeys, PadTableIsTheKeysThePadsType) {
  Keys expected;
  for (const pads::MenuButton& b : pads::kMenuButtons) expected.push_back(std::string(1, static_cast<char>(b.key)));
  expected.push_back(std::string(1, static_cast<char>(pads::kEraseKey)));
  const std::vector<Table> tables = ReadTables();
  const Table* table = FindTable(tables, {"Pad button", "Key"});
  ASSERT_NE(table, nullptr);
  Keys listed;
  for (const auto& cells : table->rows) {
    ASSERT_EQ(cells.size(), 2u) << ::testing::PrintToString(cells);
    for (const std::string& k : KeysOfCell(cells[1])) listed.push_back(k);
  }
  EXPECT_EQ(listed, expected);
}

// Rows are paired by how their description begins, so the README may word the rest freely, but
// changing the opening words of a row means changing them here too.
TEST(ReadmeKeys, EditorTableIsTheKeysTheEditorActsOn) {
  using namespace editor;
  struct Row {
    const char* start;  // how the README's description of the row begins
    Keys keys;
  };
  const Row expected[] = {
      {"Move the cursor", ArrowKeys(kMoveScans)},
      {"Place", KeyList(kPlaceKeys)},
      {"Switch between move mode and paint mode", KeyList(kModeKeys)},
      {"Next colour", KeyList(kNextColourKeys)},
      {"Colour 1 to 9", KeyList(kColourKeys)},
      {"Next glyph", KeyList(kNextCodeKeys)},
      {"Type a glyph number", KeyList(kAskCodeKeys)},
      {"Save", KeyList(kSaveKeys)},
      {"Load", KeyList(kLoadKeys)},
      {"Redraw", KeyList(kRedrawKeys)},
      {"Quit", KeyList(kQuitKeys)},
  };

  const std::vector<Table> tables = ReadTables();
  const Table* table = FindTable(tables, {"Keys", "What they do"});
  ASSERT_NE(table, nullptr);
  std::map<std::string, int> seen;
  for (const auto& cells : table->rows) {
    ASSERT_EQ(cells.size(), 2u) << ::testing::PrintToString(cells);
    const Row* row = nullptr;
    for (const Row& r : expected) {
      if (cells[1].rfind(r.start, 0) != 0) continue;
      // Guards the choice of prefixes: if one start were itself the beginning of another, a row
      // would match both and the later would be used.
      EXPECT_EQ(row, nullptr) << "\"" << cells[1] << "\" matches two of the editor's key rows";
      row = &r;
    }
    if (row == nullptr) {
      ADD_FAILURE() << "the README lists \"" << cells[1] << "\", which is none of the editor's key rows";
      continue;
    }
    ++seen[row->start];
    // Compares order as well as content, so the README must name a row's keys in the order of the
    // editor's array.
    EXPECT_EQ(KeysOfCell(cells[0]), row->keys) << cells[1];
  }
  for (const Row& r : expected)
    EXPECT_EQ(seen[r.start], 1) << "the editor acts on \"" << r.start << "\"; the README should list it once";
}

// The README's replay keys are keys yardreplay acts on, and every action of
// it is in one row of the table (a row may hold an action and its reverse).
TEST(ReadmeKeys, ReplayTableIsTheKeysTheReplayActsOn) {
  const std::vector<Table> tables = ReadTables();
  const Table* table = FindTable(tables, {"Replay key", "What it does"});
  ASSERT_NE(table, nullptr);
  std::map<replay::Action, std::set<std::string>> rowsOf;
  for (const auto& cells : table->rows) {
    const Keys keys = KeysOfCell(cells[0]);
    EXPECT_FALSE(keys.empty()) << cells[0];
    for (const std::string& k : keys) {
      const replay::Action action = replay::ActionOfKey(KeyCodeOfText(k));
      EXPECT_NE(action, replay::Action::kNone) << cells[0] << ": a key yardreplay does not act on";
      rowsOf[action].insert(cells[0]);
    }
  }
  for (int a = static_cast<int>(replay::Action::kPause); a <= static_cast<int>(replay::Action::kQuit); ++a)
    EXPECT_EQ(rowsOf[static_cast<replay::Action>(a)].size(), 1u) << "action " << a << " of replay/controls.h";
}

// What a command writes on both of its outputs, and its exit status.
std::string RunCommand(const std::string& command, int& status) {
  // The status is the one pclose gives, not a plain exit code: 0 means success, but a command that
  // exits with 1 does not give 1. It is -1 when the command could not be started.
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

TEST(Manuals, RenderWithoutWarnings) {
  YARD_NEED(::yard::testing::Have("groff"), "groff is not installed");
  for (const char* page : {"yardgame.6", "yardedit.6", "yardreplay.6"}) {
    int status = 0;
    const std::string out = RunCommand(std::string("groff -ww -z -t -man " YARD_SOURCE_DIR "/man/") + page, status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(out, "") << page;
  }
}

// The README's recipe for two machines, with the two players' terminals of
// different sizes: whichever typed last, the game's window keeps the size of
// the smaller one, so neither picture is cut off. The game is left out (a
// program that echoes what is typed stands in for it); the tmux commands are
// the README's, on servers of this test's own.
TEST(ReadmeRecipes, TwoMachinesBothSeeTheWholePicture) {
  YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
  std::ifstream in(YARD_SOURCE_DIR "/README.md");
  std::string line, start, join;
  while (std::getline(in, line)) {
    if (line.rfind("    tmux new-session -s boltyard", 0) == 0) start = line.substr(4);
    if (line.rfind("    ssh ", 0) == 0 && line.find("tmux attach -t boltyard") != std::string::npos)
      join = line.substr(line.find("tmux attach"));
  }
  ASSERT_FALSE(start.empty()) << "the README starts no session named boltyard";
  ASSERT_FALSE(join.empty()) << "the README joins no session named boltyard";
  const std::string program = "'DISPLAY= WAYLAND_DISPLAY= ./yard play'";
  // The program text must appear in the README exactly, quotes included; a reworded recipe stops
  // the test here rather than starting the real game.
  const std::size_t at = start.find(program);
  ASSERT_NE(at, std::string::npos) << start;
  start.replace(at, program.size(), "'cat'");

  // The process id keeps test runs at the same time apart. An unseeded rand gives each process the
  // same sequence, so it only separates repeats within one process.
  const std::string id = std::to_string(getpid()) + "-" + std::to_string(std::rand());
  // A socket name of its own keeps the commands off the user's tmux server, and the empty
  // configuration keeps personal settings from changing the sizes.
  const std::string game = "tmux -L yard-readme-game-" + id + " -f /dev/null";
  const std::string players = "tmux -L yard-readme-players-" + id + " -f /dev/null";
  // Kills both servers on every way out, including a failed ASSERT, which returns early. It is
  // declared before the first tmux command for that reason.
  struct Servers {
    std::string a, b;
    ~Servers() {
      std::system((a + " kill-server >/dev/null 2>&1").c_str());
      std::system((b + " kill-server >/dev/null 2>&1").c_str());
    }
  } servers{game, players};
  // Wraps text as one shell word. A quote inside closes the word, adds an escaped quote and opens
  // it again: it's becomes 'it'\''s'. The recipe needs this because it has quotes of its own.
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  auto run = [](const std::string& command) {
    int status = 0;
    return RunCommand(command + " 2>/dev/null", status);
  };
  // Polls up to 1000 times with 10 ms between tries, so it gives up after some 10 seconds plus the
  // time the commands take. The output must match in full, final newline included.
  auto waitFor = [&](const std::string& command, const std::string& want) {
    for (int i = 0; i < 1000; ++i) {
      if (run(command) == want) return true;
      usleep(10000);
    }
    return false;
  };
  // Swaps the leading "tmux" for the command with the test's socket. The text must begin with that
  // word, which both start and join do.
  auto replaceTmux = [&](std::string cmd) { return game + cmd.substr(std::string("tmux").size()); };

  // The players' server only supplies terminals of a fixed size; inside each one runs a client of
  // the game's server. The session must exist before the second terminal can join it, hence the
  // wait in between.
  run(players + " new-session -d -s small -x 80 -y 26 " + quote(replaceTmux(start)));
  ASSERT_TRUE(waitFor(game + " list-sessions -F '#{session_name}'", "boltyard\n"));
  run(players + " new-session -d -s large -x 120 -y 40 " + quote(replaceTmux(join)));
  // The format prints one x for each client, so two lines mean both terminals are attached.
  ASSERT_TRUE(waitFor(game + " list-clients -F x", "x\nx\n"));
  // What the larger terminal types reaches the game, and tmux has handled it.
  run(players + " send-keys -t large -l typed");
  ASSERT_TRUE(waitFor(game + " capture-pane -p -t boltyard | grep -c typed", "1\n"));
  // The large terminal typed last, yet the width is 80 and not 120, and the height is 25, one row
  // less than the small terminal's 26.
  EXPECT_EQ(run(game + " display -p -t boltyard '#{window_width}x#{window_height}'"), "80x25\n");
}

// The README is installed beside the pages and pictures it links to: every
// link of the installed copy that is not a web address or a heading of its
// own leads to a file that is there.
TEST(ReadmeInstalled, EveryLinkLeadsToAnInstalledFile) {
  YARD_NEED(::yard::testing::Have("cmake"), "cmake is not installed");
  ::yard::testing::TempFolder prefix("yard-readme-install");
  const std::string log = (prefix.path() / "install.log").string();
  ASSERT_EQ(0, std::system(("cmake --install '" YARD_BINARY_DIR "' --prefix '" + prefix.path().string() + "' >'" + log +
                            "' 2>&1")
                               .c_str()))
      << "cmake --install failed; see " << log;
  const std::filesystem::path doc = prefix.path() / "share" / "doc" / "boltyard";
  std::ifstream in(doc / "README.md");
  ASSERT_TRUE(in) << "no README.md in " << doc;
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  static const std::regex kLink(R"re(\]\(([^)\s]+)\)|src="([^"]+)")re");
  int links = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), kLink); it != std::sregex_iterator(); ++it) {
    std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 || target[0] == '#') continue;
    target = target.substr(0, target.find('#'));
    ++links;
    EXPECT_TRUE(std::filesystem::exists(doc / target)) << "the installed README links " << target << ", not installed";
  }
  EXPECT_GT(links, 0) << "no links found: the pattern no longer reads the README";
}

}  // namespace
}  // namespace yard
