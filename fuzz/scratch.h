// The one scratch folder of a fuzz target's process, made in the temporary
// folder on first use and removed with all it holds when the process exits,
// so runs of the targets leave nothing behind.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace yard::fuzz {

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline const std::string& ScratchFolder(const char* prefix) {
  std::string& path = ScratchPath();
  if (path.empty()) {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / (std::string(prefix) + "-XXXXXX")).string();
    if (ec || !mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "%s: no scratch folder\n", prefix);
      std::abort();
    }
    path = tmpl;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchPath(), ignored);
    });
  }
  return path;
}

}  // namespace yard::fuzz
