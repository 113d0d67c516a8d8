// The map grid, its cell texts and the map file.
#include "core/map_grid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/text.h"

namespace yard {

// --- cells ------------------------------------------------------------------

void MapGrid::fill(std::string_view text) {
  for (int x = 1; x <= kMapWidth; ++x)
    for (int y = 1; y <= kMapHeight; ++y) cells[x][y] = std::string(text);
}

bool ParseCell(std::string_view text, float& colour, float& code) {
  std::size_t dash = 0;
  for (std::size_t i = 1; i <= 5 && i <= text.size(); ++i)
    if (text[i - 1] == '-') dash = i;
  if (dash == 0) return false;
  // Both parts are read before either output is touched, so a part that
  // fails to read leaves colour and code as they were.
  const float newColour = NumberValue(text.substr(0, dash - 1));
  const float newCode = NumberValue(text.substr(dash, 10));
  colour = newColour;
  code = newCode;
  return true;
}

void NormalizeCell(CellText& cell, float colour, float code) {
  if (colour == 0 || code == 0 || code == 32 || code == 255) cell = kEmptyCell;
}

CellText MakeCellText(float colour, float code) { return NumberText(colour) + "-" + NumberText(code); }

void DrawCell(Console& con, float x, float y, float colour, float code) {
  // Everything that can fail is checked first, so a bad cell leaves the
  // colour and the cursor where they were.
  const std::string glyph = Chr(WholeRound(code));
  const int c = WholeRound(colour);
  const int row = WholeRound(y + 4.0f);
  const int col = WholeRound(x + 6.0f);
  const CellScreen& screen = con.screen();
  if (c < 0 || c > 255 || row < 1 || row > screen.height() || col < 1 || col > screen.width())
    throw ConsoleError(err::kIllegalFunctionCall);
  con.setColor(colour);
  con.locate(y + 4.0f, x + 6.0f);
  con.print(glyph);
}

void ShowCell(Console& con, MapGrid& grid, int x, int y, float& colour, float& code) {
  CellText& cell = grid.at(x, y);
  ParseCell(cell, colour, code);
  NormalizeCell(cell, colour, code);
  DrawCell(con, static_cast<float>(x), static_cast<float>(y), colour, code);
}

// --- what a failing file operation reports ------------------------------------

namespace {

enum class FileStep { kOpenRead, kRead, kCreate, kWrite };

struct ErrnoCodes {
  int errnum;
  int openRead, read, create, write;
};

// The one table from the operating system's error to the console's.
// ENOENT on opening for reading is 53 or 76, decided by OpenReadError.
constexpr ErrnoCodes kErrnoTable[] = {
    {ENOENT, err::kFileNotFound, err::kPathFileAccess, err::kPathNotFound, err::kPathNotFound},
    {ENOTDIR, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound},
    {ELOOP, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound},
    {EACCES, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {EPERM, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {EROFS, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {EISDIR, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {ETXTBSY, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {EBUSY, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {EAGAIN, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied, err::kPermissionDenied},
    {ENAMETOOLONG, err::kBadFileName, err::kBadFileName, err::kBadFileName, err::kBadFileName},
    {EINVAL, err::kBadFileName, err::kPathFileAccess, err::kBadFileName, err::kBadFileName},
    {EILSEQ, err::kBadFileName, err::kBadFileName, err::kBadFileName, err::kBadFileName},
    {EMFILE, err::kTooManyFiles, err::kTooManyFiles, err::kTooManyFiles, err::kTooManyFiles},
    {ENFILE, err::kTooManyFiles, err::kTooManyFiles, err::kTooManyFiles, err::kTooManyFiles},
    // Creating a file needs a directory entry (and an inode); writing needs room.
    {ENOSPC, err::kFileNotFound, err::kPathFileAccess, err::kTooManyFiles, err::kDiskFull},
    {EDQUOT, err::kFileNotFound, err::kPathFileAccess, err::kTooManyFiles, err::kDiskFull},
    {EFBIG, err::kFileNotFound, err::kPathFileAccess, err::kDiskFull, err::kDiskFull},
};

int ErrorCodeFor(FileStep step, int errnum) {
  for (const ErrnoCodes& row : kErrnoTable) {
    if (row.errnum != errnum) continue;
    switch (step) {
      case FileStep::kOpenRead: return row.openRead;
      case FileStep::kRead: return row.read;
      case FileStep::kCreate: return row.create;
      case FileStep::kWrite: return row.write;
    }
  }
  return step == FileStep::kOpenRead ? err::kFileNotFound : err::kPathFileAccess;
}

// The folder part of a path ("" for a bare name), with its final "/".
std::string FolderPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::string prefix = FolderPrefix(path);
  if (prefix.empty()) return ".";
  return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

int OpenReadError(const std::string& path, int errnum) {
  if (errnum == ENOENT) {
    struct stat st;
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err::kPathNotFound;
  }
  return ErrorCodeFor(FileStep::kOpenRead, errnum);
}

// base name + ".dat", refusing what no file system call can carry.
std::string MapFileName(std::string_view baseName) {
  if (baseName.find('\0') != std::string_view::npos) throw ConsoleError(err::kBadFileName);
  return std::string(baseName) + ".dat";
}

// Holds the console's one open-file place while a save runs, and removes the
// unfinished temporary file however the save ends before its rename.
class SaveFile final : public OpenFile {
 public:
  explicit SaveFile(Console& con) : con_(con) { con_.attachFile(this); }
  ~SaveFile() override {
    closeFile();
    con_.detachFile(this);
  }
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  void closeFile() noexcept override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }

  // Creates a new file beside `target`, with a name no other file has.
  void create(const std::string& target) {
    const std::string prefix = FolderPrefix(target);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path = prefix + ".yard-save-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
      // 0666 lets the umask decide the mode of a new map, as for any new file.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        tempPath_ = std::move(path);
        return;
      }
      if (errno != EEXIST) throw ConsoleError(ErrorCodeFor(FileStep::kCreate, errno));
    }
    throw ConsoleError(err::kTooManyFiles);
  }

  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail();
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void keepOwnerAndMode(const struct stat& old) {
    // Only root may hand the file back to another owner; for anyone else
    // this fails harmlessly and the mode below still carries over.
    const bool otherOwner = old.st_uid != geteuid() || old.st_gid != getegid();
    if (otherOwner && ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0) fail();
  }

  // All bytes on disk, then the file takes the target's name in one step.
  void commit(const std::string& target) {
    if (::fsync(fd_) != 0) fail();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
    if (::rename(tempPath_.c_str(), target.c_str()) != 0) fail();
    tempPath_.clear();
  }

 private:
  [[noreturn]] void fail() { throw ConsoleError(ErrorCodeFor(FileStep::kWrite, errno)); }

  Console& con_;
  int fd_ = -1;
  std::string tempPath_;
};

// The rename is on disk only once the folder is. A folder that cannot be
// opened or does not support syncing still holds the new map, so only a real
// failure of the sync is reported.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int rc = ::fsync(fd);
  const int errnum = errno;
  ::close(fd);
  if (rc != 0 && errnum != EINVAL && errnum != ENOTSUP)
    throw ConsoleError(ErrorCodeFor(FileStep::kWrite, errnum));
}

}  // namespace

// --- writing ------------------------------------------------------------------

void WriteMapFile(Console& con, std::string_view baseName, const MapGrid& grid) {
  std::string target = MapFileName(baseName);

  std::string bytes;
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) {
      bytes += grid.at(x, y);
      bytes += "\r\n";
    }

  SaveFile save(con);

  // A link is followed, so the map it points at is replaced, not the link.
  struct stat old;
  if (lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool exists = stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) throw ConsoleError(ErrorCodeFor(FileStep::kCreate, errno));
  if (exists) {
    if (S_ISDIR(old.st_mode)) throw ConsoleError(err::kPathFileAccess);
    // Replacing by rename would get past a read-only map; opening it for
    // writing would not.
    if (access(target.c_str(), W_OK) != 0) throw ConsoleError(ErrorCodeFor(FileStep::kCreate, errno));
  }

  save.create(target);
  save.write(bytes);
  if (exists) save.keepOwnerAndMode(old);
  save.commit(target);
  SyncFolder(FolderOf(target));
}

// --- reading ------------------------------------------------------------------

MapFileReader::~MapFileReader() { closeFile(); }

void MapFileReader::open(std::string_view baseName, std::string_view fallbackDir) {
  const std::string name = MapFileName(baseName);
  con_.attachFile(this);

  std::FILE* f = std::fopen(name.c_str(), "rbe");
  const int firstErrno = f ? 0 : errno;
  int code = f ? 0 : OpenReadError(name, firstErrno);
  if (!f && firstErrno == ENOENT && !fallbackDir.empty() && baseName.find('/') == std::string_view::npos) {
    const std::string other = std::string(fallbackDir) + "/" + name;
    f = std::fopen(other.c_str(), "rbe");
    // Not there either: the name the player typed is what was not found.
    if (!f && errno != ENOENT && errno != ENOTDIR) code = ErrorCodeFor(FileStep::kOpenRead, errno);
  }
  if (f) {
    // Linux opens a folder for reading; as a map it is a wrong kind of file.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(f);
      f = nullptr;
      code = err::kPathFileAccess;
    }
  }
  if (!f) {
    con_.detachFile(this);
    throw ConsoleError(code);
  }
  file_ = f;
  ended_ = false;
  pushback_ = -1;
}

void MapFileReader::close() { closeFile(); }

void MapFileReader::closeFile() noexcept {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  con_.detachFile(this);
}

int MapFileReader::next() {
  if (pushback_ >= 0) {
    const int c = pushback_;
    pushback_ = -1;
    return c;
  }
  if (ended_) return -1;
  const int c = std::getc(file_);
  if (c == EOF) {
    if (std::ferror(file_)) throw ConsoleError(ErrorCodeFor(FileStep::kRead, errno));
    ended_ = true;
    return -1;
  }
  if (c == 26) {
    ended_ = true;
    return -1;
  }
  return c;
}

CellText MapFileReader::readCell() {
  if (file_ == nullptr) throw ConsoleError(err::kBadFileNumber);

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
