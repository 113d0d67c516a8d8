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

// FNV-1a over the file name and line, so each raising site gets its own,
// stable address.
uint32_t SiteHash(const char* file, unsigned line) {
  uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  for (const char* p = file; *p; ++p) mix(static_cast<unsigned char>(*p));
  for (; line; line >>= 8) mix(static_cast<unsigned char>(line & 0xFF));
  return h;
}

}  // namespace

const char* ErrorMessage(int code) {
  for (const auto& e : kErrors)
    if (e.code == code) return e.message;
  return "Unprintable error";
}

ConsoleError::ConsoleError(int code, const char* file, unsigned line) : code_(code), site_(SiteHash(file, line)) {}

std::string ConsoleError::address() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(site_ >> 16), static_cast<unsigned>(site_ & 0xFFFF));
  return buf;
}

}  // namespace yard
