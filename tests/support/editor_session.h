// One run of the editor on a scripted keyboard, for the editor's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/console.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "tests/support/screen_dump.h"

namespace yard::editor {

struct Session {
  HeadlessFrontend fe;
  Console con{fe, "yardedit"};
  EditorState st;
  bool started = false;

  void keys(std::initializer_list<uint16_t> ks) {
    for (uint16_t k : ks) fe.type(k);
  }
  void key(uint16_t k) { fe.type(k); }
  void text(std::string_view t) { fe.typeText(t); }
  void repeat(uint16_t k, int n) {
    for (int i = 0; i < n; ++i) fe.type(k);
  }
  // Runs the program over the script: the first call from its start, later
  // ones on with the key loop where it waited. True when it stopped because
  // it waits for a key the script lacks (it still runs); false when it ended.
  // Never call it again after it stopped inside a prompt.
  bool run() {
    try {
      if (!started) {
        started = true;
        Run(con, st);
      }
      try {
        for (;;)
          if (KeyPass(con, st) == Next::Redraw) FullRedraw(con, st);
      } catch (const ConsoleError& e) {
        con.unhandledError(e);
      }
    } catch (const HeadlessIdle&) {
      return true;
    } catch (const ProgramExit&) {
      return false;
    }
  }
  const ScreenImage& img() const { return con.screen().image(); }
  Cell cellAt(int x, int y) const { return img().at(MapScreenRow(y), MapScreenCol(x)); }
  std::string promptLine() const { return yard::testing::RowText(img(), kPromptRow); }
};

}  // namespace yard::editor
