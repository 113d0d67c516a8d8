// Typed text as the keys the programs take: each character code page 437
// holds as its code, a decomposed accent joined to its letter, and the rest
// refused rather than dropped.
#include "platform/text_cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend.h"

namespace yard {
namespace {

TEST(TypedKeys, WhatTypedTextGives) {
  struct Case {
    const char* name;
    std::string utf8;
    std::vector<uint16_t> keys;
  };
  const Case cases[] = {
      {"letters", "ab1", {'a', 'b', '1'}},
      {"a letter code page 437 has", "caf\u00e9", {'c', 'a', 'f', 130}},
      {"the same letter decomposed", "cafe\u0301", {'c', 'a', 'f', 130}},
      {"two accents on one letter", "e\u0301\u0301", {130, 0x301}},
      {"an accent that joins nothing", "x\u0301", {'x', 0x301}},
      {"an accent alone", "\u0308", {0x308}},
      {"a sign Unicode takes as a letter", "\u212b", {143}},
      {"characters with no code", "\u65e5\u672c", {kRefusedKey, kRefusedKey}},
      {"beyond the first plane", "smile\U0001F600", {'s', 'm', 'i', 'l', 'e', kRefusedKey}},
      {"control characters", "\t\r\x7f", {}},
      {"broken sequences",
       "a\x80\xc3"
       "b",
       {'a', 'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(TypedKeys(c.utf8), c.keys) << c.name;
}

}  // namespace
}  // namespace yard
