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

}  // namespace

std::string_view QueryBytes() {
  // A 1 x 1 image queried (a=q), never stored or shown; the id is what the
  // answer names.
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
         "\x1b[16t"
         "\x1b[?1;1;0S"
         "\x1b[?80$p"
         "\x1b[c";
}

bool MayAskPixels(std::string_view term) { return term != "linux"; }

void TermQuery::release(std::string& passed) {
  passed += held_;
  held_.clear();
  overflow_ = false;
  state_ = State::kGround;
}

// What is held so far can only be an answer: no key sequence starts so.
bool TermQuery::answerLike() const {
  if (state_ == State::kApc || state_ == State::kApcEsc) return held_.size() > 2;
  if (state_ == State::kCsi) return held_.size() > 2 && held_[2] == '?';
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
      } else if (b == '_') {
        held_ += '_';
        state_ = State::kApc;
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

    case State::kApc:
      if (held_.size() == 2 && b != 'G') {
        // Esc _ and a letter of no graphics answer: Alt+_ and a key.
        release(passed);
        feed(b, now, passed);
        return;
      }
      if (b == 0x1b) {
        state_ = State::kApcEsc;
      } else if (b == 0x07) {
        finishApc();
      } else if (held_.size() < kMaxApc) {
        held_ += static_cast<char>(b);
      } else {
        overflow_ = true;  // swallowed up to its end, never read
      }
      return;

    case State::kApcEsc:
      if (b == '\\') {
        finishApc();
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
}

void TermQuery::finishApc() {
  // "G" keys ";" message.
  const std::string_view body = std::string_view(held_).substr(3);
  const std::size_t semi = body.find(';');
  if (!overflow_ && semi != std::string_view::npos) {
    const std::string_view keys = body.substr(0, semi);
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
    } else if (final == 'S' && Numbers(rest, v) && v.size() == 3 && v[0] == 1 && v[1] == 0) {
      answers_.colourRegisters = v[2];
    } else if (final == 'y' && rest.size() > 1 && rest.back() == '$' && Numbers(rest.substr(0, rest.size() - 1), v) &&
               v.size() == 2 && v[0] == 80) {
      answers_.sixelDisplayMode = v[1] >= 1 && v[1] <= 4 ? v[1] : 0;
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
  if (a.kitty) {
    c.protocol = PixelProtocol::kKitty;
  } else if (a.sixel && a.sixelDisplayMode != 3) {
    // Without a count, what sixel terminals have today; a VT340's own 16
    // are too few for the blended edges of a scaled picture.
    c.colourRegisters = a.colourRegisters > 0 ? std::min(a.colourRegisters, 1024) : 256;
    if (c.colourRegisters < 64) return PixelChoice{};
    c.protocol = PixelProtocol::kSixel;
  } else {
    return PixelChoice{};
  }
  return c;
}

}  // namespace yard
