// Arbitrary key sequences typed into both kinds of typed-line input.
#include <cstdint>
#include <cstdlib>

#include "core/console.h"
#include "platform/headless/headless.h"

namespace {

// Byte 0 selects the input kind; then each byte is a character key, except
// that 0 takes the next byte as the scan code of a key without a character.
void TypeKeys(yard::HeadlessFrontend& fe, const uint8_t* data, size_t size) {
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      fe.type(yard::ExtendedKey(data[++i]));
    } else if (data[i] != 0) {
      fe.type(data[i]);
    }
  }
  fe.type(13);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  yard::HeadlessFrontend fe;
  yard::Console con(fe, "yardgame");
  con.setMode();
  con.locate(1 + data[0] % 25, 1 + data[0] / 8 % 40);
  TypeKeys(fe, data, size);
  try {
    if (data[0] & 1) {
      std::string line = con.inputLine("Map to load(no extensions)");
      if (line.size() > 255) std::abort();
    } else {
      con.inputNumber("Choice");
    }
    const yard::CellScreen& s = con.screen();
    if (s.row() < 1 || s.row() > 25 || s.col() < 1 || s.col() > 41) std::abort();
    if (s.image().cursor.visible) std::abort();
  } catch (const yard::ProgramExit&) {
    // Ctrl+C or Ctrl+Break ended the program, as it should.
  } catch (const yard::HeadlessIdle&) {
    // The line was refused and asked again; the keys ran out.
  }
  return 0;
}
