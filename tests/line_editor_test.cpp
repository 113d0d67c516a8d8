// The line editor's rules on their own: what each key does to the typed text,
// the cursor and the insert mode, and which keys end, break or are refused.
#include "core/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/keys.h"

namespace yard {
namespace {

uint16_t Ext(uint8_t sc) { return ExtendedKey(sc); }

TEST(LineEditor, WhatAKeyDoes) {
  struct Case {
    const char* name;
    LineEditor before;
    uint16_t key;
    LineOutcome outcome;
    LineEditor after;
  };
  const std::string full(kMaxTypedLine, 'x');
  const Case cases[] = {
      {"typed over", {"abc", 1, false}, 'X', LineOutcome::kChanged, {"aXc", 2, false}},
      {"typed in", {"abc", 1, true}, 'X', LineOutcome::kChanged, {"aXbc", 2, true}},
      {"typed at the end of a full line", {full, full.size(), false}, 'y', LineOutcome::kRefused,
       {full, full.size(), false}},
      {"typed over in a full line", {full, 0, false}, 'y', LineOutcome::kChanged, {"y" + full.substr(1), 1, false}},
      {"typed in a full line", {full, 0, true}, 'y', LineOutcome::kRefused, {full, 0, true}},
      {"Enter", {"abc", 1, false}, 13, LineOutcome::kEnter, {"abc", 1, false}},
      {"Ctrl+C", {"abc", 1, false}, 3, LineOutcome::kBreak, {"abc", 1, false}},
      {"Ctrl+Break", {"abc", 1, false}, kCtrlBreak, LineOutcome::kBreak, {"abc", 1, false}},
      {"Ctrl+J ignored", {"abc", 1, false}, 10, LineOutcome::kChanged, {"abc", 1, false}},
      {"Ctrl+G", {"abc", 1, false}, 7, LineOutcome::kRefused, {"abc", 1, false}},
      {"Up", {"abc", 1, false}, Ext(scan::kUp), LineOutcome::kRefused, {"abc", 1, false}},
      {"Alt+X", {"abc", 1, false}, Ext(scan::kAltLetter[23]), LineOutcome::kRefused, {"abc", 1, false}},
      {"Alt+F1", {"abc", 1, false}, Ext(scan::kAltF1), LineOutcome::kRefused, {"abc", 1, false}},
      {"Alt+F11", {"abc", 1, false}, Ext(scan::kAltF11), LineOutcome::kRefused, {"abc", 1, false}},
      {"Ctrl+F10 ignored", {"abc", 1, false}, Ext(scan::kCtrlF1 + 9), LineOutcome::kChanged, {"abc", 1, false}},
      {"Ctrl+F12 ignored", {"abc", 1, false}, Ext(scan::kCtrlF11 + 1), LineOutcome::kChanged, {"abc", 1, false}},
      {"Right at the end types a blank", {"ab", 2, false}, Ext(scan::kRight), LineOutcome::kChanged,
       {"ab ", 3, false}},
      {"Right at the end of a full line", {full, full.size(), false}, Ext(scan::kRight), LineOutcome::kRefused,
       {full, full.size(), false}},
      {"Tab to the next stop", {"abc", 3, false}, 9, LineOutcome::kChanged, {"abc     ", 8, false}},
      // The blanks that fit stay typed, and the rest is refused.
      {"Tab into the end of the line", {std::string(kMaxTypedLine - 2, 'x'), kMaxTypedLine - 2u, true}, 9,
       LineOutcome::kRefused, {std::string(kMaxTypedLine - 2, 'x') + "  ", std::size_t(kMaxTypedLine), true}},
      {"Ins", {"abc", 1, false}, Ext(scan::kIns), LineOutcome::kChanged, {"abc", 1, true}},
      {"Backspace at the start", {"abc", 0, false}, 8, LineOutcome::kChanged, {"bc", 0, false}},
      {"Ctrl+End", {"abcd", 1, false}, Ext(scan::kCtrlEnd), LineOutcome::kChanged, {"a", 1, false}},
      {"Ctrl+Left", {"one two", 7, false}, Ext(scan::kCtrlLeft), LineOutcome::kChanged, {"one two", 4, false}},
      {"Esc", {"abc", 2, true}, 27, LineOutcome::kChanged, {"", 0, true}},
      {"a character with no code", {"abc", 1, false}, kUnholdableChar, LineOutcome::kRefused, {"abc", 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor ed = c.before;
    EXPECT_EQ(ed.apply(c.key), c.outcome);
    EXPECT_EQ(ed.text, c.after.text);
    EXPECT_EQ(ed.pos, c.after.pos);
    EXPECT_EQ(ed.insert, c.after.insert);
  }
}

}  // namespace
}  // namespace yard
