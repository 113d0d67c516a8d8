// The editor's key loop: the input's map file is loaded first (its name typed
// after "l"), then the input's keys are played on it, without the keys that
// end the editor (Esc, Ctrl+C, Ctrl+Break). No error may get past the loop to
// the report that would end the editor, and the editor's records stay sound.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/console.h"
#include "editor/editor.h"
#include "fuzz/scratch.h"
#include "platform/headless/headless.h"

namespace {

using namespace yard;
using namespace yard::editor;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "editor_keys_fuzz: %s\n", what);
  std::abort();
}

// Saves land here: the current folder while a unit runs, and names typed
// without "/" cannot leave it.
const std::string& Scratch() { return yard::fuzz::ScratchFolder("yard-fuzz-edit"); }

void TypeKeys(HeadlessFrontend& fe, const uint8_t* data, size_t size) {
  fe.typeText("l" + Scratch() + "/start\r");
  for (size_t i = 0; i < size; ++i) {
    uint16_t key = data[i];
    if (key == 0) {
      if (i + 1 == size) break;
      key = ExtendedKey(data[++i]);
    }
    if (key == 27 || key == 3 || key == kCtrlBreak || key == '/') continue;
    fe.type(key);
  }
}

void Check(const EditorState& s) {
  if (s.x < 1 || s.x > kMapWidth || s.y < 1 || s.y > kMapHeight) Fail("the cursor left the field");
  if (s.colour < 0 || s.colour > 15 || s.colour != std::floor(s.colour)) Fail("the colour is not 0..15");
  if (s.code < 0 || s.code > 255 || s.code != std::floor(s.code)) Fail("the code is not 0..255");
  if (s.mode != 0 && s.mode != 1) Fail("no such mode");
  for (int x = 0; x <= kMapWidth + 1; ++x)
    for (int y = 0; y <= kMapHeight + 1; ++y) {
      const bool margin = x == 0 || y == 0 || x == kMapWidth + 1 || y == kMapHeight + 1;
      if (margin && !s.grid.at(x, y).empty()) Fail("a margin cell holds a text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t mapSize = (data[0] | data[1] << 8) % (size - 1);
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Scratch(), ec)) fs::remove_all(entry.path(), ec);
  std::FILE* f = std::fopen((Scratch() + "/start.dat").c_str(), "wb");
  if (!f) Fail("cannot write the map file");
  if (mapSize) std::fwrite(data + 2, 1, mapSize, f);
  std::fclose(f);

  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || chdir(Scratch().c_str()) != 0) Fail("cannot enter the scratch folder");

  HeadlessFrontend fe;
  TypeKeys(fe, data + 2 + mapSize, size - 2 - mapSize);
  Console con(fe, "yardedit");
  EditorState s;
  try {
    // The editor's own loop, with the report it would end by replaced by
    // a finding.
    StartUp(con, s);
    for (;;) {
      FullRedraw(con, s);
      Check(s);
      while (KeyPass(con, s) == Next::Pass) Check(s);
    }
  } catch (const ConsoleError& e) {
    std::fprintf(stderr, "editor_keys_fuzz: error %d (%s) would end the editor\n", e.code(), e.what());
    std::abort();
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
    Fail("the editor ended");
  }
  Check(s);
  if (fchdir(home) != 0) Fail("cannot go back");
  ::close(home);
  return 0;
}
