// The line editor's rules on their own: what each key does to the typed text,
// the cursor and the insert mode, and which keys end, break or are refused.
#include "core/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/line_keys.h"

namespace yard {
namespace {

// Turns a scan code into the 16-bit key that apply takes, so the table can mix extended keys with
// plain codes such as 'X' or 13.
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
      {"typed at the end of a full line",
       {full, full.size(), false},
       'y',
       LineOutcome::kRefused,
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
      {"Right at the end types a blank", {"ab", 2, false}, Ext(scan::kRight), LineOutcome::kChanged, {"ab ", 3, false}},
      {"Right at the end of a full line",
       {full, full.size(), false},
       Ext(scan::kRight),
       LineOutcome::kRefused,
       {full, full.size(), false}},
      {"Tab to the next stop", {"abc", 3, false}, 9, LineOutcome::kChanged, {"abc     ", 8, false}},
      // The blanks that fit stay typed, and the rest is refused.
      {"Tab into the end of the line",
       {std::string(kMaxTypedLine - 2, 'x'), kMaxTypedLine - 2u, true},
       9,
       LineOutcome::kRefused,
       {std::string(kMaxTypedLine - 2, 'x') + "  ", std::size_t(kMaxTypedLine), true}},
      {"Ins", {"abc", 1, false}, Ext(scan::kIns), LineOutcome::kChanged, {"abc", 1, true}},
      {"Backspace at the start", {"abc", 0, false}, 8, LineOutcome::kChanged, {"bc", 0, false}},
      {"Ctrl+End", {"abcd", 1, false}, Ext(scan::kCtrlEnd), LineOutcome::kChanged, {"a", 1, false}},
      {"Ctrl+Left", {"one two", 7, false}, Ext(scan::kCtrlLeft), LineOutcome::kChanged, {"one two", 4, false}},
      {"Esc", {"abc", 2, true}, 27, LineOutcome::kChanged, {"", 0, true}},
      {"a character with no code", {"abc", 1, false}, kRefusedKey, LineOutcome::kRefused, {"abc", 1, false}},
      {"an accent joins the letter before", {"cafe", 4, false}, 0x301, LineOutcome::kChanged, {"caf\x82", 4, false}},
      {"an accent on the letter before the cursor",
       {"ea", 1, true},
       0x300,
       LineOutcome::kChanged,
       {"\x8a"
        "a",
        1, true}},
      {"an accent at the start", {"e", 0, false}, 0x301, LineOutcome::kRefused, {"e", 0, false}},
      {"an accent no letter takes", {"x", 1, false}, 0x301, LineOutcome::kRefused, {"x", 1, false}},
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

// A key buffer of the PC's size, emptied by a line editor as the console does.
class EditorSink final : public KeySink {
 public:
  bool push(uint16_t key) override {
    if (keys_.size() >= static_cast<std::size_t>(kKeyBufferSize)) return false;
    keys_.push_back(key);
    return true;
  }
  bool pushMouse(const MouseEvent&) override { return false; }
  int room() const override { return kKeyBufferSize - static_cast<int>(keys_.size()); }
  bool empty() const override { return keys_.empty(); }
  // Hands every waiting key to the editor; true once one ended the line.
  bool typeInto(LineEditor& ed, int& beeps) {
    for (; !keys_.empty(); keys_.erase(keys_.begin())) {
      const LineOutcome got = ed.apply(keys_.front());
      if (got == LineOutcome::kRefused) ++beeps;
      if (got == LineOutcome::kEnter || got == LineOutcome::kBreak) return true;
    }
    return false;
  }

 private:
  std::vector<uint16_t> keys_;
};

// Keys that come faster than the buffer empties wait in the front end while a
// line is read; past a line's length they are refused, never the key that
// ends the line.
TEST(LineEditor, ABurstAtThePromptKeepsItsEnd) {
  struct Case {
    const char* name;
    std::string burst;
    std::string line;
    int beeps;
  };
  const Case cases[] = {
      {"a full line", std::string(kMaxTypedLine, 'a') + "\r", std::string(kMaxTypedLine, 'a'), 0},
      // The line editor refuses what the full line cannot take (the buffer's
      // 15), the front end the rest, with one beep.
      {"past the line's length", std::string(300, 'a') + "\r", std::string(kMaxTypedLine, 'a'), 16},
      {"editing keys past it", std::string(300, 'a') + std::string(5, '\b') + "bc\r", std::string(kMaxTypedLine, 'a'),
       16},
      {"broken off", std::string(400, 'a') + "\x03", std::string(kMaxTypedLine, 'a'), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineKeys waiting;
    EditorSink sink;
    waiting.setLineInput(true);
    for (char ch : c.burst) waiting.offer(sink, static_cast<uint8_t>(ch));
    LineEditor ed;
    int beeps = 0;
    bool ended = sink.typeInto(ed, beeps);
    while (!ended && !waiting.empty()) {
      waiting.drain(sink);
      ended = sink.typeInto(ed, beeps);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(ed.text, c.line);
    EXPECT_EQ(beeps, c.beeps);
  }
}

}  // namespace
}  // namespace yard
