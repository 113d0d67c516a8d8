// What the page (storage.js) asks the programs' own code before it keeps an
// imported map: whether typing the name at a prompt opens that very file,
// and whether the file loads.
#include <emscripten.h>

#include <string>

#include "core/console_error.h"
#include "core/map_check.h"
#include "core/map_file.h"
#include "platform/text_cp437.h"

namespace {

// The page writes a UTF-8 text here, ended by a zero byte, before each call.
char g_text[4096];
std::string g_answer;
std::size_t g_mapBytes = 0;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* yard_web_check_text() { return g_text; }
EMSCRIPTEN_KEEPALIVE int yard_web_check_text_size() { return sizeof g_text; }

// The text is a path without ".dat": "" when the file loads in both
// programs, else the console's message for what stops the load.
EMSCRIPTEN_KEEPALIVE const char* yard_web_check_map() {
  g_text[sizeof g_text - 1] = '\0';
  g_mapBytes = 0;
  g_answer = yard::MapFileProblem(g_text, &g_mapBytes);
  return g_answer.c_str();
}

// After a map that loads: the bytes its fields take (what follows them the
// programs never read).
EMSCRIPTEN_KEEPALIVE int yard_web_check_map_bytes() { return static_cast<int>(g_mapBytes); }

// The text is a map's base name: "" when typing it at a prompt opens the
// file of that name, else why not.
EMSCRIPTEN_KEEPALIVE const char* yard_web_check_name() {
  g_text[sizeof g_text - 1] = '\0';
  const std::string typed(g_text);
  const std::vector<uint8_t> codes = yard::TextToCp437(typed);
  const std::string cp437(codes.begin(), codes.end());
  g_answer.clear();
  if (yard::Cp437ToUtf8(cp437) != typed) {
    g_answer = "the programs cannot type its name (letters of code page 437 only)";
  } else {
    try {
      yard::MapFileName(cp437);
    } catch (const yard::ConsoleError& e) {
      g_answer = e.what();
    }
  }
  return g_answer.c_str();
}
}
