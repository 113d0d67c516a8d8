#include "platform/terminal/diff_writer.h"

#include <algorithm>
#include <charconv>

namespace yard {

namespace {

// Never equal to a real cell: what a grid of the wrong size is compared as.
constexpr TermCell kUnknown{U'\xFFFFFFFF', 0, 0, false};

// A picture this small reaches the terminal in one read, so it cannot show
// half drawn: the synchronized-output markers would only double its size.
constexpr std::size_t kSmallPicture = 64;
constexpr char kBeginUpdate[] = "\x1b[?2026h";
constexpr char kEndUpdate[] = "\x1b[?2026l";

void Number(std::string& out, int n) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// A cursor move as short as it can be written: at most "ESC [ rrrrr ; ccccc H".
struct Move {
  char bytes[24];
  std::size_t size = 0;
  void add(char c) {
    if (size < sizeof bytes) bytes[size++] = c;
  }
  void number(int n) {
    const auto r = std::to_chars(bytes + size, bytes + sizeof bytes, n);
    size = static_cast<std::size_t>(r.ptr - bytes);
  }
};

Move Csi(int n, char final, bool omitOne) {
  Move m;
  m.add('\x1b');
  m.add('[');
  if (!(omitOne && n == 1)) m.number(n);
  m.add(final);
  return m;
}

}  // namespace

void DiffWriter::reset(TermGrid shown) {
  shown_ = std::move(shown);
  row_ = col_ = 0;
  attrsKnown_ = false;
}

void DiffWriter::colour(std::string& out, bool background, Rgb rgb) const {
  if (rgb == kDefaultColour) {
    out += background ? "49" : "39";
    return;
  }
  if (mode_ == ColourMode::kConsole16) {
    // The console's colours are numbered as ANSI numbers them; its bright
    // ones are the bold foreground and the blinking background.
    static constexpr char kAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    const uint8_t i = NearestOf16(rgb);
    if (i >= 8) out += background ? "5;" : "1;";
    out += background ? '4' : '3';
    out += kAnsi[i & 7];
    return;
  }
  out += background ? "48;" : "38;";
  if (mode_ == ColourMode::kTrueColour) {
    out += "2;";
    Number(out, static_cast<int>(rgb >> 16));
    out += ';';
    Number(out, static_cast<int>((rgb >> 8) & 0xFF));
    out += ';';
    Number(out, static_cast<int>(rgb & 0xFF));
  } else {
    out += "5;";
    Number(out, NearestXterm256(rgb));
  }
}

void DiffWriter::setAttributes(std::string& out, const TermCell& cell) {
  // A blank's foreground is never seen, so it keeps the pen's.
  const Rgb fg = cell.blank() && attrsKnown_ ? attrs_.fg : cell.fg;
  if (attrsKnown_ && attrs_.fg == fg && attrs_.bg == cell.bg && attrs_.underline == cell.underline) return;
  out += "\x1b[";
  std::size_t start = out.size();
  auto sep = [&] {
    if (out.size() > start) out += ';';
  };
  // On the console a bright colour is an attribute of its own: every
  // change starts from nothing.
  if (!attrsKnown_ || mode_ == ColourMode::kConsole16) {
    out += '0';
    if (fg != kDefaultColour && !cell.blank()) sep(), colour(out, false, fg);
    if (cell.bg != kDefaultColour) sep(), colour(out, true, cell.bg);
    if (cell.underline) sep(), out += '4';
    attrs_ = cell;
    if (cell.blank()) attrs_.fg = kDefaultColour;
  } else {
    if (fg != attrs_.fg) sep(), colour(out, false, fg);
    if (cell.bg != attrs_.bg) sep(), colour(out, true, cell.bg);
    if (cell.underline != attrs_.underline) sep(), out += cell.underline ? "4" : "24";
    attrs_ = cell;
    attrs_.fg = fg;
  }
  out += 'm';
  attrsKnown_ = true;
}

void DiffWriter::moveTo(std::string& out, int row, int col) {
  if (row_ == row && col_ == col) return;
  Move best;
  best.add('\x1b');
  best.add('[');
  if (row != 1 || col != 1) best.number(row);
  if (col != 1) best.add(';'), best.number(col);
  best.add('H');
  auto consider = [&](const Move& m) {
    if (m.size < best.size) best = m;
  };
  if (row_ == row) {
    if (col == 1) {
      Move cr;
      cr.add('\r');
      consider(cr);
    }
    consider(Csi(col, 'G', false));
    if (col > col_) consider(Csi(col - col_, 'C', true));
    if (col < col_) consider(Csi(col_ - col, 'D', true));
  } else if (row_ != 0 && col_ == col) {
    if (row > row_) consider(Csi(row - row_, 'B', true));
    if (row < row_) consider(Csi(row_ - row, 'A', true));
  }
  out.append(best.bytes, best.size);
  row_ = row;
  col_ = col;
}

void DiffWriter::clear(std::string& out) {
  out += "\x1b[0;";
  colour(out, false, kBlack);
  out += ';';
  colour(out, true, kBlack);
  out += "m\x1b[2J";
  // Nothing is known of the cursor after the erase; the pen is black on black.
  row_ = col_ = 0;
  attrs_ = TermCell{U' ', kBlack, kBlack, false};
  attrsKnown_ = true;
}

void DiffWriter::render(const Frame& frame, std::string& out) {
  const TermGrid& next = *frame.grid;
  const std::size_t begin = out.size();
  out += kBeginUpdate;
  const std::size_t body = out.size();
  int runs = 0;  // separate runs of changed cells

  if (frame.clearFirst) {
    clear(out);
    shown_.reset(next.width, next.height, TermCell{U' ', kBlack, kBlack, false});
    runs += 2;  // whatever follows, the erase must not show on its own
  } else if (shown_.width != next.width || shown_.height != next.height) {
    shown_.reset(next.width, next.height, kUnknown);
  }

  const int bottom = std::min({frame.scrollBottom, next.height, frame.termHeight});
  if (frame.scrollRows > 0 && bottom >= 1) {
    const int n = std::min(frame.scrollRows, bottom);
    // New lines take the current background, so it must be the default.
    setAttributes(out, TermCell{});
    out += "\x1b[1;";
    Number(out, bottom);
    out += "r\x1b[";
    Number(out, bottom);
    out += 'H';
    out.append(static_cast<std::size_t>(n), '\n');
    out += "\x1b[r";
    row_ = col_ = 0;
    runs += 2;
    auto rowBegin = [&](int r) { return shown_.cells.begin() + static_cast<long>(r - 1) * shown_.width; };
    std::copy(rowBegin(1 + n), rowBegin(bottom + 1), rowBegin(1));
    std::fill(rowBegin(bottom - n + 1), rowBegin(bottom + 1), TermCell{});
  }

  const int rows = std::min(next.height, frame.termHeight);
  const int cols = std::min(next.width, frame.termWidth);
  auto changed = [&](int r, int c) {
    const TermCell& want = next.at(r, c);
    return !(want == kKeep) && !want.looksLike(shown_.at(r, c));
  };
  for (int r = 1; r <= rows; ++r) {
    // The bottom-right cell of the terminal is never written: a character
    // there can scroll the whole screen.
    const int lastCol = (r == frame.termHeight && cols == frame.termWidth) ? cols - 1 : cols;
    for (int c = 1; c <= lastCol; ++c) {
      if (!changed(r, c)) continue;
      ++runs;
      moveTo(out, r, c);
      for (; c <= lastCol && changed(r, c); ++c) {
        const TermCell& cell = next.at(r, c);
        setAttributes(out, cell);
        AppendUtf8(out, cell.ch);
        shown_.at(r, c) = cell;
      }
      // The cursor stands after the run, or in the last column's pending
      // wrap, which no move can be counted from.
      col_ = c;
      if (c > frame.termWidth) row_ = col_ = 0;
    }
  }

  if (frame.cursorRow > 0 && frame.termWidth > 0) {
    moveTo(out, std::min(frame.cursorRow, frame.termHeight), std::min(frame.cursorCol, frame.termWidth));
  }
  if (out.size() == body) {
    out.resize(begin);
    return;
  }
  if (runs <= 1 || out.size() - body <= kSmallPicture) {
    out.erase(begin, body - begin);
    return;
  }
  out += kEndUpdate;
}

}  // namespace yard
