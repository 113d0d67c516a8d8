// yardedit: the map editor.
#include <cstdio>
#include <memory>
#include <string>

#include "core/console.h"
#include "editor/editor.h"
#include "editor/look.h"
#include "platform/select/open_frontend.h"

int main() {
  std::string error;
  std::unique_ptr<yard::Frontend> frontend = yard::OpenFrontend(error, yard::editor::kLook);
  if (!frontend) {
    std::fprintf(stderr, "yardedit: %s\n", error.c_str());
    return 1;
  }
  try {
    yard::Console con(*frontend, "yardedit");
    // The records live for the whole run, off the stack.
    auto state = std::make_unique<yard::editor::EditorState>();
    yard::editor::Run(con, *state);
  } catch (const yard::ProgramExit&) {
  }
  return 0;
}
