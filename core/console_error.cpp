#include "core/console_error.h"

#include <cstdio>

namespace yard {

namespace {

struct ErrorEntry {
  int code;
  const char* message;
};

constexpr ErrorEntry kErrors[] = {
    {err::kIllegalFunctionCall, "Illegal function call"},
    {err::kOverflow, "Overflow"},
    {err::kTypeMismatch, "Type mismatch"},
    {err::kBadFileNumber, "Bad file name or number"},
    {err::kFileNotFound, "File not found"},
    {err::kFileAlreadyOpen, "File already open"},
    {err::kDiskFull, "Disk full"},
    {err::kInputPastEnd, "Input past end of file"},
    {err::kBadFileName, "Bad file name"},
    {err::kTooManyFiles, "Too many files"},
    {err::kPermissionDenied, "Permission denied"},
    {err::kPathFileAccess, "Path/File access error"},
    {err::kPathNotFound, "Path not found"},
};

// The segment half is a hash of the source file's own name (not its path, so
// a build in another directory reports the same addresses), the offset half
// the line: each raising site gets its own stable address.
uint32_t SiteAddress(const char* file, unsigned line) {
  const char* name = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 16777619u;
  }
  const uint32_t segment = (h >> 16) ^ (h & 0xFFFF);
  return segment << 16 | (line & 0xFFFF);
}

}  // namespace

const char* ErrorMessage(int code) {
  for (const auto& e : kErrors)
    if (e.code == code) return e.message;
  return "Unprintable error";
}

ConsoleError::ConsoleError(int code, const char* file, unsigned line) : code_(code), site_(SiteAddress(file, line)) {}

std::string ConsoleError::address() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(site_ >> 16),
                static_cast<unsigned>(site_ & 0xFFFF));
  return buf;
}

}  // namespace yard
