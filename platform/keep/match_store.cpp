/*
 * Stores finished matches as files in the user's data folder and deletes the oldest beyond a
 * limit. KeepMatchHere finds the folder and passes it to KeepMatchFile, which writes a temporary
 * file, links it to its final name and then prunes what KeptMatchFiles lists. A failed save shows
 * only as an empty path, which KeepMatchHere ignores.
 */
#include "platform/keep/match_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

namespace yard {

namespace {

constexpr std::string_view kExtension = ".yardreplay";
constexpr std::string_view kTempPrefix = ".keeping-";

bool Absolute(const char* s) { return s != nullptr && s[0] == '/'; }

// Each folder of the path made when missing; the ones made are the user's
// alone.
bool MakeFolders(const std::string& path) {
  // Starting at 1 skips the root slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what a plain file of that name gives, so the end of the path is checked to be a
  // folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

std::string MatchFolder(const char* xdgDataHome, const char* home) {
  std::string base;
  if (Absolute(xdgDataHome)) {
    base = xdgDataHome;
  } else if (Absolute(home)) {
    base = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/boltyard/matches";
}

std::string MatchFolderHere() {
  const char* home = std::getenv("HOME");
  std::string fromPasswd;
  if (!Absolute(home)) {
    // Copied, since a later getpwuid call may overwrite its result, and held outside the block
    // because home points into it.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && Absolute(pw->pw_dir)) fromPasswd = pw->pw_dir;
    home = fromPasswd.empty() ? nullptr : fromPasswd.c_str();
  }
  return MatchFolder(std::getenv("XDG_DATA_HOME"), home);
}

std::vector<std::string> KeptMatchFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.' || !EndsWith(name, kExtension)) continue;
    names.emplace_back(name);
  }
  closedir(dir);
  // The names begin with the time, so their order is the records' order.
  std::sort(names.begin(), names.end());
  for (std::string& n : names) n = folder + "/" + n;
  return names;
}

std::string KeepMatchFile(const std::string& folder, std::string_view bytes, std::time_t now, std::size_t limit) {
  if (folder.empty() || !MakeFolders(folder)) return {};
  const std::string temp = folder + "/" + std::string(kTempPrefix) + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {};
  // Synced before the link below, so the final name is not given to bytes that have yet to reach
  // the disk.
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // close comes first in the test so that the descriptor is released even after a failed write.
  if (close(fd) != 0 || !written) {
    unlink(temp.c_str());
    return {};
  }

  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  // A link never takes the name of a file that is there: two matches that
  // end in one second get the next number.
  std::string kept;
  // Three digits keep the sort right: 002 comes before 010. After 999 taken names, or on another
  // error, kept stays empty.
  for (int n = 1; n < 1000 && kept.empty(); ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%03d", stamp, n);
    const std::string path = folder + "/" + name + std::string(kExtension);
    if (link(temp.c_str(), path.c_str()) == 0)
      kept = path;
    else if (errno != EEXIST)
      break;
  }
  unlink(temp.c_str());
  if (kept.empty()) return {};

  std::vector<std::string> all = KeptMatchFiles(folder);
  // With 12 files and a limit of 10, i = 0 and 1 go, the oldest. Adding to i avoids the unsigned
  // wrap of all.size() - limit when there are fewer files.
  for (std::size_t i = 0; i + limit < all.size(); ++i) unlink(all[i].c_str());
  return kept;
}

void KeepMatchHere(std::string_view bytes) { KeepMatchFile(MatchFolderHere(), bytes, std::time(nullptr)); }

}  // namespace yard
