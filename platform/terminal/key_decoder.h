// Turns the bytes a terminal sends for keystrokes into the console's key
// codes: characters (UTF-8 mapped back to code page 437), control keys, and
// the escape sequences of xterm, rxvt and the Linux console for cursor,
// editing and function keys with their modifiers. A lone Esc cannot be told
// from the start of a sequence until a little time has passed, so the
// decoder is fed the time with each byte and asked to decide once a deadline
// passes; no other key waits for that. Text the terminal marks as pasted
// (bracketed paste) comes out as characters flagged as pasted, so the front
// end can hand it over at the pace the program reads. What the terminal
// sends in answer to a question (device attributes, mode and size reports,
// graphics and string answers) is known by its shape and is never a key,
// however late it comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yard {

// First in, first out, in a ring that only grows: once it has held the most
// keys that ever waited at once, taking and adding keys allocates nothing
// (a deque frees and allocates a block every hundred or so).
template <typename T>
class RingQueue {
 public:
  bool empty() const { return count_ == 0; }
  const T& front() const { return items_[head_]; }
  void pop_front() {
    head_ = (head_ + 1) % items_.size();
    --count_;
  }
  void push_back(const T& item) {
    if (count_ == items_.size()) grow();
    items_[(head_ + count_) % items_.size()] = item;
    ++count_;
  }

 private:
  void grow() {
    std::vector<T> bigger(items_.empty() ? 16 : items_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = items_[(head_ + i) % items_.size()];
    items_.swap(bigger);
    head_ = 0;
  }
  std::vector<T> items_;
  std::size_t head_ = 0, count_ = 0;
};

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
  // How long an Esc, and each later byte of a sequence, waits for the next
  // byte. Over a network a sequence is split where a packet ends, and the
  // rest can come a retransmission later (at least 200 ms on Linux, plus the
  // round trip); half a second covers that on links of up to about 300 ms
  // round trip, as terminal multiplexers wait by default, while a lone Esc
  // still acts within half a second.
  static constexpr double kEscTimeout = 0.5;
  // Alt+key comes from the terminal as Esc and the key in one write, so
  // the two arrive together; an Esc and a letter further apart than this
  // were two keystrokes (one player's Esc, the other's move). 10 ms is far
  // below the gap between two keys a person presses, and far above what
  // separates two bytes of one write on any link.
  static constexpr double kAltTogether = 0.010;
  // A paste whose end marker never comes (a lost byte, a terminal killed
  // half way) ends this long after its start marker, so the keyboard does
  // not stay taken for pasted text however keys keep coming.
  static constexpr double kPasteTimeout = 1.0;

  void feed(uint8_t byte, double now);
  void feed(const std::string& bytes, double now) {
    for (char b : bytes) feed(static_cast<uint8_t>(b), now);
  }
  // Decide a sequence left unfinished at its deadline (a lone Esc, or Alt+O).
  void timeout(double now);
  // When timeout() should be called; infinity when nothing waits.
  double deadline() const;
  // The terminal was asked where its cursor is and has not answered yet:
  // the next "CSI row ; col R" is that answer, not F3 with modifiers (the
  // two look alike on row 1). The device attributes, always asked last,
  // end the wait: terminals answer in the order asked.
  void awaitCursorReport(bool on) { cursorReportOwed_ = on; }

  bool hasKey() const { return !keys_.empty(); }
  // Whether the next key came from a paste; only when hasKey().
  bool nextIsPasted() const { return keys_.front().pasted; }
  uint16_t takeKey() {
    uint16_t k = keys_.front().code;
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
  // Bytes held while a sequence or a paste's end marker is unfinished; stays
  // within a small bound whatever the input.
  std::size_t heldBytes() const { return seq_.size() + pasteEndMatched_; }
  bool inPaste() const { return state_ == State::kPaste; }

 private:
  // kIntro: Esc and one of P ] _ together, which may start a string
  // answer; kString: inside one, up to its end.
  enum class State { kGround, kEsc, kIntro, kCsi, kLinuxF, kSs3, kUtf8, kPaste, kString };
  struct Key {
    uint16_t code;
    bool pasted;
  };
  // UTF-8 read a byte at a time, for typed and pasted text alike.
  struct Utf8 {
    enum Step { kMore, kDone, kBroken };
    bool reading() const { return left > 0; }
    // Whether `b` starts a character of more than one byte.
    bool start(uint8_t b);
    Step next(uint8_t b);
    char32_t codePoint = 0;
    int left = 0;
  };
  void ground(uint8_t b, double now);
  void afterEsc(uint8_t b, double now, double gap);
  void afterIntro(uint8_t b, double now, double gap);
  void csi(uint8_t b, double now);
  void ss3(uint8_t b, double now);
  void inString(uint8_t b, double now);
  void typedUtf8(uint8_t b, double now);
  void emit(uint16_t key, bool pasted = false) {
    keys_.push_back({key, pasted});
    ++emitted_;
  }
  void paste(uint8_t b, double now);
  void pasteText(uint8_t b);
  // The paste ends; an Esc it held (the start of an end marker that did not
  // come) and the bytes after it go on as typed.
  void endPaste();
  // Give up on the sequence so far: a lone Esc is the Esc key, an Esc with
  // one byte is that key (Alt+O, or "[" alone) when they came together, or
  // Esc and the byte when they did not; a longer sequence cut off is
  // dropped: its rest was lost, and an Esc would end a program.
  void abandon();
  void finishCsi(uint8_t final);
  bool answerCsi(const std::string& params, uint8_t final);
  void finishSs3(uint8_t final);
  // The key of a cursor key's final letter, shared by CSI and SS3; false
  // when `final` is none.
  bool cursorKey(uint8_t final, int modParam);

  State state_ = State::kGround;
  double escAt_ = 0;       // when the last byte of the unfinished sequence came
  bool together_ = false;  // the byte after the Esc came with it
  std::string seq_;        // bytes after the Esc
  std::size_t stringLength_ = 0;
  bool stringEsc_ = false;  // a string answer's last byte was Esc
  bool cursorReportOwed_ = false;
  Utf8 utf8_;
  double pasteAt_ = 0;               // when the paste's start marker came
  std::size_t pasteEndMatched_ = 0;  // bytes of the end marker seen so far
  int pastedCount_ = 0;              // characters this paste has given
  RingQueue<Key> keys_;
  RingQueue<MouseReport> mouse_;
  uint64_t emitted_ = 0;
  uint64_t taken_ = 0;
};

}  // namespace yard
