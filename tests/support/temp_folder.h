// A fresh folder of its own in the system's temporary folder, for the files a
// test, a fuzz target or a benchmark writes. Its name is unique (mkdtemp), so
// runs side by side never meet; it goes with all it holds when the object
// does, whatever permissions a test left on what is inside.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace yard::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "yard-test") {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
    if (ec || mkdtemp(tmpl.data()) == nullptr)
      throw std::filesystem::filesystem_error("mkdtemp", tmpl, std::error_code(errno, std::generic_category()));
    path_ = tmpl;
  }
  ~TempFolder() { Remove(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A name in the folder, as a program is given it.
  std::string base(const std::string& name) const { return (path_ / name).string(); }

  // Removes `dir` and everything in it, first giving back the owner's rights
  // on every folder a test may have locked.
  static void Remove(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      ec.clear();
    }
    fs::remove_all(dir, ec);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace yard::testing
