// The terminal's modes, and the signal handlers that put it back as it was
// found on every way out: a fatal signal restores it and then does what it
// would have done; a stop gives it back to the shell and a continue takes it
// again; a resize only sets a flag. What the handlers need is set up before
// any of them is installed. Only one terminal front end exists at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace yard {

// Reads the terminal's settings as found; false when it cannot.
bool SaveTerminal();
// Writes all of `bytes` to standard output; async-signal-safe.
void WriteAll(std::string_view bytes) noexcept;
// The start-up mode (keys one by one, no echo, the screen as found),
// bracketed paste, and the handlers, which write a byte to `wakeWrite` to
// end the program's wait.
void BeginTerminal(int wakeWrite);
// The terminal as it was found; the handlers removed.
void EndTerminal();
// What pixels on the 40 x 25 screen add to entering and leaving it; set
// once, before the first switch.
void SetPixelSwitch(std::string_view enter, std::string_view leave);
// The 40 x 25 screen: raw mode on the alternate screen, and back.
void EnterGraphicsMode(bool pixels);
void LeaveGraphicsMode(bool pixels);
bool MouseReporting();
void SetMouseReporting(bool on);
// Whether a resize, or a continue after a stop, came since the last call.
bool TakeResized();
bool TakeContinued();

}  // namespace yard
