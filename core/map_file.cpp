// The map file: its bytes, and the field rule that reads them back.
#include "core/map_file.h"

#include <string>

#include "core/text.h"
#include "platform/text_cp437.h"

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

namespace {

// A part of a path (a name between slashes) and a whole path, in bytes, as
// Linux's file systems hold them (NAME_MAX, and PATH_MAX with its byte 0).
constexpr std::size_t kMaxNamePart = 255;
constexpr std::size_t kMaxPath = 4095;

}  // namespace

std::string MapFileName(std::string_view baseName) {
  if (baseName.find('\0') != std::string_view::npos) throw ConsoleError(err::kBadFileName);
  std::string name = Cp437ToUtf8(baseName) + ".dat";
  if (name.size() > kMaxPath) throw ConsoleError(err::kBadFileName);
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (slash - start > kMaxNamePart) throw ConsoleError(err::kBadFileName);
    start = slash + 1;
  }
  return name;
}

std::string OldMapFileName(std::string_view baseName) { return std::string(baseName) + ".dat"; }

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
    openEitherName(name, OldMapFileName(baseName));
  } catch (const ConsoleError&) {
    con_.detachFile(this);
    throw;
  }
  ended_ = false;
  pushback_ = -1;
  read_.clear();
}

void MapFileReader::openBytes(std::string_view bytes) {
  con_.attachFile(this);
  fromBytes_ = true;
  bytes_.assign(bytes.substr(0, DiskInput::kReadBound));
  bytesPos_ = 0;
  ended_ = false;
  pushback_ = -1;
  read_.clear();
}

// The UTF-8 name first. Only when nothing is found under it (no such file or
// folder) is the old name tried, and a failure there that finds no file
// either leaves the first name's error, which names what was asked for.
void MapFileReader::openEitherName(const std::string& name, const std::string& oldName) {
  try {
    input_.open(name);
  } catch (const ConsoleError& e) {
    const auto nothingThere = [](int code) { return code == err::kFileNotFound || code == err::kPathNotFound; };
    if (oldName == name || !nothingThere(e.code())) throw;
    try {
      input_.open(oldName);
    } catch (const ConsoleError& old) {
      if (nothingThere(old.code())) throw e;
      throw;
    }
  }
}

void MapFileReader::close() { closeFile(); }

void MapFileReader::closeFile() noexcept {
  input_.close();
  fromBytes_ = false;
  con_.detachFile(this);
}

int MapFileReader::next() {
  if (pushback_ >= 0) {
    const int c = pushback_;
    pushback_ = -1;
    return c;
  }
  if (ended_) return -1;
  int c = -1;
  if (fromBytes_) {
    if (bytesPos_ < bytes_.size()) c = static_cast<uint8_t>(bytes_[bytesPos_++]);
  } else {
    c = input_.next();
  }
  if (c < 0 || c == 26) {
    ended_ = true;
    return -1;
  }
  read_ += static_cast<char>(c);
  return c;
}

CellText MapFileReader::readCell() {
  if (!isOpen()) throw ConsoleError(err::kBadFileNumber);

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
