// Conversions between numbers and texts, and the few text operations the
// programs use. Texts are byte strings of code page 437 codes; numbers are
// single precision. Failures raise ConsoleError; the operations that can fail
// take the caller's source location, so the error reports where the program
// failed rather than a place inside these helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/console_error.h"

namespace yard {

constexpr std::size_t kMaxTextLength = 32767;

// Nearest whole number, a half going to the even neighbour. Values outside
// -32768..32767 (and NaN) raise error 6 "Overflow".
int WholeRound(double v, RaiseSite where = {});

// Largest whole number not above v (same range rule as WholeRound).
int Floor(double v, RaiseSite where = {});

// The console's text of a number: sign character (blank or "-"), then at most
// seven significant digits, in plain or exponent form; no trailing blank.
std::string NumberText(float v);

// Result of reading a number from the start of a text.
struct NumberRead {
  double value = 0;       // nearest double of what was written, 0 when nothing
  std::size_t end = 0;    // index just past the number (and its type mark)
  bool anyDigit = false;  // whether a digit was read
};

// Reads the number written at the start of t (leading blanks, tabs and line
// feeds skipped; "&H"/"&O"/"&" whole numbers; "E"/"D" exponents; blanks inside
// ignored; an optional type mark). Raises error 6 "Overflow" for a number
// beyond the double range and error 13 "Type mismatch" for a type mark that
// does not suit it.
NumberRead ReadNumber(std::string_view t, RaiseSite where = {});

// v rounded to single precision; error 6 "Overflow" when that is infinite.
float ToSingle(double v, RaiseSite where = {});

// Number value of a text: ReadNumber(t).value rounded to single precision; a
// value that single precision cannot hold raises error 6 "Overflow" too.
float NumberValue(std::string_view t, RaiseSite where = {});

// One-character text of code k (0..255, else error 5).
std::string Chr(int k, RaiseSite where = {});
// Up to n characters from position p (1-based); p < 1 or n < 0: error 5.
std::string Mid(std::string_view t, int p, int n, RaiseSite where = {});
// a followed by b; longer than 32767 characters: error 5.
std::string Join(std::string_view a, std::string_view b, RaiseSite where = {});

}  // namespace yard
