// The line editor behind Console::inputLine and Console::inputNumber, as a
// value: the typed text, the cursor's place in it and the insert mode, and
// what each key does to them. Drawing and waiting stay with the console, so
// the editing rules are tested without a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace yard {

// What a key did to a typed line.
enum class LineOutcome {
  kChanged,  // edited, or ignored: the line is drawn again either way
  kRefused,  // the console beeps; a Tab may have typed blanks before the line filled
  kEnter,    // the line is done
  kBreak,    // Ctrl+C or Ctrl+Break: the program stops with "*Break*"
};

struct LineEditor {
  std::string text;
  std::size_t pos = 0;  // 0..text.size()
  bool insert = false;  // each line starts in overwrite mode

  LineOutcome apply(uint16_t key);

 private:
  // Types one character at the cursor; false when the full line refused it.
  bool type(char ch);
  // Blanks up to the next multiple of 8; false when the line filled first.
  bool typeTab();
  // A combining accent onto the letter before the cursor; false when code
  // page 437 has no such letter.
  bool joinAccent(char32_t accent);
};

}  // namespace yard
