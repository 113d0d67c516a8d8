// A small program on the real front end for the end-to-end terminal tests:
// prints on the start-up screen, switches to the 40 x 25 screen, draws glyphs
// in colours (the sixteen on row 8), shows each key's code and ends on "q".
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/console.h"
#include "platform/select/open_frontend.h"

int main() {
  std::string error;
  std::unique_ptr<yard::Frontend> frontend = yard::OpenFrontend(error);
  if (!frontend) {
    std::fprintf(stderr, "terminal_probe: %s\n", error.c_str());
    return 1;
  }
  yard::Console con(*frontend, "probe");
  try {
    con.print("probe on the start-up screen");
    con.pauseUntil(con.monotonic() + 0.2);
    con.setMode();
    con.setColor(14);
    con.print("PROBE");
    con.setColor(15);
    con.print("pid " + std::to_string(::getpid()));
    con.setColor(4);
    con.locate(4, 1);
    con.printInline(std::string(3, '\xDB') + std::string(3, '\xCD'));
    // The sixteen colours, one full block each.
    for (int c = 0; c < 16; ++c) {
      con.setColor(c);
      con.locate(8, 1 + c);
      con.printInline("\xDB");
    }
    con.setColor(10);
    con.locate(24, 38);
    con.printInline("end");
    for (int n = 1;; ++n) {
      std::string key = con.waitKey();
      if (key == "q") con.endProgram();
      std::string text = "key " + std::to_string(static_cast<unsigned char>(key[0]));
      if (key.size() > 1) text += " " + std::to_string(static_cast<unsigned char>(key[1]));
      text += " #" + std::to_string(n);
      con.setColor(15);
      con.locate(6, 1);
      con.printInline(text + std::string(20, ' '));
    }
  } catch (const yard::ProgramExit&) {
    return 0;
  }
}
