// The map file: its bytes, and the field rule that reads them back.
#include "core/map_file.h"

#include <string>

#include "core/text.h"

namespace yard {

std::string MapFileBytes(const MapGrid& grid) {
  std::string bytes;
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) {
      bytes += grid.at(x, y);
      bytes += "\r\n";
    }
  return bytes;
}

std::string MapFileName(std::string_view baseName) {
  if (baseName.find('\0') != std::string_view::npos) throw ConsoleError(err::kBadFileName);
  return std::string(baseName) + ".dat";
}

// --- writing ------------------------------------------------------------------

namespace {

// Holds the console's one open-file place while a save runs.
class SaveSlot final : public OpenFile {
 public:
  explicit SaveSlot(Console& con) : con_(con) { con_.attachFile(this); }
  ~SaveSlot() override { con_.detachFile(this); }
  SaveSlot(const SaveSlot&) = delete;
  SaveSlot& operator=(const SaveSlot&) = delete;
  // Nothing is held between the calls of a save; a killed save's temporary
  // file goes with the next save in its folder.
  void closeFile() noexcept override {}

 private:
  Console& con_;
};

}  // namespace

void WriteMapFile(Console& con, std::string_view baseName, const MapGrid& grid) {
  const std::string name = MapFileName(baseName);
  const std::string bytes = MapFileBytes(grid);
  SaveSlot slot(con);
  ReplaceFile(name, bytes);
}

// --- reading ------------------------------------------------------------------

MapFileReader::~MapFileReader() { closeFile(); }

void MapFileReader::open(std::string_view baseName) {
  const std::string name = MapFileName(baseName);
  con_.attachFile(this);
  try {
    input_.open(name);
  } catch (const ConsoleError&) {
    con_.detachFile(this);
    throw;
  }
  ended_ = false;
  pushback_ = -1;
}

void MapFileReader::close() { closeFile(); }

void MapFileReader::closeFile() noexcept {
  input_.close();
  con_.detachFile(this);
}

int MapFileReader::next() {
  if (pushback_ >= 0) {
    const int c = pushback_;
    pushback_ = -1;
    return c;
  }
  if (ended_) return -1;
  const int c = input_.next();
  if (c < 0 || c == 26) {
    ended_ = true;
    return -1;
  }
  return c;
}

CellText MapFileReader::readCell() {
  if (!input_.isOpen()) throw ConsoleError(err::kBadFileNumber);

  int c = next();
  while (c == ' ') c = next();
  if (c < 0) throw ConsoleError(err::kInputPastEnd);

  // A hand-made file can hold one endless field; the text keeps what a text
  // can hold and the rest of the field is read past.
  CellText field;
  const auto keep = [&field](int byte) {
    if (field.size() < kMaxTextLength) field += static_cast<char>(byte);
  };

  if (c == '"') {
    for (c = next(); c >= 0 && c != '"'; c = next()) keep(c);
    if (c < 0) return field;
    c = next();
    while (c == ' ') c = next();
    if (c == '\r') {
      c = next();
      if (c != '\n' && c >= 0) pushback_ = c;
    } else if (c != ',' && c >= 0) {
      pushback_ = c;
    }
    return field;
  }

  bool afterLoneLf = false;
  for (; c >= 0; c = next()) {
    if (c == ',') break;
    if (c == '\r') {
      if (afterLoneLf) {
        afterLoneLf = false;
        continue;
      }
      c = next();
      if (c != '\n' && c >= 0) pushback_ = c;
      break;
    }
    if (c == 0) continue;
    afterLoneLf = c == '\n';
    if (!afterLoneLf) keep(c);
  }

  const std::size_t first = field.find_first_not_of(" \t\n");
  if (first == std::string::npos) return CellText();
  const std::size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1);
}

}  // namespace yard
