// A fresh temporary folder made the current one for the life of the object,
// so tests that type file names work on files of their own.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace yard::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "yard-test")
      : before_(std::filesystem::current_path()), folder_(prefix) {
    std::filesystem::current_path(folder_.path());
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  std::filesystem::path before_;
  TempFolder folder_;
};

}  // namespace yard::testing
