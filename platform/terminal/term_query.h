// Asking the terminal what it can show. At start-up the front end writes
// what next() gives and feeds everything the terminal sends to a TermQuery,
// which keeps the answers and passes every other byte (typed keys, the
// cursor report) on, in order. The questions go in rounds, each ended by
// the device attributes, which every terminal answers and answers last:
// first the attributes alone, then only what they say may be asked, so a
// terminal that would print a question or take it for its title is never
// sent it. Pure: bytes and times in, answers and passed bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yard {

enum class Answer : uint8_t { kUnknown, kYes, kNo };

struct TermAnswers {
  bool attributes = false;  // the device attributes came: the first round is in
  bool sixel = false;       // attribute 4 among them
  // The secondary attributes: the kind of terminal and its version; -1 not
  // answered.
  int kind = -1;
  int version = 0;
  std::string name;  // as the terminal names itself, with its version
  bool kittyAnswered = false;
  bool kitty = false;  // the graphics query was answered OK
  int cellWidth = 0;   // pixels, from the cell size report; 0 unknown
  int cellHeight = 0;
  int colourRegisters = 0;  // sixel colour registers; 0 unknown
  // The largest sixel image the terminal shows; 0 unknown.
  int maxGraphicWidth = 0;
  int maxGraphicHeight = 0;
  // The sixel display mode (DECSDM) as the terminal reports it: 0 unknown,
  // 1 set (images at the top left, no scrolling), 2 reset (at the cursor),
  // 3 and 4 the same for good.
  int sixelDisplayMode = 0;
  // Whether a 24-bit colour set is kept as it was given.
  Answer trueColour = Answer::kUnknown;
};

// The Linux console prints the text of a string it does not know, and its
// colours are known without asking.
bool MayAskTerminal(std::string_view term);

class TermQuery {
 public:
  // How long a lone Esc (or Esc [) may be held waiting to tell whether an
  // answer starts there; what is passed on, the key decoder then waits with
  // for the rest of a key's sequence.
  static constexpr double kEscHold = 0.025;
  // How long a part of an answer may wait for the rest.
  static constexpr double kAnswerHold = 0.25;

  // The questions to write now: the first round at the start, the next
  // once the answers to the last are in; empty while they are awaited and
  // once nothing is left to ask.
  std::string next();
  // Pixels are decided (the start-up wait is over): later rounds ask only
  // about colours.
  void stopAskingPixels() { pixelsWanted_ = false; }

  // Appends to `passed` what is not part of an answer.
  void feed(uint8_t byte, double now, std::string& passed);
  void feed(std::string_view bytes, double now, std::string& passed) {
    for (char b : bytes) feed(static_cast<uint8_t>(b), now, passed);
  }
  // At or after deadline(): an Esc or an unknown sequence held so far is
  // passed on; a cut-off answer is dropped.
  void timeout(double now, std::string& passed);
  double deadline() const;

  // Every round asked is answered and nothing is left to ask.
  bool done() const { return round_ == Round::kDone; }
  const TermAnswers& answers() const { return answers_; }
  // Bytes held; stays within a small bound whatever comes.
  std::size_t held() const { return held_.size(); }

 private:
  enum class State { kGround, kEsc, kCsi, kString, kStringEsc };
  enum class Round { kFirst, kAttributes, kDetails, kKitty, kDone };
  void release(std::string& passed);
  void feedString(uint8_t b, double now, std::string& passed);
  void finishCsi(uint8_t final, std::string& passed);
  void finishString();
  bool answerLike() const;
  bool mayAskKitty() const;

  State state_ = State::kGround;
  std::string held_;
  double heldAt_ = 0;
  bool overflow_ = false;
  TermAnswers answers_;
  Round round_ = Round::kFirst;
  int roundsAsked_ = 0, roundsAnswered_ = 0;
  bool pixelsWanted_ = true;
};

enum class PixelProtocol { kNone, kSixel, kKitty };

// What to draw with: kitty graphics when the terminal said OK, else sixel
// when its attributes name it; nothing without a cell size in pixels (the
// answer's, else `fallbackCell` from the window size the kernel keeps), nor
// where the terminal is known to draw the picture wrong.
struct PixelChoice {
  PixelProtocol protocol = PixelProtocol::kNone;
  int cellWidth = 0;
  int cellHeight = 0;
  int colourRegisters = 0;
  // The largest image the terminal shows; 0 no limit known.
  int maxWidth = 0;
  int maxHeight = 0;
  // The terminal paints what an image leaves unset: every image then sets
  // every pixel of the cells it covers.
  bool opaqueImages = false;
};
PixelChoice ChoosePixels(const TermAnswers& answers, int fallbackCellWidth, int fallbackCellHeight);

}  // namespace yard
