// Turns the bytes a terminal sends for keystrokes into the console's key
// codes: characters (UTF-8 mapped back to code page 437), control keys, and
// the escape sequences of xterm, rxvt and the Linux console for cursor,
// editing and function keys with their modifiers. A lone Esc cannot be told
// from the start of a sequence until a little time has passed, so the
// decoder is fed the time with each byte and asked to decide once a deadline
// passes; no other key waits for that.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace yard {

// A mouse report in the SGR form (CSI < b ; col ; row M, or m for a
// release), as the terminal sends it while mouse reporting is on.
struct MouseReport {
  int code = 0;  // buttons 0..2 (3: none), +4 Shift, +8 Alt, +16 Ctrl, +32 motion, +64 wheel
  int col = 0;   // terminal column and row, 1-based
  int row = 0;
  bool release = false;
  uint64_t keysBefore = 0;  // keys the decoder gave before this report
};

class KeyDecoder {
 public:
  // How long an Esc waits for the rest of a sequence.
  static constexpr double kEscTimeout = 0.025;

  void feed(uint8_t byte, double now);
  void feed(const std::string& bytes, double now) {
    for (char b : bytes) feed(static_cast<uint8_t>(b), now);
  }
  // Decide a sequence left unfinished at its deadline (a lone Esc, or Alt+O).
  void timeout(double now);
  // When timeout() should be called; infinity when nothing waits.
  double deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  uint16_t takeKey() {
    uint16_t k = keys_.front();
    keys_.pop_front();
    ++taken_;
    return k;
  }
  bool hasMouse() const { return !mouse_.empty(); }
  // The next mouse report came before the next key.
  bool mouseFirst() const { return !mouse_.empty() && mouse_.front().keysBefore <= taken_; }
  MouseReport takeMouse() {
    MouseReport m = mouse_.front();
    mouse_.pop_front();
    return m;
  }

 private:
  enum class State { kGround, kEsc, kCsi, kLinuxF, kSs3, kUtf8 };
  void ground(uint8_t b, double now);
  void emit(uint16_t key) {
    keys_.push_back(key);
    ++emitted_;
  }
  // Give up on the sequence so far: an Esc and the bytes after it as keys.
  void abandon(double now);
  void finishCsi(uint8_t final);
  void finishSs3(uint8_t final);

  State state_ = State::kGround;
  double escAt_ = 0;
  std::string seq_;  // bytes after the Esc
  char32_t codePoint_ = 0;
  int utf8Left_ = 0;
  std::deque<uint16_t> keys_;
  std::deque<MouseReport> mouse_;
  uint64_t emitted_ = 0;
  uint64_t taken_ = 0;
};

}  // namespace yard
