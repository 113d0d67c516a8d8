// The operating system's side of map files: reading only what is a regular
// file, replacing a file's contents so that a failure at any point leaves the
// old contents, and the one table from the system's errors to the console's.
// Plain POSIX calls only, so that the same code runs on a browser's file
// system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yard {

// What was being done when the system refused: the same errno means
// different console errors for each.
enum class FileStep { kOpenRead, kRead, kCreate, kWrite };
int FileErrorCode(FileStep step, int errnum);

// A regular file opened for reading, handed out byte by byte.
class DiskInput {
 public:
  // No map a person makes comes near this; a file that holds more before its
  // fields end (a huge sparse file, say) reads as if it ended here.
  static constexpr std::size_t kReadBound = std::size_t{1} << 20;

  DiskInput() = default;
  ~DiskInput() { close(); }
  DiskInput(const DiskInput&) = delete;
  DiskInput& operator=(const DiskInput&) = delete;

  // Opens `path`. A name that is not a regular file (a folder, a pipe, a
  // device, a socket, a link to one) is refused with "Path/File access
  // error" before it is opened, so nothing waits for a writer. Failures raise
  // ConsoleError.
  void open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // The next byte, -1 at the end of the file or at the read bound.
  int next();
  void close() noexcept;

 private:
  int fd_ = -1;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::size_t total_ = 0;  // bytes handed out so far
  char buf_[4096];
};

// Gives the file `path` the contents `bytes`, creating it when there is none.
// A symbolic link, dangling or not, is written through to the file it names.
// Where it can, the new contents go to a temporary file beside the old one
// that then takes its name; where that would lose the file's identity (other
// hard links, an owner that cannot be kept) or the folder takes no new files,
// the file is written in place, with the room reserved first and the old
// bytes put back after a failure. Failures raise ConsoleError and leave the
// old contents; temporary files left by a save that was killed are removed.
void ReplaceFile(const std::string& path, std::string_view bytes);

// The temporary files ReplaceFile makes start with this.
inline constexpr std::string_view kTempPrefix = ".yard-save-";

}  // namespace yard
