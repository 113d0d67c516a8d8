// Asking the terminal whether it can show pixels. At start-up the front end
// writes QueryBytes() and feeds everything the terminal sends to a
// TermQuery, which keeps the answers and passes every other byte (typed
// keys, the cursor report) on, in order. Pure: bytes and times in, answers
// and passed bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yard {

struct TermAnswers {
  bool attributes = false;  // the device attributes came: nothing else will
  bool sixel = false;       // attribute 4 among them
  bool kittyAnswered = false;
  bool kitty = false;       // the graphics query was answered OK
  int cellWidth = 0;        // pixels, from the cell size report; 0 unknown
  int cellHeight = 0;
  int colourRegisters = 0;  // sixel colour registers; 0 unknown
  // The sixel display mode (DECSDM) as the terminal reports it: 0 unknown,
  // 1 set (images at the top left, no scrolling), 2 reset (at the cursor),
  // 3 and 4 the same for good.
  int sixelDisplayMode = 0;
};

// The graphics query, the cell size, the sixel colour registers and display
// mode, then the device attributes, which every terminal answers and answers
// last.
std::string_view QueryBytes();

// The Linux console prints the text of a string it does not know; no
// other terminal is kept from the question.
bool MayAskPixels(std::string_view term);

class TermQuery {
 public:
  // How long a lone Esc (or Esc [) may be held waiting to tell whether an
  // answer starts there; what is passed on, the key decoder then waits with
  // for the rest of a key's sequence.
  static constexpr double kEscHold = 0.025;
  // How long a part of an answer may wait for the rest.
  static constexpr double kAnswerHold = 0.25;

  // Appends to `passed` what is not part of an answer.
  void feed(uint8_t byte, double now, std::string& passed);
  void feed(std::string_view bytes, double now, std::string& passed) {
    for (char b : bytes) feed(static_cast<uint8_t>(b), now, passed);
  }
  // At or after deadline(): an Esc or an unknown sequence held so far is
  // passed on; a cut-off answer is dropped.
  void timeout(double now, std::string& passed);
  double deadline() const;

  bool done() const { return answers_.attributes; }
  const TermAnswers& answers() const { return answers_; }
  // Bytes held; stays within a small bound whatever comes.
  std::size_t held() const { return held_.size(); }

 private:
  enum class State { kGround, kEsc, kCsi, kApc, kApcEsc };
  void release(std::string& passed);
  void finishCsi(uint8_t final, std::string& passed);
  void finishApc();
  bool answerLike() const;

  State state_ = State::kGround;
  std::string held_;
  double heldAt_ = 0;
  bool overflow_ = false;
  TermAnswers answers_;
};

enum class PixelProtocol { kNone, kSixel, kKitty };

// What to draw with: kitty graphics when the terminal said OK, else sixel
// when its attributes name it and it has colour registers enough; nothing
// without a cell size in pixels (the answer's, else `fallbackCell` from the
// window size the kernel keeps).
struct PixelChoice {
  PixelProtocol protocol = PixelProtocol::kNone;
  int cellWidth = 0;
  int cellHeight = 0;
  int colourRegisters = 0;
};
PixelChoice ChoosePixels(const TermAnswers& answers, int fallbackCellWidth, int fallbackCellHeight);

}  // namespace yard
