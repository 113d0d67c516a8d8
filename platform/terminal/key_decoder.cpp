#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/tables.h"
#include "platform/text_cp437.h"

namespace yard {

namespace {

// Longer than any key sequence; what grows past it is garbage to drop.
constexpr std::size_t kMaxSequence = 24;
// Longer than any string answer asked for (a name and version, a colour).
constexpr std::size_t kMaxString = 256;

// Bracketed paste: the text between these is pasted, not typed.
constexpr int kPasteStart = 200;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Keys that take modifiers, before the modifiers are applied.
enum class Base { kNone, kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kF };

struct Mods {
  bool shift = false, alt = false, ctrl = false;
};

// The final letters that CSI and SS3 sequences share for the cursor keys.
Base CursorFinal(uint8_t final) {
  switch (final) {
    case 'A':
      return Base::kUp;
    case 'B':
      return Base::kDown;
    case 'C':
      return Base::kRight;
    case 'D':
      return Base::kLeft;
    case 'H':
      return Base::kHome;
    case 'F':
      return Base::kEnd;
    default:
      return Base::kNone;
  }
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4, meta 8).
Mods XtermMods(int param) {
  Mods m;
  if (param < 2) return m;
  int bits = param - 1;
  m.shift = bits & 1;
  m.alt = bits & 2;
  m.ctrl = bits & 4;
  return m;
}

// The PC code of a key with its modifiers. Combinations a PC keyboard read
// has no code for give the key alone.
uint16_t Compose(Base base, int f, Mods m) {
  switch (base) {
    case Base::kUp:
      return ExtendedKey(m.ctrl ? scan::kCtrlUp : scan::kUp);
    case Base::kDown:
      return ExtendedKey(m.ctrl ? scan::kCtrlDown : scan::kDown);
    case Base::kLeft:
      return ExtendedKey(m.ctrl ? scan::kCtrlLeft : scan::kLeft);
    case Base::kRight:
      return ExtendedKey(m.ctrl ? scan::kCtrlRight : scan::kRight);
    case Base::kHome:
      return ExtendedKey(m.ctrl ? scan::kCtrlHome : scan::kHome);
    case Base::kEnd:
      return ExtendedKey(m.ctrl ? scan::kCtrlEnd : scan::kEnd);
    case Base::kPgUp:
      return ExtendedKey(m.ctrl ? scan::kCtrlPgUp : scan::kPgUp);
    case Base::kPgDn:
      return ExtendedKey(m.ctrl ? scan::kCtrlPgDn : scan::kPgDn);
    case Base::kIns:
      return ExtendedKey(scan::kIns);
    case Base::kDel:
      return ExtendedKey(scan::kDel);
    case Base::kF: {
      // The BIOS gives Alt precedence over Ctrl over Shift.
      int layer = m.alt ? 3 : m.ctrl ? 2 : m.shift ? 1 : 0;
      if (f <= 10) {
        static constexpr uint8_t kFirst[4] = {scan::kF1, scan::kShiftF1, scan::kShiftF1 + 10, scan::kShiftF1 + 20};
        return ExtendedKey(static_cast<uint8_t>(kFirst[layer] + f - 1));
      }
      if (layer == 0) return ExtendedKey(static_cast<uint8_t>(scan::kF11 + f - 11));
      return ExtendedKey(static_cast<uint8_t>(scan::kShiftF11 + 2 * (layer - 1) + f - 11));
    }
    case Base::kNone:
      break;
  }
  return 0;
}

// The keys of the "CSI n ~" family (also with rxvt's ^ $ @ endings): Home,
// Ins, Del, End, PgUp, PgDn, and F1..F12 in the xterm, rxvt and Linux
// console numbering. rxvt sends Shift+F3..F10 as 25..34.
bool TildeKey(int n, Base& base, int& f, bool& shifted) {
  shifted = false;
  switch (n) {
    case 1:
    case 7:
      base = Base::kHome;
      return true;
    case 2:
      base = Base::kIns;
      return true;
    case 3:
      base = Base::kDel;
      return true;
    case 4:
    case 8:
      base = Base::kEnd;
      return true;
    case 5:
      base = Base::kPgUp;
      return true;
    case 6:
      base = Base::kPgDn;
      return true;
    default:
      break;
  }
  static constexpr std::pair<int, int> kF[] = {{11, 1}, {12, 2}, {13, 3}, {14, 4},  {15, 5},  {17, 6},
                                               {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
  static constexpr std::pair<int, int> kShiftF[] = {{25, 3}, {26, 4}, {28, 5}, {29, 6},
                                                    {31, 7}, {32, 8}, {33, 9}, {34, 10}};
  base = Base::kF;
  for (auto [code, key] : kF)
    if (code == n) {
      f = key;
      return true;
    }
  for (auto [code, key] : kShiftF)
    if (code == n) {
      f = key;
      shifted = true;
      return true;
    }
  return false;
}

// "<b;col;row" of an SGR mouse report: three numbers, nothing else.
bool SgrMouse(const std::string& params, MouseReport& m) {
  int v[3] = {0, 0, 0};
  int count = 0;
  bool digits = false;
  for (std::size_t i = 1; i < params.size(); ++i) {
    const char ch = params[i];
    if (ch >= '0' && ch <= '9') {
      v[count] = std::min(v[count] * 10 + (ch - '0'), 100000);
      digits = true;
    } else if (ch == ';' && digits && count < 2) {
      ++count;
      digits = false;
    } else {
      return false;
    }
  }
  if (count != 2 || !digits) return false;
  m.code = v[0];
  m.col = v[1];
  m.row = v[2];
  return true;
}

}  // namespace

bool KeyDecoder::Utf8::start(uint8_t b) {
  if (b < 0xC2 || b > 0xF4) return false;
  left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  codePoint = b & (0x3F >> left);
  return true;
}

KeyDecoder::Utf8::Step KeyDecoder::Utf8::next(uint8_t b) {
  if ((b & 0xC0) != 0x80) {
    left = 0;
    return kBroken;
  }
  codePoint = (codePoint << 6) | (b & 0x3F);
  return --left == 0 ? kDone : kMore;
}

double KeyDecoder::deadline() const {
  switch (state_) {
    case State::kGround:
    case State::kUtf8:
      return std::numeric_limits<double>::infinity();
    case State::kPaste: {
      const double end = pasteAt_ + kPasteTimeout;
      return pasteEndMatched_ > 0 ? std::min(end, escAt_ + kEscTimeout) : end;
    }
    case State::kIntro:
      return escAt_ + kAltTogether;
    default:
      return escAt_ + kEscTimeout;
  }
}

void KeyDecoder::timeout(double now) {
  if (state_ == State::kGround || state_ == State::kUtf8 || now < deadline()) return;
  if (state_ == State::kPaste) {
    endPaste();
    timeout(now);  // an Esc it held may be due too
    return;
  }
  abandon();
}

void KeyDecoder::abandon() {
  const State was = state_;
  std::string rest;
  std::swap(rest, seq_);
  state_ = State::kGround;
  if (was == State::kString) return;  // an answer cut off
  if (rest.empty()) {
    emit(27);
    return;
  }
  if (rest.size() > 1) return;
  if (!together_) {
    emit(27);
    emit(static_cast<uint8_t>(rest[0]));
  } else if (rest == "O" || rest == "P") {
    emit(ExtendedKey(scan::kAltLetter[(rest[0] | 0x20) - 'a']));
  } else {
    // Alt with a key that has no Alt code of its own: the key alone.
    emit(static_cast<uint8_t>(rest[0]));
  }
}

void KeyDecoder::feed(uint8_t b, double now) {
  // Each byte of a sequence gives the next one the whole wait again: a
  // sequence may be split more than once.
  const double gap = now - escAt_;
  if (state_ != State::kGround && state_ != State::kUtf8 && state_ != State::kPaste) escAt_ = now;
  switch (state_) {
    case State::kGround:
      ground(b, now);
      return;
    case State::kPaste:
      paste(b, now);
      return;
    case State::kUtf8:
      typedUtf8(b, now);
      return;
    case State::kEsc:
      afterEsc(b, now, gap);
      return;
    case State::kIntro:
      afterIntro(b, now, gap);
      return;
    case State::kCsi:
      csi(b, now);
      return;
    case State::kSs3:
      ss3(b, now);
      return;
    case State::kString:
      inString(b, now);
      return;
    case State::kLinuxF:
      if (b >= 'A' && b <= 'E') emit(Compose(Base::kF, b - 'A' + 1, {}));
      state_ = State::kGround;
      seq_.clear();
      return;
  }
}

void KeyDecoder::ground(uint8_t b, double now) {
  if (b == 27) {
    state_ = State::kEsc;
    escAt_ = now;
    seq_.clear();
  } else if (b == 127 || b == 8) {
    emit(8);
  } else if (b == 0) {
    emit(ExtendedKey(scan::kCtrl2));
  } else if (b < 0x80) {
    emit(b);
  } else if (utf8_.start(b)) {
    state_ = State::kUtf8;
  }
  // Other bytes cannot start a character and are dropped.
}

void KeyDecoder::typedUtf8(uint8_t b, double now) {
  switch (utf8_.next(b)) {
    case Utf8::kMore:
      return;
    case Utf8::kDone:
      state_ = State::kGround;
      emit(TypedKey(utf8_.codePoint));
      return;
    case Utf8::kBroken:
      // A broken sequence is dropped; the byte starts afresh.
      state_ = State::kGround;
      ground(b, now);
      return;
  }
}

// The byte after an Esc. "[" and "O" go on as a sequence however late they
// come (a sequence split by the network); any other byte is Alt with that
// key only when it came with the Esc.
void KeyDecoder::afterEsc(uint8_t b, double now, double gap) {
  together_ = gap <= kAltTogether;
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::kCsi : State::kSs3;
    seq_.assign(1, static_cast<char>(b));
    return;
  }
  if (b == 27) {
    emit(27);
    return;
  }
  state_ = State::kGround;
  if (!together_) {
    emit(27);
    ground(b, now);
    return;
  }
  if (b == 'P' || b == ']' || b == '_') {
    // Alt+Shift+P, Alt+] and Alt+_, or the start of a string answer.
    state_ = State::kIntro;
    seq_.assign(1, static_cast<char>(b));
  } else if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') {
    emit(ExtendedKey(scan::kAltLetter[(b | 0x20) - 'a']));
  } else if (b >= '1' && b <= '9') {
    emit(ExtendedKey(static_cast<uint8_t>(scan::kAlt1 + b - '1')));
  } else if (b == '0' || b == '-' || b == '=') {
    emit(ExtendedKey(static_cast<uint8_t>(scan::kAlt1 + (b == '0' ? 9 : b == '-' ? 10 : 11))));
  } else if (b == '\t') {
    emit(ExtendedKey(scan::kShiftTab));  // the Linux console's Shift+Tab
  } else {
    // Alt with a key that has no Alt code of its own: the key alone, as a
    // PC keyboard gives it.
    ground(b, now);
  }
}

// Answers that are strings start with the introducer and, in the same
// write, what every answer of its kind starts with: a digit, ">" or "!"
// after DCS (P), a digit after OSC (]), kitty's "G" after APC (_).
void KeyDecoder::afterIntro(uint8_t b, double now, double gap) {
  const char intro = seq_[0];
  const bool answer = gap <= kAltTogether && (intro == 'P'   ? (b >= '0' && b <= '9') || b == '>' || b == '!'
                                              : intro == ']' ? b >= '0' && b <= '9'
                                                             : b == 'G');
  if (answer) {
    state_ = State::kString;
    seq_.clear();
    stringLength_ = 0;
    stringEsc_ = false;
    return;
  }
  abandon();
  feed(b, now);
}

// A string answer ends with ST (Esc \) or, after OSC, BEL. An Esc followed
// by anything else is a key typed after an answer cut short.
void KeyDecoder::inString(uint8_t b, double now) {
  if (stringEsc_) {
    stringEsc_ = false;
    state_ = State::kGround;
    if (b == '\\') return;
    ground(27, now);
    feed(b, now);
    return;
  }
  if (b == 7) {
    state_ = State::kGround;
  } else if (b == 27) {
    stringEsc_ = true;
  } else if (++stringLength_ > kMaxString) {
    state_ = State::kGround;
  }
}

void KeyDecoder::csi(uint8_t b, double now) {
  if (seq_ == "[" && b == '[') {
    state_ = State::kLinuxF;
    seq_ += '[';
    return;
  }
  // Answers carry a private marker (? > = <) after the [ and may have
  // intermediates ($ in a mode report) before their final byte. rxvt ends
  // modified keys with $, which no key sequence continues after; a
  // sequence with two numbers is an answer, whose $ is no end.
  const bool answer = seq_.size() > 1 && (seq_[1] < '0' || seq_[1] > ';');
  const bool rxvtEnd = b == '$' && !answer && seq_.find(';') == std::string::npos;
  if (rxvtEnd || (b >= 0x40 && b <= 0x7E)) {
    finishCsi(b);
    if (state_ == State::kPaste) pasteAt_ = now;
    return;
  }
  if (b >= 0x20 && b <= 0x3F) {
    if (seq_.size() < kMaxSequence) {
      seq_ += static_cast<char>(b);
    } else {
      state_ = State::kGround;
      seq_.clear();
    }
    return;
  }
  abandon();
  ground(b, now);
}

void KeyDecoder::ss3(uint8_t b, double now) {
  if (b >= '0' && b <= '9' && seq_.size() < 4) {
    seq_ += static_cast<char>(b);
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    finishSs3(b);
    return;
  }
  abandon();
  ground(b, now);
}

// Replies and reports: private markers (device attributes, mode and
// graphics reports, SGR mouse), intermediates, window reports ("t"), focus.
// True when `params` and `final` make one; it is handled here.
bool KeyDecoder::answerCsi(const std::string& params, uint8_t final) {
  if (params.empty()) return final == 'I' || final == 'O';
  if (params[0] == '<' && (final == 'M' || final == 'm')) {
    MouseReport m;
    if (SgrMouse(params, m)) {
      m.release = final == 'm';
      m.keysBefore = emitted_;
      mouse_.push_back(m);
    }
    return true;
  }
  // The device attributes come last of all the answers asked for.
  if (params[0] == '?' && final == 'c') cursorReportOwed_ = false;
  return (params[0] < '0' || params[0] > ';') || params.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos ||
         final == 't';
}

void KeyDecoder::finishCsi(uint8_t final) {
  std::string params = seq_.substr(1);
  state_ = State::kGround;
  seq_.clear();
  if (answerCsi(params, final)) return;
  int p[2] = {0, 0};
  int count = 0;
  for (char ch : params) {
    if (ch == ';') {
      if (++count >= 2) return;
    } else if (ch >= '0' && ch <= '9') {
      p[count] = std::min(p[count] * 10 + (ch - '0'), 1000);
    } else {
      return;
    }
  }
  if (final == '~' && count == 0 && p[0] == kPasteStart) {
    state_ = State::kPaste;
    pasteEndMatched_ = 0;
    pastedCount_ = 0;
    utf8_.left = 0;
    return;
  }
  if (cursorKey(final, count >= 1 ? p[1] : 1)) return;
  Mods mods = XtermMods(count >= 1 ? p[1] : 1);
  Base base = Base::kNone;
  int f = 0;
  switch (final) {
    case 'a':
      base = Base::kUp;
      break;  // rxvt Shift+arrows
    case 'b':
      base = Base::kDown;
      break;
    case 'c':
      base = Base::kRight;
      break;
    case 'd':
      base = Base::kLeft;
      break;
    case 'P':
    case 'Q':
    case 'S':
      base = Base::kF;
      f = final - 'P' + 1;
      break;
    case 'R': {
      // F3, or the cursor position report "CSI row ; col R", which is owed
      // still, or has a row above 1 or a column beyond any modifier.
      const bool report = count == 1 && (cursorReportOwed_ || p[0] > 1 || p[1] > 16);
      if (count == 1 && cursorReportOwed_) cursorReportOwed_ = false;
      if (report) return;
      base = Base::kF;
      f = 3;
      break;
    }
    case 'Z':
      emit(ExtendedKey(scan::kShiftTab));
      return;
    case '~':
    case '^':
    case '$':
    case '@': {
      bool shifted = false;
      if (!TildeKey(p[0], base, f, shifted)) return;
      if (shifted || final == '$' || final == '@') mods.shift = true;
      if (final == '^' || final == '@') mods.ctrl = true;
      break;
    }
    default:
      return;
  }
  emit(Compose(base, f, mods));
}

bool KeyDecoder::cursorKey(uint8_t final, int modParam) {
  const Base base = CursorFinal(final);
  if (base == Base::kNone) return false;
  emit(Compose(base, 0, XtermMods(modParam)));
  return true;
}

// Terminals keep Esc out of pasted text (it could end the paste early), so
// an Esc during a paste is a key someone typed: the start of the end marker,
// or, when the marker does not follow, the end of the paste.
void KeyDecoder::paste(uint8_t b, double now) {
  if (b == static_cast<uint8_t>(kPasteEnd[pasteEndMatched_])) {
    escAt_ = now;
    if (++pasteEndMatched_ == kPasteEnd.size()) {
      pasteEndMatched_ = 0;
      utf8_.left = 0;
      state_ = State::kGround;
    }
    return;
  }
  if (pasteEndMatched_ > 0) {
    endPaste();
    feed(b, now);
    return;
  }
  pasteText(b);
}

void KeyDecoder::endPaste() {
  const std::size_t held = pasteEndMatched_;
  pasteEndMatched_ = 0;
  utf8_.left = 0;
  state_ = State::kGround;
  if (held == 0) return;
  // The held bytes go on as a sequence begun when its Esc came.
  const double at = escAt_;
  feed(27, at);
  for (std::size_t i = 1; i < held; ++i) feed(static_cast<uint8_t>(kPasteEnd[i]), at);
}

// Pasted text is characters only: a line end, Tab, Esc or Backspace in it
// (or a glyph whose code is a control key's) would act as a key, ending a
// prompt or the program half way through the paste.
void KeyDecoder::pasteText(uint8_t b) {
  // Beyond the longest line a prompt takes, the rest of the paste up to its
  // end is dropped: typed instead, its letters would act as keys.
  const auto character = [this](char32_t cp) {
    const uint16_t k = cp < 0x80 ? static_cast<uint16_t>(cp) : TypedKey(cp);
    if (k >= 32 && k != 127 && pastedCount_ < kMaxTypedLine) {
      emit(k, true);
      ++pastedCount_;
    }
  };
  if (utf8_.reading()) {
    const Utf8::Step step = utf8_.next(b);
    if (step == Utf8::kDone) character(utf8_.codePoint);
    if (step != Utf8::kBroken) return;
    // A broken sequence is dropped; the byte starts afresh.
  }
  if (b < 0x80)
    character(b);
  else
    utf8_.start(b);
}

void KeyDecoder::finishSs3(uint8_t final) {
  int modParam = seq_.size() > 1 ? std::stoi(seq_.substr(1)) : 1;
  state_ = State::kGround;
  seq_.clear();
  if (cursorKey(final, modParam)) return;
  Mods mods = XtermMods(modParam);
  Base base = Base::kNone;
  int f = 0;
  switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      base = Base::kF;
      f = final - 'P' + 1;
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Ctrl+arrows
      static constexpr Base kArrow[4] = {Base::kUp, Base::kDown, Base::kRight, Base::kLeft};
      base = kArrow[final - 'a'];
      mods.ctrl = true;
      break;
    }
    case 'M':  // keypad Enter in application mode
      emit(13);
      return;
    default:
      // Keypad characters in application mode: * + , - . / and 0..9.
      if (final >= 'j' && final <= 'y') emit(static_cast<uint16_t>('*' + final - 'j'));
      return;
  }
  emit(Compose(base, f, mods));
}

}  // namespace yard
