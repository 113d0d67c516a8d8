/*
 * Checks number rounding, number text, number parsing, text pieces and console errors, mostly with
 * tables of inputs and wanted results run in one loop. Failing calls go through a helper that
 * hands back the error code, so a failure is compared like a value. Number text is checked twice:
 * against fixed examples, and against a second formatter built here on exact digit arithmetic, fed
 * with pseudo-random floats. That formatter shares no code with the function it judges, so both
 * must be changed when the wanted format changes.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/console_error.h"
#include "tests/support/error_code.h"

namespace yard {
namespace {

using testing::ErrorCode;
using testing::IsAddress;

TEST(WholeRound, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double v;
    int whole;
  };
  const Case cases[] = {
      {2.5, 2},     {3.5, 4},     {-2.5, -2},       {0.5, 0},           {1.5, 2},
      {254.5, 254}, {255.5, 256}, {2.4999, 2},      {-0.5, 0},          {-1.5, -2},
      {0.0, 0},     {-3.7, -4},   {32767.4, 32767}, {-32768.5, -32768}, {32766.5, 32766},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeRound(c.v), c.whole) << c.v;
}

// NaN and infinity must give the overflow error too, so a range check that NaN slips through, such
// as a plain v > 32767, is not enough.
TEST(WholeRound, OutsideSixteenBitsOverflows) {
  const double cases[] = {32767.5,
                          32768.0,
                          -32768.6,
                          -32769.0,
                          1e10,
                          -1e30,
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (double v : cases) EXPECT_EQ(ErrorCode([&] { WholeRound(v); }), err::kOverflow) << v;
}

// Negative fractions go down, not toward zero: -0.5 gives -1. A plain cast to int would give 0.
TEST(Floor, LargestWholeNotAbove) {
  struct Case {
    double v;
    int whole;
  };
  const Case cases[] = {{14.5, 14}, {6, 6}, {-0.5, -1}, {-6, -6}, {19.999, 19}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Floor(c.v), c.whole) << c.v;
  EXPECT_EQ(ErrorCode([] { Floor(32768.0); }), err::kOverflow);
}

TEST(NumberText, Examples) {
  struct Case {
    float v;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0"},
      {-0.0f, " 0"},
      {4, " 4"},
      {15, " 15"},
      {178, " 178"},
      {255, " 255"},
      {-1, "-1"},
      {1.5f, " 1.5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1234567, " 1234567"},
      {12345678, " 1.234568E+07"},
      {10000000, " 1E+07"},
      {0.0000001f, " .0000001"},
      {0.00012345f, " 1.2345E-04"},
      {65.5f, " 65.5"},
      // printf's "%.7g" rounds this half to even; the exact expansion rounds up.
      {1234568.5f, " 1234569"},
      {9999999, " 9999999"},
      {9999999.5f, " 1E+07"},
      {100, " 100"},
      {1000000, " 1000000"},
      {0.1f, " .1"},
      {0.001f, " .001"},
      {0.00000001f, " 1E-08"},
      {0.000001234567f, " 1.234567E-06"},
      {-123.25f, "-123.25"},
      {3.4028235e38f, " 3.402823E+38"},
      {1e-45f, " 1.401298E-45"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.v), c.text) << c.v;
}

// The exact decimal value of a finite float, done with schoolbook digit
// arithmetic: m * 2^e is m * 2^e for e >= 0 and m * 5^-e / 10^-e otherwise.
struct Decimal {
  // Zero is the exception: it is held as the single digit "0".
  std::string digits;  // most significant first, no leading zeros
  int power = 0;       // value = digits * 10^power
};

// Works from the last digit up, as on paper: "95" times 5 leaves 5 carry 2, then 47 leaves 7 carry
// 4, and the 4 goes in front to give "475".
void MultiplySmall(std::string& digits, int factor) {
  int carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = (*it - '0') * factor + carry;
    *it = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  // The carry left at the end may have more than one digit, so it is put in front digit by digit,
  // lowest first.
  while (carry > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// 0.5 has mantissa 8388608 and exponent -24, so it becomes 8388608 * 5^24 with power -24: a 5, 23
// zeros, and the point 24 places in. The sign is masked off here; the caller writes it.
Decimal ExactDecimal(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f) & 0x7FFFFFFFu;
  const uint32_t biased = bits >> 23;
  uint32_t mantissa = bits & 0x7FFFFF;
  // Subnormal floats have no hidden leading bit and share the exponent -149. The smallest one is
  // mantissa 1, which takes 149 multiplications by 5.
  int exponent = -149;
  if (biased != 0) {
    // A normal float leaves its top mantissa bit unstored; it is put back before the digits are
    // made.
    mantissa |= 0x800000;
    exponent = static_cast<int>(biased) - 150;
  }
  Decimal d{std::to_string(mantissa), 0};
  if (exponent >= 0) {
    for (int i = 0; i < exponent; ++i) MultiplySmall(d.digits, 2);
  } else {
    for (int i = 0; i < -exponent; ++i) MultiplySmall(d.digits, 5);
    d.power = exponent;
  }
  return d;
}

// For 1234568.5 the exact digits are 1234568500 with power -3. Cutting to seven gives 1234568 with
// power 0, the dropped 5 rounds it up to 1234569, and the point falls after the seventh digit, so
// no exponent is written.
std::string ExpectedNumberText(float f) {
  // Negative zero is not below 0, so it gets the space and reads " 0".
  std::string out = f < 0 ? "-" : " ";
  if (f == 0) return out + "0";
  Decimal d = ExactDecimal(f);
  if (d.digits.size() > 7) {
    // The digits are exact, so the first dropped one decides alone: 5 or more is at least half,
    // and halves go up.
    const bool up = d.digits[7] >= '5';
    // Must use the length before the resize, or the value would shrink by the digits cut off.
    d.power += static_cast<int>(d.digits.size()) - 7;
    d.digits.resize(7);
    if (up) {
      int i = 6;
      while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
      // When all seven digits are nines the loop runs off the front: 9999999 rounded up becomes
      // 1000000 with the power one higher.
      if (i >= 0) {
        ++d.digits[i];
      } else {
        d.digits = "1" + d.digits.substr(0, 6);
        ++d.power;
      }
    }
  }
  // Each zero taken off the end raises the power by one, so the value stays the same; one digit is
  // left in place.
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.power;
  }
  const int n = static_cast<int>(d.digits.size());
  const int x = d.power;
  // The number of digits before the point; zero or less means the value starts with the point,
  // with -k zeros after it.
  const int k = n + x;
  // The test is made on the stripped digits. 0.0000001 is digit 1 with power -7 and stays plain,
  // while 0.00012345 is 12345 with power -8 and takes an exponent, though it is the larger value.
  if (x > 7 || x < -7 || k > 7) {
    out += d.digits.substr(0, 1);
    if (n > 1) out += "." + d.digits.substr(1);
    const int e = k - 1;
    out += e < 0 ? "E-" : "E+";
    if (std::abs(e) < 10) out += "0";
    out += std::to_string(std::abs(e));
  } else if (k > 0) {
    out += d.digits + std::string(std::max(0, k - n), '0');
    // For 1.5, n is 2 and k is 1, so the point goes one place before the end of " 15".
    if (n > k) out.insert(out.size() - (n - k), ".");
  } else {
    out += "." + std::string(-k, '0') + d.digits;
  }
  return out;
}

TEST(NumberText, MatchesTheExactDecimalExpansion) {
  // A fixed seed, so a failing value comes up again on the next run.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<uint32_t> anyBits;
  std::uniform_int_distribution<int> whole(-20000000, 20000000);
  int checked = 0;
  for (int i = 0; i < 60000; ++i) {
    // Any bit pattern, whole numbers and halves around the seven-digit
    // boundary, and short binary fractions: the places where rounding of
    // the dropped part decides the text.
    float f;
    switch (i % 3) {
      case 0:
        f = std::bit_cast<float>(anyBits(rng));
        break;
      case 1:
        f = static_cast<float>(whole(rng)) + 0.5f * static_cast<float>(i % 2);
        break;
      default:
        f = std::ldexp(static_cast<float>(whole(rng) % 100000), -(i % 20));
    }
    // Random bit patterns include infinities and NaNs, which have no decimal expansion.
    if (!std::isfinite(f)) continue;
    ASSERT_EQ(NumberText(f), ExpectedNumberText(f)) << std::hexfloat << f;
    ++checked;
  }
  // Guards against a run that skips nearly everything and passes without having compared much.
  EXPECT_GT(checked, 50000);
  // Pins the reference itself to a half that must round up.
  EXPECT_EQ(ExpectedNumberText(1234568.5f), " 1234569");
}

// Blanks inside a number are passed over ("1 7 8" is 178), an exponent letter without digits is
// ignored, and hex is read as signed sixteen bits, so &HFFFF is -1.
TEST(NumberValue, Examples) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {" 15", 15},         {"15", 15},     {" 178", 178}, {"0", 0},          {"", 0},        {"15- 178", 15},
      {"- 178", -178},     {"1 7 8", 178}, {"12abc", 12}, {"abc", 0},        {"1.5E2", 150}, {"178", 178},
      {"1 78", 178},       {"-", 0},       {".", 0},      {"1.2.3", 1.2},    {"\t\n 5", 5},  {"5\r0", 50},
      {"+5", 5},           {"5-3", 5},     {"5+3", 5},    {"1D2", 100},      {"2d-1", 0.2},  {"1E", 1},
      {"1e+", 1},          {"1E 2", 100},  {"0E999", 0},  {".25", 0.25},     {"-.5", -0.5},  {"&H10", 16},
      {"&h1f", 31},        {"&O17", 15},   {"&17", 15},   {"&HFFFF", -1},    {"&H", 0},      {"12%", 12},
      {"-32768%", -32768}, {"1.5!", 1.5},  {"2#", 2},     {"70000&", 70000}, {"1E-400", 0},  {"3 %", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberValue(c.text), static_cast<float>(c.value)) << '"' << c.text << '"';
}

// 1E39 fits a double but not a float, and still overflows. A type sign that the number does not
// suit is a type mismatch instead.
TEST(NumberValue, Errors) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"1E400", err::kOverflow},      {"-1D309", err::kOverflow},    {"1E39", err::kOverflow},
      {"&H10000", err::kOverflow},    {"12.5%", err::kTypeMismatch}, {"1E2%", err::kTypeMismatch},
      {"40000%", err::kTypeMismatch}, {"1.5&", err::kTypeMismatch},  {"1E2&", err::kTypeMismatch},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCode([&] { NumberValue(c.text); }), c.code) << c.text;
}

// Blanks after the last digit are not consumed, yet a text of blanks alone is read to its end with
// no digit found. A type sign counts as part of the number.
TEST(ReadNumber, EndsBeforeWhatCannotContinueTheNumber) {
  struct Case {
    const char* text;
    std::size_t end;
    bool anyDigit;
  };
  const Case cases[] = {
      {"12abc", 2, true}, {"15- 178", 2, true}, {"1 2  ", 3, true}, {"  ", 2, false},
      {"1,2", 1, true},   {"7!x", 2, true},     {"&HFFz", 4, true}, {"1E5 ", 3, true},
  };
  for (const Case& c : cases) {
    const NumberRead r = ReadNumber(c.text);
    EXPECT_EQ(r.end, c.end) << c.text;
    EXPECT_EQ(r.anyDigit, c.anyDigit) << c.text;
  }
}

TEST(Texts, CharacterOfACode) {
  EXPECT_EQ(Chr(0), std::string(1, '\0'));
  EXPECT_NE(Chr(0), std::string());
  EXPECT_EQ(Chr(255), "\xFF");
  EXPECT_EQ(Chr(65), "A");
  EXPECT_EQ(ErrorCode([] { Chr(256); }), err::kIllegalFunctionCall);
  EXPECT_EQ(ErrorCode([] { Chr(-1); }), err::kIllegalFunctionCall);
  // A code written as 255.5 is made whole to 256 and fails.
  EXPECT_EQ(ErrorCode([] { Chr(WholeRound(255.5)); }), err::kIllegalFunctionCall);
}

// Positions count from 1. A start past the end gives an empty text and a count too large is cut
// short; only a position below 1 or a negative count fails.
TEST(Texts, PartOfAText) {
  struct Case {
    const char* text;
    int p, n;
    const char* part;
  };
  const Case cases[] = {
      {" 15- 178", 4, 1, "-"}, {" 15- 178", 5, 10, " 178"}, {" 15- 178", 20, 1, ""}, {" 15- 178", 9, 1, ""},
      {" 15- 178", 1, 0, ""},  {"abc", 1, 3, "abc"},        {"abc", 3, 5, "c"},      {"", 1, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Mid(c.text, c.p, c.n), c.part) << c.text << " " << c.p << " " << c.n;
  EXPECT_EQ(ErrorCode([] { Mid("abc", 0, 1); }), err::kIllegalFunctionCall);
  EXPECT_EQ(ErrorCode([] { Mid("abc", 1, -1); }), err::kIllegalFunctionCall);
}

// 16384 + 16383 is 32767, the longest allowed; one character more fails.
TEST(Texts, JoiningStopsAtTheLongestText) {
  const std::string half(16384, 'a');
  EXPECT_EQ(Join("ab", "cd"), "abcd");
  EXPECT_EQ(Join(half, std::string(16383, 'b')).size(), 32767u);
  EXPECT_EQ(ErrorCode([&] { Join(half, half); }), err::kIllegalFunctionCall);
}

// Codes without a message of their own share one text, but code() still returns the number given.
TEST(ConsoleError, MessageTable) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {13, "Type mismatch"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {55, "File already open"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {70, "Permission denied"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {1, "Unprintable error"},
      {7, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ErrorMessage(c.code), c.message) << c.code;
    EXPECT_STREQ(ConsoleError(c.code).what(), c.message) << c.code;
    EXPECT_EQ(ConsoleError(c.code).code(), c.code);
  }
}

// The address depends on the source line of the call. The first two calls must stay on separate
// lines and the sameLine pair on one, so reformatting can break this test.
TEST(ConsoleError, AddressComesFromTheFailingSite) {
  auto addressOf = [](auto f) {
    try {
      f();
    } catch (const ConsoleError& e) {
      return e.address();
    }
    return std::string("none");
  };
  const std::string first = addressOf([] { Chr(300); });
  const std::string second = addressOf([] { Chr(300); });
  const std::string sameLine[2] = {addressOf([] { Mid("", 0, 0); }), addressOf([] { Mid("", 0, 0); })};
  EXPECT_TRUE(IsAddress(first)) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(sameLine[0], sameLine[1]);
}

}  // namespace
}  // namespace yard
