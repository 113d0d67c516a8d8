// Saving and loading in the editor, and what a failed save or load leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/map_grid.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/editor_session.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/screen_dump.h"

namespace yard::editor {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RowText;
using testing::WriteBytes;

constexpr uint16_t kRight = ExtendedKey(scan::kRight);
constexpr uint16_t kDown = ExtendedKey(scan::kDown);

std::string Lines(int n, std::string_view line) {
  std::string out;
  for (int i = 0; i < n; ++i) (out += line) += "\r\n";
  return out;
}

// Each test works in a folder of its own, where the names typed at the
// prompts are looked up.
struct EditorFileTest : ::testing::Test, Session {
  yard::testing::ScratchFolder folder{"yardedit-test"};
  const fs::path& dir = folder.path();
};

TEST_F(EditorFileTest, EmptyMapSavesAs324EmptyLines) {
  text("smap1\r");
  ASSERT_TRUE(run());
  const std::string bytes = ReadBytes("map1.dat");
  EXPECT_EQ(bytes.size(), 1620u);
  EXPECT_EQ(bytes, Lines(324, "0-0"));
  EXPECT_EQ(st.fileName, "map1");
  EXPECT_EQ(promptLine(), "");
}

TEST_F(EditorFileTest, FirstSaveAsksLaterOnesDoNot) {
  Session asking;
  asking.text("s");
  ASSERT_TRUE(asking.run());  // waiting at the prompt
  EXPECT_EQ(asking.promptLine(), "      File name to save as?");
  EXPECT_EQ(asking.img().at(kPromptRow, kPromptCol).colour, 12);

  text("sfirst\r");
  text("9I65\r ");
  text("s");
  ASSERT_TRUE(run() && fe.scriptEmpty());
  // The second save wrote straight to the remembered name and waits for the
  // next key in the key loop, not at a prompt.
  EXPECT_EQ(promptLine(), "");
  EXPECT_FALSE(img().cursor.visible);
  const std::string bytes = ReadBytes("first.dat");
  EXPECT_EQ(bytes, Lines(148 - 1, "0-0") + " 9- 65\r\n" + Lines(324 - 148, "0-0"));
}

TEST_F(EditorFileTest, SavePromptClearsThirtyTwoColumns) {
  text("sabcdefghijklmnop\r");
  ASSERT_TRUE(run());
  // "File name to save as? " and the first ten characters of the name are
  // cleared; the rest of a long name stays until the next full redraw.
  EXPECT_EQ(promptLine(), std::string(38, ' ') + "kl");
  EXPECT_EQ(RowText(img(), kPromptRow + 1), "mnop");
  text("r");
  ASSERT_TRUE(run());
  EXPECT_EQ(promptLine(), "");
}

TEST_F(EditorFileTest, EmptyNameSavesDotDatAndAsksAgain) {
  text("s\r");
  ASSERT_TRUE(run());
  EXPECT_TRUE(fs::exists(".dat"));
  EXPECT_EQ(st.fileName, "");
  text("s");
  ASSERT_TRUE(run());
  EXPECT_EQ(promptLine(), "      File name to save as?");
}

TEST_F(EditorFileTest, SavedMapLoadsBackWithTheSameGlyphs) {
  text("cccccccccccccccI178\r ");
  key(kRight);
  text("4I219\r ");
  key(kDown);
  text("I1\r sround\r");
  // Changes after the save, which the load takes back.
  text("I66\r ");
  key(kRight);
  text("lround\r");
  ASSERT_TRUE(run());
  EXPECT_EQ(st.grid.at(13, 6), "15- 178");
  EXPECT_EQ(st.grid.at(14, 6), "4- 219");
  EXPECT_EQ(st.grid.at(14, 7), "4- 1");
  EXPECT_EQ(cellAt(13, 6), (Cell{178, 15}));
  EXPECT_EQ(cellAt(14, 6), (Cell{219, 4}));
  EXPECT_EQ(cellAt(14, 7), (Cell{1, 4}));
  int nonEmpty = 0;
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) nonEmpty += st.grid.at(x, y) != "0-0";
  EXPECT_EQ(nonEmpty, 3);
}

TEST_F(EditorFileTest, LoadReadsTheFieldsOfAHandMadeFile) {
  // Line 1 holds two fields, so every later cell moves one position on; the
  // lines past the 324th field are never read.
  const std::string head = "3- 65,4- 66\r\n3- 32\r\n0- 65\r\n 14- 1\r\n\"  2- 2\"\r\n";
  WriteBytes("hand.dat", head + Lines(317, "0-0") + "9- 66\r\n9- 67\r\n" + Lines(6, "9- 68"));

  text("3iih");  // colour 3, code 2, paint mode: places at (13, 6)
  key(kRight);
  text("lhand\r");
  ASSERT_TRUE(run());
  EXPECT_EQ(st.fileName, "hand");
  const struct {
    int x, y;
    const char* text;
    Cell shown;
  } cells[] = {
      {1, 1, "3- 65", {65, 3}}, {2, 1, "4- 66", {66, 4}}, {3, 1, "0-0", {32, 3}}, {4, 1, "0-0", {65, 0}},
      {5, 1, "14- 1", {1, 14}}, {6, 1, "  2- 2", {2, 2}}, {13, 6, "0-0", {0, 0}}, {27, 12, "9- 66", {66, 9}},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(st.grid.at(c.x, c.y), c.text);
    EXPECT_EQ(cellAt(c.x, c.y), c.shown);
  }
  // Cursor, colour, code and mode are those from before the load.
  EXPECT_EQ(st.x, 14);
  EXPECT_EQ(st.y, 6);
  EXPECT_EQ(st.colour, 3);
  EXPECT_EQ(st.code, 2);
  EXPECT_EQ(st.mode, 1);
  EXPECT_EQ(cellAt(14, 6), (Cell{197, 12}));

  // A save after the load goes to the loaded name without asking, with the
  // cells as read back and the emptied ones as "0-0".
  text("s");
  ASSERT_TRUE(run() && fe.scriptEmpty());
  EXPECT_EQ(ReadBytes("hand.dat"),
            "3- 65\r\n4- 66\r\n0-0\r\n0-0\r\n14- 1\r\n  2- 2\r\n" + Lines(317, "0-0") + "9- 66\r\n");
}

// The state a failed step must leave exactly as it was.
struct Snapshot {
  MapGrid grid;
  int x, y;
  float colour, code;
  int mode;
  std::string fileName;
  explicit Snapshot(const EditorState& s)
      : grid(s.grid), x(s.x), y(s.y), colour(s.colour), code(s.code), mode(s.mode), fileName(s.fileName) {}
  void expectSame(const EditorState& s) const {
    EXPECT_TRUE(grid.cells == s.grid.cells);
    EXPECT_EQ(x, s.x);
    EXPECT_EQ(y, s.y);
    EXPECT_EQ(colour, s.colour);
    EXPECT_EQ(code, s.code);
    EXPECT_EQ(mode, s.mode);
    EXPECT_EQ(fileName, s.fileName);
  }
};

// A failed load leaves the editor as it was, with the reason on the prompt
// line until the next key.
TEST_F(EditorFileTest, FailedLoadKeepsEverything) {
  struct Case {
    const char* name;
    const char* typed;  // at "File name to load"
    const char* file;   // the bytes of typed + ".dat"; null: no such file
    const char* message;
  };
  const std::string almost = Lines(323, "3- 66");
  const Case cases[] = {
      {"missing file", "nosuch", nullptr, "File not found"},
      {"missing file, its name to the end of the line", "nosuchmapnameyz", nullptr, "File not found"},
      {"missing file, its name past the line's end", "a-name-long-enough-to-run-onto-the-next-row", nullptr,
       "File not found"},
      {"short file", "short", "0-0\r\n3- 65\r\n", "Input past end of file"},
      {"empty file", "empty", "", "Input past end of file"},
      {"line feeds only", "unix", "0-0\n3- 65\n3- 66\n", "Input past end of file"},
      {"323 fields", "almost", almost.c_str(), "Input past end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) WriteBytes(std::string(c.typed) + ".dat", c.file);
    Session s;
    s.text("9I65\r skeep\r");  // a map with one cell, saved, so a name is remembered
    s.key(kRight);
    s.text("h");
    ASSERT_TRUE(s.run());
    const Snapshot was(s.st);

    s.text("l");
    s.text(c.typed);
    s.text("\r");
    ASSERT_TRUE(s.run() && s.fe.scriptEmpty());
    was.expectSame(s.st);
    EXPECT_EQ(s.promptLine(), std::string(6, ' ') + c.message);
    EXPECT_EQ(s.img().at(kPromptRow, kPromptCol), (Cell{static_cast<uint8_t>(c.message[0]), 4}));
    EXPECT_EQ(RowText(s.img(), kPromptRow + 1), "");
    // No redraw: the map on the screen is still the one in the grid.
    EXPECT_EQ(s.cellAt(13, 6), (Cell{65, 9}));
    EXPECT_EQ(s.cellAt(14, 6), (Cell{197, 12}));

    // The next key clears the prompt line and acts as usual.
    s.text("h");
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.promptLine(), "");
    EXPECT_EQ(s.st.mode, 0);
    s.text("s");
    ASSERT_TRUE(s.run() && s.fe.scriptEmpty());
    EXPECT_EQ(ReadBytes("keep.dat"), Lines(147, "0-0") + Lines(2, " 9- 65") + Lines(324 - 149, "0-0"));
  }
}

// A save that cannot create its file leaves the map, the (still empty) name
// and any earlier file as they were; the next save asks again.
TEST_F(EditorFileTest, FailedSaveKeepsEverything) {
  WriteBytes("plain", "not a folder");
  struct Case {
    const char* name;
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"folder is a regular file", "plain/map", "Path not found"},
      {"folder does not exist", "nosuch/map", "Path not found"},
      {"name past the line's end", "nosuch/a-name-long-enough-to-run-onto-the-next-row", "Path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.text("9I65\r ");
    s.key(kDown);
    ASSERT_TRUE(s.run());
    const Snapshot was(s.st);
    s.text("s");
    s.text(c.typed);
    s.text("\r");
    ASSERT_TRUE(s.run() && s.fe.scriptEmpty());
    was.expectSame(s.st);
    EXPECT_EQ(s.promptLine(), std::string(6, ' ') + c.message);
    EXPECT_EQ(s.img().at(kPromptRow, kPromptCol).colour, 4);
    EXPECT_EQ(RowText(s.img(), kPromptRow + 1), "");
    EXPECT_EQ(s.cellAt(13, 6), (Cell{65, 9}));

    s.text("s");
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.promptLine(), "      File name to save as?");
  }
}

// A loaded cell whose colour or glyph code no screen can show is refused like
// a broken file: the message shows and the map stays.
TEST_F(EditorFileTest, UndrawableCellsAreRefusedAndTheMapKept) {
  text("3i ");
  struct Case {
    const char* cell;
    const char* message;
  };
  const Case cases[] = {
      {"3- 300", "Illegal function call"},
      {"300- 1", "Illegal function call"},
      {"-1- 5", "Illegal function call"},
      {"1E9- 5", "Overflow"},
  };
  for (const Case& c : cases) {
    const char* bad = c.cell;
    WriteBytes("wild.dat", std::string(bad) + "\r\n" + Lines(323, "0-0"));
    text("lwild\r");
    EXPECT_TRUE(run()) << bad;
    EXPECT_EQ(promptLine(), std::string("      ") + c.message) << bad;
    EXPECT_EQ(st.grid.at(13, 6), " 3- 1") << bad;
  }
}

TEST_F(EditorFileTest, BreakAtAFilePromptEndsTheEditor) {
  text("lna");
  key(3);
  fe.typeAt(1000, 'x');
  EXPECT_FALSE(run());
  const ScreenImage& last = fe.lastGraphicsImage();
  EXPECT_EQ(RowText(last, kPromptRow), "      File name to load? na*Break*");
  EXPECT_EQ(RowText(last, kPromptRow + 1), "Hit any key to return to system");
}

// The front end hears whether the map on the screen would be lost: it
// differs from the map last saved or loaded, whatever keys led there.
TEST_F(EditorFileTest, UnsavedWorkIsTheMapDifferingFromItsFile) {
  WriteBytes("other.dat", Lines(100, "0-0") + Lines(224, " 4- 219"));
  struct Step {
    const char* name;
    const char* typed;
    bool unsaved;
  };
  const Step steps[] = {
      {"the empty map at the start", "", false},
      {"moves and a colour change paint nothing", "c5", false},
      {"a glyph placed", "9I65\r ", true},
      {"the same cell emptied again", "I0\r ", false},
      {"a glyph placed again", "I66\r ", true},
      {"saved", "skeep\r", false},
      {"painted over after the save", "hch", true},
      {"loaded", "lother\r", false},
      {"painted over after the load", "I66\r ", true},
      {"a load that fails keeps the painted map", "lnosuch\r", true},
      {"the saved map loaded back", "lkeep\r", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    text(step.typed);
    ASSERT_TRUE(run() && fe.scriptEmpty());
    EXPECT_EQ(fe.unsavedWork(), step.unsaved);
  }
}

}  // namespace
}  // namespace yard::editor
