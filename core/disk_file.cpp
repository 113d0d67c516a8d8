// Reading and replacing files through the operating system.
#include "core/disk_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "core/console_error.h"

namespace yard {

// --- what a failing file operation reports ------------------------------------

namespace {

struct ErrnoCodes {
  int errnum;
  int openRead, read, create, write;
};

// ENOENT on opening for reading is 53 or 76, decided by OpenReadError.
constexpr ErrnoCodes kErrnoTable[] = {
    {ENOENT, err::kFileNotFound, err::kPathFileAccess, err::kPathNotFound, err::kPathNotFound},
    {ENOTDIR, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound},
    {ELOOP, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound, err::kPathNotFound},
    {EACCES, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {EPERM, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {EROFS, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {EISDIR, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
    {ENXIO, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess, err::kPathFileAccess},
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

[[noreturn]] void Fail(FileStep step, int errnum) { throw ConsoleError(FileErrorCode(step, errnum)); }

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
  return FileErrorCode(FileStep::kOpenRead, errnum);
}

}  // namespace

int FileErrorCode(FileStep step, int errnum) {
  for (const ErrnoCodes& row : kErrnoTable) {
    if (row.errnum != errnum) continue;
    switch (step) {
      case FileStep::kOpenRead:
        return row.openRead;
      case FileStep::kRead:
        return row.read;
      case FileStep::kCreate:
        return row.create;
      case FileStep::kWrite:
        return row.write;
    }
  }
  return step == FileStep::kOpenRead ? err::kFileNotFound : err::kPathFileAccess;
}

// --- reading --------------------------------------------------------------------

void DiskInput::open(const std::string& path) {
  close();
  // Looked at before it is opened: opening a pipe waits for a writer, and
  // opening some devices does things.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw ConsoleError(OpenReadError(path, errno));
  if (!S_ISREG(st.st_mode)) throw ConsoleError(err::kPathFileAccess);
  // Without waiting, in case the name was swapped for a pipe since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ConsoleError(OpenReadError(path, errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ConsoleError(err::kPathFileAccess);
  }
  fd_ = fd;
  pos_ = len_ = total_ = 0;
}

int DiskInput::next() {
  if (fd_ < 0 || total_ >= kReadBound) return -1;
  if (pos_ == len_) {
    ssize_t n;
    do {
      n = ::read(fd_, buf_, sizeof buf_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail(FileStep::kRead, errno);
    if (n == 0) return -1;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
  }
  ++total_;
  return static_cast<unsigned char>(buf_[pos_++]);
}

void DiskInput::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- replacing --------------------------------------------------------------------

namespace {

bool WriteAllAt(int fd, std::string_view bytes, int& errnum) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      errnum = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The name a chain of symbolic links ends at; that file need not exist (a
// dangling link names the file to create).
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      Fail(FileStep::kCreate, errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) Fail(FileStep::kCreate, errno);
    if (static_cast<std::size_t>(n) >= target.size()) Fail(FileStep::kCreate, ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : FolderPrefix(path) + target;
  }
  Fail(FileStep::kCreate, ELOOP);
}

// A save holds an exclusive lock on its temporary file for as long as it
// runs; the system drops the lock when the process ends, however it ends. So
// a temporary file of ours that can be locked belongs to a save that was
// killed, and goes.
void RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix) continue;
    const int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
      unlinkat(dirFd, e->d_name, 0);
    ::close(fd);
  }
  closedir(dir);
}

// The new contents under a name of their own beside the target, until they
// take its name.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // False, with errno set, when the folder takes no new file.
  bool create(const std::string& folderPrefix) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path =
          folderPrefix + std::string(kTempPrefix) + std::to_string(getpid()) + "-" + std::to_string(++counter);
      // 0666 lets the umask decide the mode of a new map, as for any new file.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      // Locked at once; a cleaner that came in between took the name away,
      // and another name is tried.
      struct stat held, named;
      if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 ||
          held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      path_ = std::move(path);
      return true;
    }
    errno = EMFILE;
    return false;
  }

  void write(std::string_view bytes) {
    int errnum = 0;
    if (!WriteAllAt(fd_, bytes, errnum)) Fail(FileStep::kWrite, errnum);
  }

  // The old file's owner and mode carried over; false when the owner cannot
  // be (only root may give a file away).
  bool keepOwnerAndMode(const struct stat& old) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) && ::fchown(fd_, old.st_uid, old.st_gid) != 0)
      return false;
    if (::fchmod(fd_, old.st_mode & 07777) != 0) Fail(FileStep::kWrite, errno);
    return true;
  }

  // All bytes on disk, then the file takes the target's name in one step,
  // and the folder is on disk too.
  void commit(const std::string& target) {
    if (::fsync(fd_) != 0) Fail(FileStep::kWrite, errno);
    if (::rename(path_.c_str(), target.c_str()) != 0) Fail(FileStep::kWrite, errno);
    path_.clear();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(FileStep::kWrite, errno);
    SyncFolder(FolderOf(target));
  }

  void discard() noexcept {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // A folder that cannot be opened or does not support syncing still holds
  // the new map, so only a real failure of the sync is reported.
  static void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const int rc = ::fsync(fd);
    const int errnum = errno;
    ::close(fd);
    if (rc != 0 && errnum != EINVAL && errnum != ENOTSUP) Fail(FileStep::kWrite, errnum);
  }

  int fd_ = -1;
  std::string path_;
};

// Room for `size` bytes in the open file, taken before anything is written,
// so that a full disk stops the save while the old bytes are all there.
void ReserveRoom(int fd, off_t oldSize, std::size_t size) {
  if (static_cast<off_t>(size) <= oldSize) return;
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // The size stays, so a failure later has no length to take back.
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return;
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) Fail(FileStep::kWrite, errno);
#endif
  // Without reservations, the free space says what will fit.
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) == 0 && vfs.f_frsize > 0 &&
      static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize <
          static_cast<unsigned long long>(size) - static_cast<unsigned long long>(oldSize))
    Fail(FileStep::kWrite, ENOSPC);
}

// Over the old bytes, in the file itself: its links, owner and mode stay. Any
// failure puts the old bytes back. A kill between the write and the cut to a
// shorter length leaves the new map followed by the end of the old one, which
// still reads as the new map: a map is its first 324 fields.
void WriteInPlace(const std::string& path, std::string_view bytes) {
  bool canRestore = true;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    canRestore = false;
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) Fail(FileStep::kCreate, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) Fail(FileStep::kCreate, errno);
  if (!S_ISREG(st.st_mode)) throw ConsoleError(err::kPathFileAccess);

  // Only the part the new bytes cover can be lost.
  std::string old;
  if (canRestore) {
    old.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(st.st_size)));
    std::size_t got = 0;
    while (got < old.size()) {
      const ssize_t n = ::pread(fd, old.data() + got, old.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(FileStep::kRead, errno);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    old.resize(got);
  }

  ReserveRoom(fd, st.st_size, bytes.size());
  int errnum = 0;
  bool ok = WriteAllAt(fd, bytes, errnum);
  if (ok && static_cast<off_t>(bytes.size()) < st.st_size && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    errnum = errno;
    ok = false;
  }
  if (ok && ::fsync(fd) != 0) {
    errnum = errno;
    ok = false;
  }
  if (!ok) {
    if (canRestore) {
      int ignored = 0;
      if (WriteAllAt(fd, old, ignored) && ::ftruncate(fd, st.st_size) == 0) ::fsync(fd);
    }
    Fail(FileStep::kWrite, errnum);
  }
}

// A file size limit (ulimit -f) answers a write past it with SIGXFSZ, whose
// default ends the process, map and all. Held back while a save runs, the
// write fails with EFBIG instead, which the save reports as "Disk full"
// after putting everything back; the signal that write raised is then taken
// before the mask opens again, so it ends nothing.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
#ifndef __EMSCRIPTEN__
    sigemptyset(&only_);
    sigaddset(&only_, SIGXFSZ);
    held_ = pthread_sigmask(SIG_BLOCK, &only_, &before_) == 0 && !sigismember(&before_, SIGXFSZ);
#endif
  }
  ~FileSizeSignalHeld() {
#ifndef __EMSCRIPTEN__
    if (!held_) return;
    sigset_t pending;
    const timespec now{};
    while (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) &&
           sigtimedwait(&only_, nullptr, &now) == SIGXFSZ) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
#ifndef __EMSCRIPTEN__
  sigset_t only_;
  sigset_t before_;
  bool held_ = false;
#endif
};

}  // namespace

void ReplaceFile(const std::string& name, std::string_view bytes) {
  const FileSizeSignalHeld sizeLimit;
  const std::string path = FollowLinks(name);
  RemoveLeftovers(FolderOf(path));
  struct stat old;
  const bool exists = stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) Fail(FileStep::kCreate, errno);
  if (exists) {
    if (!S_ISREG(old.st_mode)) throw ConsoleError(err::kPathFileAccess);
    // Replacing by rename would get past a read-only map; opening it for
    // writing would not.
    if (access(path.c_str(), W_OK) != 0) Fail(FileStep::kCreate, errno);
    if (old.st_nlink > 1) return WriteInPlace(path, bytes);
  }

  TempFile temp;
  if (!temp.create(FolderPrefix(path))) {
    const int errnum = errno;
    if (exists && (errnum == EACCES || errnum == EPERM || errnum == EROFS)) return WriteInPlace(path, bytes);
    Fail(FileStep::kCreate, errnum);
  }
  temp.write(bytes);
  if (exists && !temp.keepOwnerAndMode(old)) {
    temp.discard();
    return WriteInPlace(path, bytes);
  }
  temp.commit(path);
}

}  // namespace yard
