// Small checks on console errors shared by the tests.
#pragma once

#include <string>

#include "core/console_error.h"

namespace yard::testing {

// "XXXX:XXXX" with upper-case hexadecimal digits.
inline bool IsAddress(const std::string& a) {
  if (a.size() != 9 || a[4] != ':') return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (i != 4 && !((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F'))) return false;
  return true;
}

// Runs f and returns the code of the ConsoleError it raised, 0 for none.
template <class F>
int ErrorCode(F f) {
  try {
    f();
  } catch (const ConsoleError& e) {
    return e.code();
  }
  return 0;
}

}  // namespace yard::testing
