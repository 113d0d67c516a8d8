// A fresh temporary folder made the current one for the life of the object,
// so tests that type file names work on files of their own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace yard::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "yard-test") : before_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path_ = tmpl;
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path before_;
  std::filesystem::path path_;
};

}  // namespace yard::testing
