// The one form of failure: a numbered error with its fixed message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace yard {

// Message of an error code; "Unprintable error" for codes without one.
const char* ErrorMessage(int code);

// Where an error is raised. As a defaulted parameter of an operation that can
// fail it captures the operation's caller, so the error reports the program's
// failing step rather than a place inside the console (works with g++ and
// clang).
struct RaiseSite {
  const char* file;
  unsigned line;
  constexpr RaiseSite(const char* f = __builtin_FILE(), unsigned l = __builtin_LINE()) : file(f), line(l) {}
};

class ConsoleError : public std::exception {
 public:
  // The default arguments capture the raising site (works with g++ and clang).
  explicit ConsoleError(int code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
  ConsoleError(int code, RaiseSite where) : ConsoleError(code, where.file, where.line) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return ErrorMessage(code_); }
  // The failing site as "XXXX:XXXX", derived from where the error was raised.
  std::string address() const;

 private:
  int code_;
  uint32_t site_;
};

// Codes raised by the console and the map files.
namespace err {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;
constexpr int kBadFileNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
}  // namespace err

}  // namespace yard
