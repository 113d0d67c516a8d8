#include "platform/terminal/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/keep/match_store.h"
#include "platform/line_keys.h"
#include "platform/local_time.h"
#include "platform/terminal/terminal_mode.h"

namespace yard {

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr double kFrameInterval = 1.0 / 60;
constexpr double kCursorReplyWait = 0.1;
// How long after the question answers are still told from keys.
constexpr double kLateAnswers = 3.0;

double Now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Milliseconds for poll() until `until`, rounded up so the wake-up is not
// early; -1 for no limit.
int PollTimeout(double until, double now) {
  if (std::isinf(until)) return -1;
  double ms = std::ceil((until - now) * 1000.0);
  if (ms <= 0) return 0;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// poll() until `until` to the nanosecond: whole milliseconds rounded up would
// make every match frame a fraction of a millisecond late.
int PollUntil(pollfd* fds, nfds_t n, double until, double now) {
  if (std::isinf(until)) return ::ppoll(fds, n, nullptr, nullptr);
  double left = until - now;
  if (left < 0) left = 0;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(left);
  ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
  if (ts.tv_nsec > 999999999L) ts.tv_nsec = 999999999L;
  return ::ppoll(fds, n, &ts, nullptr);
}

// Finds "ESC [ row ; col R" in the bytes; cuts it out.
bool TakeCursorReport(std::string& bytes, int& row, int& col) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int v[2] = {0, 0};
    int k = 0;
    bool digits = false;
    for (; j < bytes.size(); ++j) {
      char ch = bytes[j];
      if (ch >= '0' && ch <= '9') {
        v[k] = std::min(v[k] * 10 + (ch - '0'), 100000);
        digits = true;
      } else if (ch == ';' && k == 0 && digits) {
        k = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (j < bytes.size() && bytes[j] == 'R' && k == 1 && digits) {
      row = v[0];
      col = v[1];
      bytes.erase(i, j + 1 - i);
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<TerminalFrontend> TerminalFrontend::Open(std::string& error) {
  if (!::isatty(kIn) || !::isatty(kOut)) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  if (!SaveTerminal()) {
    error = "cannot read the terminal's settings";
    return nullptr;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = "cannot create a pipe";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  return std::unique_ptr<TerminalFrontend>(
      new TerminalFrontend(fds[0], fds[1], ChooseColourMode(term ? term : "", colorterm ? colorterm : "")));
}

TerminalFrontend::TerminalFrontend(int wakeRead, int wakeWrite, ColourMode mode)
    : wakeRead_(wakeRead), wakeWrite_(wakeWrite), writer_(mode) {
  BeginTerminal(wakeWrite_);
  readSize();
  startup_ = StartupScreen{termWidth_, termHeight_, 1, 1};
  // Without a cursor report, all of the screen may be the user's.
  usersRows_ = termHeight_;
  askCursor();
  // Nothing is known of what the terminal shows: what is on it stays until
  // something is printed there (the console marks the cells it has not
  // touched), and every printed cell is written, blanks too.
  writer_.reset(TermGrid());
}

TerminalFrontend::~TerminalFrontend() {
  if (!graphics_ && pending_) flush();
  EndTerminal();
  ::close(wakeWrite_);
  ::close(wakeRead_);
}

// The cell size the terminal gave, else the kernel's window size in pixels
// over its cells, which follows a change of font.
void TerminalFrontend::resizePixels() {
  int cellW = pixels_.cellWidth, cellH = pixels_.cellHeight;
  winsize ws{};
  if (query_.answers().cellWidth == 0 && ::ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
    cellW = ws.ws_xpixel / ws.ws_col;
    cellH = ws.ws_ypixel / ws.ws_row;
  }
  pixelOut_->resize(termWidth_, termHeight_, cellW, cellH);
}

void TerminalFrontend::readSize() {
  winsize ws{};
  if (::ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    termWidth_ = ws.ws_col;
    termHeight_ = ws.ws_row;
  }
}

// The cursor and what the terminal can show are asked together, so one
// wait serves both; the answers come in the order asked.
void TerminalFrontend::askCursor() {
  WriteAll("\x1b[6n");
  const char* term = std::getenv("TERM");
  answering_ = MayAskTerminal(term ? term : "");
  if (answering_) ask();
  answersUntil_ = Now() + kLateAnswers;
  std::string got;
  const double until = Now() + kCursorReplyWait;
  int row = 0, col = 0;
  bool cursor = false;
  for (;;) {
    double now = Now();
    if (now >= until) break;
    pollfd p{kIn, POLLIN, 0};
    if (::poll(&p, 1, PollTimeout(until, now)) <= 0) continue;
    char buf[64];
    ssize_t n = ::read(kIn, buf, sizeof buf);
    if (n > 0 && answering_) {
      query_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now, got);
      ask();
    } else if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (!cursor && TakeCursorReport(got, row, col)) {
      cursor = true;
      // The start-up screen begins on the cursor's line, or on the next
      // when that line already has text; the lines above stay the user's.
      usersRows_ = std::clamp(row, 1, startup_.height) - (col > 1 ? 0 : 1);
    }
    // The attributes come after the cursor report, or without it from a
    // terminal that has none.
    if (answering_ ? query_.done() : cursor) break;
  }
  typeahead_ = std::move(got);
  query_.stopAskingPixels();
  writer_.setMode(AnsweredColourMode(writer_.mode(), query_.answers().trueColour));
  // A report that comes after the wait is still an answer, not a key.
  decoder_.awaitCursorReport(!cursor);
  winsize ws{};
  int cellW = 0, cellH = 0;
  if (::ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cellW = ws.ws_xpixel / ws.ws_col;
    cellH = ws.ws_ypixel / ws.ws_row;
  }
  if (answering_) pixels_ = ChoosePixels(query_.answers(), cellW, cellH);
  if (pixels_.protocol != PixelProtocol::kNone) {
    const bool displayModeSet = query_.answers().sixelDisplayMode == 1;
    const std::string_view enter = PixelEnter(pixels_.protocol, displayModeSet);
    const std::string_view leave = PixelLeave(pixels_.protocol, displayModeSet);
    SetPixelSwitch(enter, leave);
  }
}

// The questions the answers so far allow.
void TerminalFrontend::ask() {
  const std::string questions = query_.next();
  if (questions.empty()) return;
  WriteAll(questions);
  // The colour question sets a colour and resets it.
  writer_.forgetPen();
}

// Answers that come after the wait (a slow link) are still kept from the
// keys, until the last of them is in.
void TerminalFrontend::filterAnswers(const char* bytes, std::size_t n, double now) {
  answerBytes_.clear();
  query_.feed(std::string_view(bytes, n), now, answerBytes_);
  query_.timeout(now, answerBytes_);
  decoder_.feed(answerBytes_, now);
  // Over a slow link the colours are told after the start.
  ask();
  const ColourMode mode = AnsweredColourMode(writer_.mode(), query_.answers().trueColour);
  if (mode != writer_.mode()) {
    writer_.setMode(mode);
    if (graphics_) redraw_ = pending_ = true;
  }
  // The first attributes come after the cursor report: one owed came
  // before them.
  if (query_.answers().attributes) decoder_.awaitCursorReport(false);
  if ((query_.done() && query_.held() == 0) || now >= answersUntil_) {
    answerBytes_.clear();
    query_.timeout(std::numeric_limits<double>::infinity(), answerBytes_);
    decoder_.feed(answerBytes_, now);
    answering_ = false;
  }
}

void TerminalFrontend::handleSignals() {
  if (TakeResized()) {
    int w = termWidth_, h = termHeight_;
    readSize();
    // With pixels, the same cells may have other pixels now.
    if (graphics_ && (w != termWidth_ || h != termHeight_ || pixelOut_)) {
      redraw_ = true;
      pending_ = true;
    }
  }
  if (TakeContinued()) {
    readSize();
    if (graphics_) {
      redraw_ = true;
      pending_ = true;
    } else {
      // Whatever the shell wrote meanwhile, the cursor and colours are
      // unknown now.
      writer_.reset(writer_.shown());
    }
  }
}

void TerminalFrontend::show(const ScreenImage& image) {
  if (image.graphics != graphics_) return;
  handleSignals();
  // An unchanged picture costs a comparison: no compose, no write.
  if (image != latest_) {
    latest_ = image;
    pending_ = true;
  }
  if (pending_ && Now() - lastPicture_ >= kFrameInterval) flush();
}

void TerminalFrontend::catchUp() {
  handleSignals();
  if (pending_ && Now() - lastPicture_ >= kFrameInterval) flush();
}

void TerminalFrontend::flush() {
  pending_ = false;
  if (latest_.cells.empty()) return;
  bytes_.clear();
  if (graphics_ && pixelOut_) {
    if (redraw_) resizePixels();
    redraw_ = false;
    pixelOut_->render(latest_, bytes_);
    parkCursor(bytes_);
  } else if (graphics_) {
    ComposeGraphics(latest_, termWidth_, termHeight_, grid_);
    DiffWriter::Frame frame{&grid_, termWidth_, termHeight_};
    frame.clearFirst = redraw_;
#ifdef YARD_SLOWED_REPAINT
    frame.clearFirst = true;  // a copy that repaints every picture, for the benchmarks' own check
#endif
    redraw_ = false;
    // See parkCursor.
    frame.cursorRow = termHeight_;
    frame.cursorCol = 1;
    writer_.render(frame, bytes_);
  } else {
    ComposeStartup(latest_, grid_);
    DiffWriter::Frame frame{&grid_, termWidth_, termHeight_};
    frame.scrollRows = static_cast<int>(std::min<uint64_t>(latest_.scrolls - scrollsShown_, INT_MAX));
    frame.scrollBottom = latest_.height - 1;
    scrollsShown_ = latest_.scrolls;
    placeStartupCursor(frame);
    belowUsersLines(frame, bytes_);
    writer_.render(frame, bytes_);
  }
  if (bytes_.empty()) return;
  WriteAll(bytes_);
  lastPicture_ = Now();
}

// On the 40 x 25 screen each picture leaves the cursor on the last row. A
// terminal whose window shrinks while the alternate screen is shown (xterm)
// keeps the rows of the shell's screen around the alternate screen's cursor
// and drops the rest; with the cursor at the foot, the shell's rows above go
// into its history as they do for the shell itself, and are there again
// when the program ends, instead of the bottom rows being lost.
void TerminalFrontend::parkCursor(std::string& out) const {
  if (out.empty()) return;
  constexpr std::string_view kSyncEnd = "\x1b[?2026l";
  const std::string park = "\x1b[" + std::to_string(termHeight_) + ";1H";
  const bool synced =
      out.size() >= kSyncEnd.size() && out.compare(out.size() - kSyncEnd.size(), kSyncEnd.size(), kSyncEnd) == 0;
  out.insert(synced ? out.size() - kSyncEnd.size() : out.size(), park);
}

// The terminal's cursor is where the shell goes on when the program ends,
// and where it comes back to after the 40 x 25 screen. The image does not
// say where the console's print position is; output here is whole lines,
// so it is the start of the row after the last one printed on (or where the
// cursor was found, when nothing was printed yet).
void TerminalFrontend::placeStartupCursor(DiffWriter::Frame& frame) const {
  const ScreenImage& img = latest_;
  if (img.cursor.visible) {
    frame.cursorRow = img.cursor.row;
    frame.cursorCol = img.cursor.col;
    return;
  }
  const int window = img.height - 1;
  for (int r = window; r >= 1; --r) {
    for (int c = 1; c <= img.width; ++c) {
      uint8_t g = img.at(r, c).glyph;
      if (!IsBlankGlyph(g)) {
        frame.cursorRow = std::min(r + 1, window);
        frame.cursorCol = 1;
        return;
      }
    }
  }
  long row = static_cast<long>(startup_.row) - static_cast<long>(std::min<uint64_t>(img.scrolls, INT_MAX));
  frame.cursorRow = static_cast<int>(std::max(row, 1L));
  frame.cursorCol = startup_.col;
}

// The user's lines scroll up, into the terminal's history, only as far as
// the start-up screen needs their rows: it is never drawn over them. A
// scrolling text window takes the whole screen, as it did before.
void TerminalFrontend::belowUsersLines(DiffWriter::Frame& frame, std::string& out) {
  usersRows_ = std::min(usersRows_, termHeight_);
  if (usersRows_ == 0) return;
  int lowest = frame.cursorRow;
  for (int r = grid_.height; r > lowest; --r) {
    bool used = false;
    for (int c = 1; c <= grid_.width && !used; ++c) used = !(grid_.at(r, c) == kKeep);
    if (used) lowest = r;
  }
  if (frame.scrollRows > 0) lowest = termHeight_;
  const int lift = std::clamp(lowest + usersRows_ - termHeight_, 0, usersRows_);
  if (lift > 0) {
    lifted_.reset(grid_.width, grid_.height, kKeep);
    DiffWriter::Frame up{&lifted_, termWidth_, termHeight_};
    up.scrollRows = lift;
    up.scrollBottom = termHeight_;
    writer_.render(up, out);
    usersRows_ -= lift;
    if (usersRows_ == 0) return;
  }
  lifted_.reset(grid_.width, grid_.height, kKeep);
  for (int r = 1; r + usersRows_ <= grid_.height; ++r)
    std::copy_n(&grid_.at(r, 1), grid_.width, &lifted_.at(r + usersRows_, 1));
  frame.grid = &lifted_;
  if (frame.cursorRow > 0) frame.cursorRow += usersRows_;
}

void TerminalFrontend::readInput() {
  const double now = Now();
  if (!typeahead_.empty()) {
    decoder_.feed(typeahead_, now);
    typeahead_.clear();
  }
  char buf[256];
  for (;;) {
    ssize_t n = ::read(kIn, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (answering_) {
      filterAnswers(buf, static_cast<std::size_t>(n), now);
    } else {
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(static_cast<uint8_t>(buf[i]), now);
    }
    if (n < static_cast<ssize_t>(sizeof buf)) break;
  }
  if (answering_) filterAnswers(buf, 0, now);
  decoder_.timeout(now);
}

// Typed keys beyond the buffer's room are lost, as on a PC, so a match never
// lags behind held keys. A paste is typed in whole as room opens, and keys
// typed meanwhile queue behind it (LineKeys).
int TerminalFrontend::deliver(KeySink& sink) {
  int delivered = 0;
  const PicturePlace place = PlacePicture(latest_.width, latest_.height, termWidth_, termHeight_);
  // Mouse events in their place among the typed keys.
  while (decoder_.hasKey() || decoder_.hasMouse()) {
    if (decoder_.mouseFirst() || !decoder_.hasKey()) {
      const MouseReport report = decoder_.takeMouse();
      MouseEvent event;
      if (MouseReporting() && graphics_ && PictureMouse(report, place, latest_.width, event)) {
        // Over pixels the cell is the one the picture shows there.
        if (pixelOut_ && !pixelOut_->cellAt(report.row, report.col, event.row, event.col)) event.row = event.col = 0;
        if (sink.pushMouse(event)) ++delivered;
      }
      continue;
    }
    const bool pasted = decoder_.nextIsPasted();
    const uint16_t key = decoder_.takeKey();
    if (pasted)
      waiting_.offerPasted(key);
    else if (waiting_.offer(sink, key))
      ++delivered;
  }
  return delivered + waiting_.drain(sink);
}

void TerminalFrontend::pollKeys(KeySink& sink) {
  catchUp();
  readInput();
  deliver(sink);
}

void TerminalFrontend::wait(KeySink& sink, double deadline) {
  for (;;) {
    catchUp();
    readInput();
    if (deliver(sink) > 0) return;
    const double now = Now();
    if (now >= deadline) return;
    double until = std::min(deadline, decoder_.deadline());
    if (answering_) until = std::min({until, query_.deadline(), answersUntil_});
    if (pending_) until = std::min(until, lastPicture_ + kFrameInterval);
    pollfd p[2] = {{kIn, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int r = PollUntil(p, 2, until, now);
    if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The terminal is gone: nobody is left to play.
      throw ProgramExit{};
    }
    if (r > 0 && (p[1].revents & POLLIN)) {
      char buf[64];
      while (::read(wakeRead_, buf, sizeof buf) > 0) {
      }
    }
  }
}

double TerminalFrontend::monotonic() { return Now(); }

TimeOfDay TerminalFrontend::timeOfDay() { return LocalTimeOfDay(); }

void TerminalFrontend::beep() { WriteAll("\a"); }

void TerminalFrontend::setMouse(bool on) { SetMouseReporting(on); }

void TerminalFrontend::keepMatch(std::string_view replayFile) { KeepMatchHere(replayFile); }

void TerminalFrontend::setLineInput(bool on) { waiting_.setLineInput(on); }

void TerminalFrontend::enterGraphics() {
  if (graphics_) return;
  if (pending_) flush();  // the last of the start-up screen stays on it
  if (pixels_.protocol != PixelProtocol::kNone && !pixelOut_) pixelOut_ = std::make_unique<PixelOutput>(pixels_);
  EnterGraphicsMode(pixelOut_ != nullptr);
  graphics_ = true;
  redraw_ = true;
  pending_ = false;
  latest_ = ScreenImage{};
}

void TerminalFrontend::leaveGraphics() {
  if (!graphics_) return;
  LeaveGraphicsMode(pixelOut_ != nullptr);
  graphics_ = false;
  pending_ = false;
}

}  // namespace yard
