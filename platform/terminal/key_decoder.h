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
    return k;
  }

 private:
  enum class State { kGround, kEsc, kCsi, kLinuxF, kSs3, kUtf8 };
  void ground(uint8_t b, double now);
  void emit(uint16_t key) { keys_.push_back(key); }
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
};

}  // namespace yard
