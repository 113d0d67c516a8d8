// The one scratch folder of a fuzz target's process, made in the temporary
// folder on first use and removed with all it holds when the process exits,
// so runs of the targets leave nothing behind.
#pragma once

#include <string>

#include "tests/support/temp_folder.h"

namespace yard::fuzz {

inline const std::string& ScratchFolder(const char* prefix) {
  static const testing::TempFolder folder(prefix);
  static const std::string path = folder.path().string();
  return path;
}

}  // namespace yard::fuzz
