// What a test needs from the machine (a tool, a display, the reference files
// beside the project). Missing on a developer's machine, the test is skipped
// and says why; in CI (CI=true), where everything is installed on purpose, a
// missing need is a fault of the set-up and the test fails with the reason.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace yard::testing {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// True when `command` is on the PATH.
inline bool Have(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace yard::testing

// Ends the test (or its SetUp) when `need` does not hold: a skip with `why`
// outside CI, a failure with `why` in CI. Statements may follow `why` with <<.
#define YARD_NEED(need, why)                             \
  if (need) {                                            \
  } else if (::yard::testing::InCi())                    \
    GTEST_FAIL() << "needed and missing in CI: " << why; \
  else                                                   \
    GTEST_SKIP() << why
