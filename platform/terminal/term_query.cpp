#include "platform/terminal/term_query.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace yard {

namespace {

// Longer than any answer asked for; anything longer is no answer of ours.
constexpr std::size_t kMaxCsi = 64;
constexpr std::size_t kMaxApc = 256;
// A cell larger than this is no cell.
constexpr int kMaxCellPixels = 512;
constexpr int kMaxRegisters = 1 << 16;

// Parameters of a CSI sequence as numbers, empty ones 0; false when one is
// not a number.
bool Numbers(std::string_view params, std::vector<int>& out) {
  out.clear();
  int v = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      v = std::min(v * 10 + (c - '0'), kMaxRegisters);
      any = true;
    } else if (c == ';') {
      out.push_back(v);
      v = 0;
    } else {
      return false;
    }
  }
  if (any || !out.empty()) out.push_back(v);
  return true;
}

// Each round ends with the primary device attributes: the terminal
// answers in the order asked, so their answer closes the round.
constexpr std::string_view kAttributes = "\x1b[c";
// The secondary attributes first: tmux and GNU screen name themselves
// there, and take strings they do not know for a title.
constexpr std::string_view kFirstRound = "\x1b[>c\x1b[c";
// The terminal's name and version, and whether a 24-bit colour set is
// kept: it is set, asked back (DECRQSS) and reset.
constexpr std::string_view kNameAndColour = "\x1b[>0q\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// The cell size in pixels.
constexpr std::string_view kCellSize = "\x1b[16t";
// The sixel colour registers, the largest image and the display mode.
constexpr std::string_view kSixelQuestions = "\x1b[?1;1;0S\x1b[?2;1;0S\x1b[?80$p";
// A 1 x 1 image queried (a=q), never stored or shown; the id is what the
// answer names.
constexpr std::string_view kKittyQuestion = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

// The kinds the secondary attributes give for the multiplexers ('S', 'T')
// and for mlterm.
constexpr int kScreenKind = 83;
constexpr int kTmuxKind = 84;
constexpr int kMltermKind = 24;
// mosh-server answers for itself (kind 1, version 10) and nothing but the
// attributes; it keeps a 24-bit colour exactly as it is given.
constexpr int kMoshKind = 1, kMoshVersion = 10;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool MayAskTerminal(std::string_view term) { return term != "linux"; }

void TermQuery::release(std::string& passed) {
  passed += held_;
  held_.clear();
  overflow_ = false;
  state_ = State::kGround;
}

std::string TermQuery::next() {
  std::string ask;
  if (roundsAnswered_ < roundsAsked_ || round_ == Round::kDone) return ask;
  switch (round_) {
    case Round::kFirst:
      ask = kFirstRound;
      round_ = Round::kAttributes;
      break;
    case Round::kAttributes:
      // A multiplexer answers for itself, not for the terminal it runs in.
      if (answers_.kind == kScreenKind || answers_.kind == kTmuxKind) {
        round_ = Round::kDone;
        return ask;
      }
      ask = kNameAndColour;
      if (pixelsWanted_ && answers_.sixel) {
        ask += kCellSize;
        ask += kSixelQuestions;
      }
      ask += kAttributes;
      round_ = Round::kDetails;
      break;
    case Round::kDetails:
      if (!pixelsWanted_ || !mayAskKitty()) {
        round_ = Round::kDone;
        return ask;
      }
      ask = kKittyQuestion;
      if (answers_.cellWidth == 0) ask += kCellSize;
      ask += kAttributes;
      round_ = Round::kKitty;
      break;
    case Round::kKitty:
    case Round::kDone:
      round_ = Round::kDone;
      return ask;
  }
  ++roundsAsked_;
  return ask;
}

// The graphics query is a string: a terminal that says its name and
// version reads strings it does not know to their end, where others (and
// tmux, which takes it for a title) would show it. Konsole's answer would
// not be used.
bool TermQuery::mayAskKitty() const {
  return !answers_.name.empty() && !StartsWith(answers_.name, "tmux") && !StartsWith(answers_.name, "Konsole");
}

// What is held so far can only be an answer: no key sequence starts so.
bool TermQuery::answerLike() const {
  if (state_ == State::kString || state_ == State::kStringEsc) return held_.size() > 2;
  if (state_ == State::kCsi) return held_.size() > 2 && (held_[2] == '?' || held_[2] == '>');
  return false;
}

void TermQuery::feed(uint8_t b, double now, std::string& passed) {
  switch (state_) {
    case State::kGround:
      if (b == 0x1b) {
        held_.assign(1, '\x1b');
        heldAt_ = now;
        state_ = State::kEsc;
      } else {
        passed += static_cast<char>(b);
      }
      return;

    case State::kEsc:
      if (b == '[') {
        held_ += '[';
        state_ = State::kCsi;
      } else if (b == '_' || b == 'P') {
        held_ += static_cast<char>(b);
        state_ = State::kString;
      } else {
        release(passed);
        feed(b, now, passed);
      }
      return;

    case State::kCsi:
      if (b >= 0x40 && b <= 0x7E) {
        finishCsi(b, passed);
        return;
      }
      if (b >= 0x20 && b <= 0x3F && held_.size() < kMaxCsi) {
        held_ += static_cast<char>(b);
        return;
      }
      // Too long, or a byte no sequence holds: an answer gone wrong is
      // dropped, anything else is for the key decoder to judge.
      if (answerLike()) {
        held_.clear();
        state_ = State::kGround;
      } else {
        release(passed);
      }
      feed(b, now, passed);
      return;

    case State::kString:
    case State::kStringEsc:
      feedString(b, now, passed);
      return;
  }
}

void TermQuery::feedString(uint8_t b, double now, std::string& passed) {
  if (state_ == State::kStringEsc) {
    if (b == '\\') {
      finishString();
    } else {
      // A string terminator missing: what was held is no answer.
      held_.clear();
      overflow_ = false;
      state_ = State::kGround;
      feed(0x1b, now, passed);
      feed(b, now, passed);
    }
    return;
  }
  // Esc _ or Esc P and a byte no answer starts with: Alt+_ or Alt+P and a
  // key.
  if (held_.size() == 2 && (held_[1] == '_' ? b != 'G' : b != '>' && b != '0' && b != '1')) {
    release(passed);
    feed(b, now, passed);
    return;
  }
  if (b == 0x1b) {
    state_ = State::kStringEsc;
  } else if (b == 0x07) {
    finishString();
  } else if (held_.size() < kMaxApc) {
    held_ += static_cast<char>(b);
  } else {
    overflow_ = true;  // swallowed up to its end, never read
  }
}

void TermQuery::finishString() {
  const std::string_view body = std::string_view(held_).substr(2);
  if (overflow_) {
  } else if (held_[1] == '_') {
    // "G" keys ";" message.
    const std::size_t semi = body.find(';');
    if (semi != std::string_view::npos) {
      const std::string_view keys = body.substr(1, semi - 1);
      const std::string_view message = body.substr(semi + 1);
      bool ours = false;
      for (std::size_t at = 0; at <= keys.size();) {
        const std::size_t end = std::min(keys.find(',', at), keys.size());
        if (keys.substr(at, end - at) == "i=31") ours = true;
        at = end + 1;
      }
      if (ours) {
        answers_.kittyAnswered = true;
        answers_.kitty = message == "OK";
      }
    }
  } else if (StartsWith(body, ">|")) {
    answers_.name.clear();
    for (char c : body.substr(2))
      if (c >= 0x20 && c < 0x7F && answers_.name.size() < 64) answers_.name += c;
  } else if (StartsWith(body, "1$r") || StartsWith(body, "0$r")) {
    // The colour as the terminal keeps it: given back as set (in either
    // form of its separators), or turned into one of its own.
    const std::string_view sgr = body.substr(3);
    if (sgr.find("48;2;1;2;3") != std::string_view::npos || sgr.find("48:2::1:2:3") != std::string_view::npos ||
        sgr.find("48:2:1:2:3") != std::string_view::npos) {
      answers_.trueColour = Answer::kYes;
    } else if (sgr.find("48") != std::string_view::npos) {
      answers_.trueColour = Answer::kNo;
    }
  }
  held_.clear();
  overflow_ = false;
  state_ = State::kGround;
}

void TermQuery::finishCsi(uint8_t final, std::string& passed) {
  const std::string_view params = std::string_view(held_).substr(2);
  std::vector<int> v;
  bool answer = false;
  if (!params.empty() && params[0] == '?') {
    // Never a key: an answer, understood or not, and dropped either way.
    answer = true;
    std::string_view rest = params.substr(1);
    if (final == 'c' && Numbers(rest, v) && !v.empty()) {
      answers_.attributes = true;
      answers_.sixel = std::find(v.begin() + 1, v.end(), 4) != v.end();
      if (roundsAnswered_ < roundsAsked_) ++roundsAnswered_;
    } else if (final == 'S' && Numbers(rest, v) && v.size() == 3 && v[0] == 1 && v[1] == 0) {
      answers_.colourRegisters = v[2];
    } else if (final == 'S' && Numbers(rest, v) && v.size() == 4 && v[0] == 2 && v[1] == 0) {
      answers_.maxGraphicWidth = v[2];
      answers_.maxGraphicHeight = v[3];
    } else if (final == 'y' && rest.size() > 1 && rest.back() == '$' && Numbers(rest.substr(0, rest.size() - 1), v) &&
               v.size() == 2 && v[0] == 80) {
      answers_.sixelDisplayMode = v[1] >= 1 && v[1] <= 4 ? v[1] : 0;
    }
  } else if (!params.empty() && params[0] == '>') {
    answer = true;
    if (final == 'c' && Numbers(params.substr(1), v) && !v.empty()) {
      answers_.kind = v[0];
      answers_.version = v.size() > 1 ? v[1] : 0;
      if (answers_.kind == kMoshKind && answers_.version == kMoshVersion) answers_.trueColour = Answer::kYes;
    }
  } else if (final == 't' && Numbers(params, v) && v.size() == 3 && v[0] == 6) {
    answer = true;
    if (v[1] > 0 && v[2] > 0 && v[1] <= kMaxCellPixels && v[2] <= kMaxCellPixels) {
      answers_.cellHeight = v[1];
      answers_.cellWidth = v[2];
    }
  }
  if (answer) {
    held_.clear();
    state_ = State::kGround;
    return;
  }
  held_ += static_cast<char>(final);
  release(passed);
}

double TermQuery::deadline() const {
  if (state_ == State::kGround) return std::numeric_limits<double>::infinity();
  return heldAt_ + (answerLike() ? kAnswerHold : kEscHold);
}

void TermQuery::timeout(double now, std::string& passed) {
  if (state_ == State::kGround || now < deadline()) return;
  if (answerLike()) {
    held_.clear();
    overflow_ = false;
    state_ = State::kGround;
  } else {
    release(passed);
  }
}

PixelChoice ChoosePixels(const TermAnswers& a, int fallbackCellWidth, int fallbackCellHeight) {
  PixelChoice c;
  c.cellWidth = a.cellWidth;
  c.cellHeight = a.cellHeight;
  if (c.cellWidth <= 0 || c.cellHeight <= 0) {
    c.cellWidth = fallbackCellWidth;
    c.cellHeight = fallbackCellHeight;
  }
  if (c.cellWidth <= 0 || c.cellHeight <= 0 || c.cellWidth > kMaxCellPixels || c.cellHeight > kMaxCellPixels) {
    return PixelChoice{};
  }
  // Konsole (22.12 seen) says it has sixel, and says OK to the graphics
  // query, and draws the images of either out of place and over colours
  // of their own.
  if (StartsWith(a.name, "Konsole")) return PixelChoice{};
  if (a.kitty) {
    c.protocol = PixelProtocol::kKitty;
  } else if (a.sixel && a.sixelDisplayMode != 3) {
    // Without a count, what sixel terminals have today. Sixteen hold the
    // picture's colours, drawn then without blended edges.
    c.colourRegisters = a.colourRegisters > 0 ? std::min(a.colourRegisters, 1024) : 256;
    if (c.colourRegisters < 16) return PixelChoice{};
    c.protocol = PixelProtocol::kSixel;
    c.maxWidth = a.maxGraphicWidth;
    c.maxHeight = a.maxGraphicHeight;
    // An image too small for the picture at its own size (4:3, after a
    // cell's offset) would show it blurred: cells read better.
    if (c.maxWidth > 0 && (c.maxWidth - c.cellWidth < 320 || c.maxHeight - c.cellHeight < 240)) return PixelChoice{};
    // mlterm paints the pixels an image leaves unset in its background.
    c.opaqueImages = a.kind == kMltermKind;
  } else {
    return PixelChoice{};
  }
  return c;
}

}  // namespace yard
