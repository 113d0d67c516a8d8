// A long run of random keys, and of random keys and mouse events: the editor
// never ends and cells change only by placing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/map_grid.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "tests/support/scratch_folder.h"
#include "platform/keys.h"

namespace yard::editor {
namespace {

namespace fs = std::filesystem;

// The editor started on the headless front end, which the test then feeds.
struct EditorRandomTest : ::testing::Test {
  yard::testing::ScratchFolder folder{"yardedit-random"};
  HeadlessFrontend fe;
  Console con{fe, "yardedit"};
  EditorState st;

  void SetUp() override {
    try {
      editor::Run(con, st);
    } catch (const HeadlessIdle&) {
    }
  }
  // Runs the editor on what was fed to it until it waits for more: false
  // when it ended instead (by its own exit, or an error, which fails too).
  bool runUntilIdle() {
    try {
      for (;;)
        if (KeyPass(con, st) == Next::Redraw) FullRedraw(con, st);
    } catch (const HeadlessIdle&) {
      return true;
    } catch (const ProgramExit&) {
    } catch (const ConsoleError& e) {
      ADD_FAILURE() << "error " << e.code() << " " << e.what();
    }
    return false;
  }
};

TEST_F(EditorRandomTest, RandomKeysNeverEndTheEditorNorChangeCellsButByPlacing) {
  const uint32_t seed = 20260101;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

  const std::vector<uint16_t> arrows = {ExtendedKey(scan::kUp), ExtendedKey(scan::kDown), ExtendedKey(scan::kLeft),
                                        ExtendedKey(scan::kRight)};
  const std::string commands = " hHcCiIrRsSlL0123456789";
  const char* numbers[] = {"300", "65", "256", "-1", "255.7", "0.5", "12", "7", "10", "13", "-1e30", "abc\r9", "1e30"};
  // Saves to two names and to a folder that is missing; loads only names that
  // are never written, so every load fails.
  const char* saveNames[] = {"a", "b", "nosuch/a"};
  const char* loadNames[] = {"c", "", "nosuch/a"};

  MapGrid expected = st.grid;

  for (int i = 0; i < 4000; ++i) {
    uint16_t key;
    switch (pick(4)) {
      case 0:
        key = arrows[pick(4)];
        break;
      case 1:
        key = static_cast<uint8_t>(commands[pick(static_cast<int>(commands.size()))]);
        break;
      case 2: {  // any character but Esc and Ctrl+C
        do key = static_cast<uint16_t>(1 + pick(255));
        while (key == 27 || key == 3);
        break;
      }
      default: {  // a key without a character, never Ctrl+Break
        key = ExtendedKey(static_cast<uint8_t>(1 + pick(140)));
      }
    }
    const std::string k = KeyText(key);
    fe.type(key);
    if (k == "I") {
      fe.typeText(numbers[pick(std::size(numbers))]);
      fe.type('\r');
    } else if ((k == "s" || k == "S") && st.fileName.empty()) {
      fe.typeText(saveNames[pick(std::size(saveNames))]);
      fe.type('\r');
    } else if (k == "l" || k == "L") {
      fe.typeText(loadNames[pick(std::size(loadNames))]);
      fe.type('\r');
    }

    ASSERT_TRUE(runUntilIdle() && fe.scriptEmpty()) << "key " << i << " (code " << key << ") ended the editor";

    const bool leavesPass = k == "s" || k == "S" || k == "l" || k == "L" || k == "r" || k == "R" || k == "I";
    if (!leavesPass && (k == " " || st.mode == 1)) {
      CellText placed = MakeCellText(st.colour, st.code);
      NormalizeCell(placed, st.colour, st.code);
      expected.at(st.x, st.y) = placed;
    }
    ASSERT_TRUE(expected.cells == st.grid.cells) << "after key " << i << " (code " << key << ")";
    ASSERT_GE(st.code, 0);
    ASSERT_LE(st.code, 255);
  }
}

// Clicks, drags and right clicks anywhere on the screen and off it, the chart
// opened and clicked, among keys: after each, a cell that changed holds what
// placing the current colour and glyph gives, and only paint mode or the
// space changed any.
TEST_F(EditorRandomTest, RandomMouseAndKeysChangeCellsOnlyByPlacing) {
  const uint32_t seed = 20261220;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const std::vector<uint16_t> keys = {
      ExtendedKey(scan::kUp), ExtendedKey(scan::kRight), ' ', 'h', 'c', 'i', '5', 'r', 'x'};

  int changes = 0, charts = 0;
  for (int i = 0; i < 4000; ++i) {
    const MapGrid before = st.grid;
    const int modeBefore = st.mode;
    uint16_t key = 0;
    if (pick(4) == 0) {
      key = keys[pick(static_cast<int>(keys.size()))];
      fe.type(key);
    } else {
      MouseEvent e;
      e.action = static_cast<MouseEvent::Action>(pick(3));
      e.button = static_cast<MouseEvent::Button>(pick(3));
      // Now and then the status line, to open the chart.
      e.row = pick(8) == 0 ? 18 : pick(27);
      e.col = pick(42);
      if (e.row == 0 || e.col == 0 || e.row > 25 || e.col > 40) e.row = e.col = 0;
      fe.mouse(e);
    }
    ASSERT_TRUE(runUntilIdle()) << "event " << i << " ended the editor";
    ASSERT_GE(st.x, 1);
    ASSERT_LE(st.x, kMapWidth);
    ASSERT_GE(st.y, 1);
    ASSERT_LE(st.y, kMapHeight);
    ASSERT_TRUE(st.colour >= 0 && st.colour <= 15 && st.code >= 0 && st.code <= 255) << "event " << i;

    CellText placed = MakeCellText(st.colour, st.code);
    NormalizeCell(placed, st.colour, st.code);
    bool changed = false;
    for (int y = 1; y <= kMapHeight; ++y)
      for (int x = 1; x <= kMapWidth; ++x)
        if (st.grid.at(x, y) != before.at(x, y)) {
          changed = true;
          ASSERT_EQ(st.grid.at(x, y), placed) << "event " << i << " at " << x << "," << y;
        }
    if (changed) {
      ASSERT_TRUE(modeBefore == 1 || st.mode == 1 || key == ' ') << "event " << i;
      ++changes;
    }
    charts += st.chartOpen;
  }
  // The run did paint, and did open the chart.
  EXPECT_GT(changes, 100);
  EXPECT_GT(charts, 50);
}

}  // namespace
}  // namespace yard::editor
