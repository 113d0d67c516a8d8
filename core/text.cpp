#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/console_error.h"

namespace yard {

namespace {

int ToWhole(double r, const RaiseSite& where) {
  if (std::isnan(r) || r < -32768.0 || r > 32767.0) throw ConsoleError(err::kOverflow, where);
  return static_cast<int>(r);
}

bool IsInnerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int WholeRound(double v, RaiseSite where) { return ToWhole(std::nearbyint(v), where); }

int Floor(double v, RaiseSite where) { return ToWhole(std::floor(v), where); }

std::string NumberText(float v) {
  std::string out(1, v < 0 ? '-' : ' ');
  double a = std::fabs(static_cast<double>(v));
  if (a == 0) return out + "0";
  if (std::isinf(a)) return out + "INF";
  if (std::isnan(a)) return out + "NAN";

  // The exact decimal expansion: every float has fewer than 121 significant
  // digits, and the C library prints binary values exactly.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.120e", a);
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (IsDigit(*p)) digits += *p;
  int exp10 = std::atoi(p + 1);  // power of ten of the first digit

  // Seven significant digits, a dropped part of one half or more rounding up.
  std::string d = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d.insert(d.begin(), '1');
      d.pop_back();
      ++exp10;
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();

  const int n = static_cast<int>(d.size());
  const int x = exp10 - n + 1;  // power of ten of the last digit
  const int k = n + x;          // digits before the point
  if (std::abs(x) > 7 || k > 7) {
    out += d[0];
    if (n > 1) {
      out += '.';
      out += d.substr(1);
    }
    int e = k - 1;
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    out += eb;
  } else if (k > 0) {
    out += d.substr(0, std::min(n, k));
    if (n < k) out.append(k - n, '0');
    if (n > k) {
      out += '.';
      out += d.substr(k);
    }
  } else {
    out += '.';
    out.append(-k, '0');
    out += d;
  }
  return out;
}

namespace {

// &H (hexadecimal), &O or a bare & (octal), from just past the &: sixteen
// bits, read as a signed whole number.
NumberRead ReadRadixNumber(std::string_view t, std::size_t i, RaiseSite where) {
  NumberRead r;
  int base = 8;
  if (i < t.size() && (t[i] == 'H' || t[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < t.size() && (t[i] == 'O' || t[i] == 'o')) {
    ++i;
  }
  unsigned long value = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    int digit;
    if (IsDigit(c) && c - '0' < base) {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = value * base + digit;
    if (value > 0xFFFF) throw ConsoleError(err::kOverflow, where);
    r.anyDigit = true;
  }
  r.value = value > 0x7FFF ? static_cast<double>(static_cast<long>(value) - 0x10000) : static_cast<double>(value);
  if (i < t.size() && (t[i] == '%' || t[i] == '&' || t[i] == '!' || t[i] == '#')) ++i;
  r.end = i;
  return r;
}

// A decimal number read in its phases: sign and digits with a point, then
// the exponent. Blanks inside it are ignored; `end` stays before trailing
// blanks, just past the last character that belongs to the number.
struct DecimalScan {
  explicit DecimalScan(std::string_view number) : t(number) {}

  std::string_view t;
  std::string text;  // sign, digits and exponent, for strtod
  bool anyDigit = false, point = false, exponent = false;
  std::size_t end = 0;

  std::size_t next(std::size_t j) const {
    while (j < t.size() && IsInnerBlank(t[j])) ++j;
    return j;
  }

  // From the first character that is not a leading blank; where it stopped.
  std::size_t mantissa(std::size_t i) {
    end = i;
    std::size_t j = next(i);
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) {
      text += t[j];
      end = j + 1;
      j = next(j + 1);
    }
    for (; j < t.size(); j = next(j + 1)) {
      const char c = t[j];
      if (IsDigit(c)) {
        text += c;
        anyDigit = true;
      } else if (c == '.' && !point) {
        text += c;
        point = true;
      } else {
        break;
      }
      end = j + 1;
    }
    return j;
  }

  void exponentPart(std::size_t j) {
    if (j >= t.size() || !(t[j] == 'E' || t[j] == 'e' || t[j] == 'D' || t[j] == 'd')) return;
    exponent = true;
    end = j + 1;
    std::string expText;
    j = next(j + 1);
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) {
      expText += t[j];
      end = j + 1;
      j = next(j + 1);
    }
    bool expDigit = false;
    for (; j < t.size() && IsDigit(t[j]); j = next(j + 1)) {
      // Leading zeros carry nothing; more than five digits is out of any
      // range already.
      if (expDigit || t[j] != '0') expText += t[j];
      if (t[j] != '0') expDigit = true;
      end = j + 1;
    }
    if (expText.size() > 7) expText.resize(7);
    if (anyDigit && expDigit) text += "e" + expText;
  }

  double value(RaiseSite where) const {
    if (anyDigit) {
      const double v = std::strtod(text.c_str(), nullptr);
      if (std::isinf(v)) throw ConsoleError(err::kOverflow, where);
      return v;
    }
    return !text.empty() && text[0] == '-' ? -0.0 : 0.0;
  }

  // A type mark right after the number belongs to it, when the number fits
  // the type: a whole number of 16 bits for %, any whole number for &.
  void typeMark(double v, RaiseSite where) {
    if (end >= t.size()) return;
    const char mark = t[end];
    if (mark == '%' && (point || exponent || v < -32768 || v > 32767)) throw ConsoleError(err::kTypeMismatch, where);
    if (mark == '&' && (point || exponent)) throw ConsoleError(err::kTypeMismatch, where);
    if (mark == '!' || mark == '#' || mark == '%' || mark == '&') ++end;
  }
};

}  // namespace

NumberRead ReadNumber(std::string_view t, RaiseSite where) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
  if (i < t.size() && t[i] == '&') return ReadRadixNumber(t, i + 1, where);

  DecimalScan scan(t);
  scan.exponentPart(scan.mantissa(i));
  NumberRead r;
  r.anyDigit = scan.anyDigit;
  r.value = scan.value(where);
  scan.typeMark(r.value, where);
  r.end = scan.end;
  return r;
}

float ToSingle(double v, RaiseSite where) {
  // Past the largest single lies only the rounding to infinity, which no
  // program value may hold.
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
    const float f = static_cast<float>(v);
    if (std::isinf(f)) throw ConsoleError(err::kOverflow, where);
    return f;
  }
  return static_cast<float>(v);
}

float NumberValue(std::string_view t, RaiseSite where) { return ToSingle(ReadNumber(t, where).value, where); }

std::string Chr(int k, RaiseSite where) {
  if (k < 0 || k > 255) throw ConsoleError(err::kIllegalFunctionCall, where);
  return std::string(1, static_cast<char>(k));
}

std::string Mid(std::string_view t, int p, int n, RaiseSite where) {
  if (p < 1 || n < 0) throw ConsoleError(err::kIllegalFunctionCall, where);
  if (static_cast<std::size_t>(p) > t.size()) return std::string();
  return std::string(t.substr(p - 1, n));
}

std::string Join(std::string_view a, std::string_view b, RaiseSite where) {
  if (a.size() + b.size() > kMaxTextLength) throw ConsoleError(err::kIllegalFunctionCall, where);
  std::string out(a);
  out += b;
  return out;
}

}  // namespace yard
