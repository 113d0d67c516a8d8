// The map file: 324 lines of one cell text each, ended by CR LF, row by row
// from the top; written whole, read back field by field by the field rule.
// The system calls behind it are in disk_file.h.
#pragma once

#include <string>
#include <string_view>

#include "core/console.h"
#include "core/disk_file.h"
#include "core/map_grid.h"

namespace yard {

// The bytes of the map file of `grid`.
std::string MapFileBytes(const MapGrid& grid);

// The name the system holds the map file under: base name + ".dat", its
// code page 437 codes turned into their characters in UTF-8. A name that no
// file system holds raises "Bad file name": a byte 0, or more than 255 bytes
// of UTF-8 between two slashes (the limit of Linux's file systems, kept
// alike in the browser, whose own file system would take any length).
std::string MapFileName(std::string_view baseName);
// base name + ".dat" byte for byte, the name maps were saved under before
// names became UTF-8; a map is opened under it when no file has the UTF-8
// name.
std::string OldMapFileName(std::string_view baseName);

// Writes the 324 cell texts, each followed by CR LF, to baseName + ".dat".
// A failed save leaves the old file as it was. Failures raise ConsoleError.
void WriteMapFile(Console& con, std::string_view baseName, const MapGrid& grid);

// Reads a map file field by field. At most one file is open at a time (the
// console closes it at every end of the program).
class MapFileReader final : public OpenFile {
 public:
  explicit MapFileReader(Console& con) : con_(con) {}
  ~MapFileReader() override;
  MapFileReader(const MapFileReader&) = delete;
  MapFileReader& operator=(const MapFileReader&) = delete;

  // Opens baseName + ".dat" for reading; only a regular file is a map file.
  void open(std::string_view baseName);
  // Reads these bytes as the file's (a recorded match's map), with every
  // rule of reading a file alike.
  void openBytes(std::string_view bytes);
  // The next text field, by the field rule; error 62 at the end of the file.
  CellText readCell();
  // Bytes of the file the fields read so far take, up to the line end after
  // the last one: a file cut there reads the same fields.
  std::size_t bytesRead() const { return read_.size() - (pushback_ >= 0 ? 1 : 0); }
  void close();
  bool isOpen() const { return input_.isOpen() || fromBytes_; }
  // The bytes read since the file was opened: all that decided the cells.
  const std::string& readSoFar() const { return read_; }

  void closeFile() noexcept override;

 private:
  void openEitherName(const std::string& name, const std::string& oldName);
  int next();  // next byte, -1 at the end (byte 26 ends the file too)
  Console& con_;
  DiskInput input_;
  bool ended_ = false;
  int pushback_ = -1;
  std::string read_;
  bool fromBytes_ = false;
  std::string bytes_;
  std::size_t bytesPos_ = 0;
};

}  // namespace yard
