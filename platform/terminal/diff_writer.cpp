#include "platform/terminal/diff_writer.h"

#include <algorithm>

namespace yard {

namespace {

// Never equal to a real cell: what a grid of the wrong size is compared as.
constexpr TermCell kUnknown{U'\xFFFFFFFF', 0, 0, false};

void Number(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

void DiffWriter::reset(TermGrid shown) {
  shown_ = std::move(shown);
  row_ = col_ = 0;
  attrsKnown_ = false;
}

std::string DiffWriter::clearToBlack() const {
  std::string out = "\x1b[0;";
  colour(out, false, kBlack);
  out += ';';
  colour(out, true, kBlack);
  out += "m\x1b[2J";
  return out;
}

void DiffWriter::colour(std::string& out, bool background, Rgb rgb) const {
  if (rgb == kDefaultColour) {
    out += background ? "49" : "39";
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
  if (attrsKnown_ && attrs_.fg == cell.fg && attrs_.bg == cell.bg && attrs_.underline == cell.underline) return;
  out += "\x1b[";
  std::size_t start = out.size();
  auto sep = [&] {
    if (out.size() > start) out += ';';
  };
  if (!attrsKnown_) {
    out += '0';
    if (cell.fg != kDefaultColour) sep(), colour(out, false, cell.fg);
    if (cell.bg != kDefaultColour) sep(), colour(out, true, cell.bg);
    if (cell.underline) sep(), out += '4';
  } else {
    if (cell.fg != attrs_.fg) sep(), colour(out, false, cell.fg);
    if (cell.bg != attrs_.bg) sep(), colour(out, true, cell.bg);
    if (cell.underline != attrs_.underline) sep(), out += cell.underline ? "4" : "24";
  }
  out += 'm';
  attrs_ = cell;
  attrsKnown_ = true;
}

void DiffWriter::moveTo(std::string& out, int row, int col) {
  if (row_ == row && col_ == col) return;
  std::string best = "\x1b[";
  if (row != 1 || col != 1) Number(best, row);
  if (col != 1) best += ';', Number(best, col);
  best += 'H';
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  auto relative = [](int n, char final) {
    std::string s = "\x1b[";
    if (n != 1) s += std::to_string(n);
    return s + final;
  };
  if (row_ == row) {
    if (col == 1) consider("\r");
    consider("\x1b[" + std::to_string(col) + "G");
    if (col > col_) consider(relative(col - col_, 'C'));
    if (col < col_) consider(relative(col_ - col, 'D'));
  } else if (row_ != 0 && col_ == col) {
    if (row > row_) consider(relative(row - row_, 'B'));
    if (row < row_) consider(relative(row_ - row, 'A'));
  }
  out += best;
  row_ = row;
  col_ = col;
}

std::string DiffWriter::render(const Frame& frame) {
  const TermGrid& next = *frame.grid;
  if (shown_.width != next.width || shown_.height != next.height) shown_ = TermGrid(next.width, next.height, kUnknown);
  std::string out;
  int runs = 0;  // separate runs of changed cells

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
  for (int r = 1; r <= rows; ++r) {
    // The bottom-right cell of the terminal is never written: a character
    // there can scroll the whole screen.
    const int lastCol = (r == frame.termHeight && cols == frame.termWidth) ? cols - 1 : cols;
    for (int c = 1; c <= lastCol; ++c) {
      const TermCell& want = next.at(r, c);
      if (want == shown_.at(r, c)) continue;
      ++runs;
      moveTo(out, r, c);
      for (; c <= lastCol && !(next.at(r, c) == shown_.at(r, c)); ++c) {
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
  if (out.empty()) return out;
  // A single run of cells cannot show half drawn; only pictures with several
  // changes are worth the synchronized-output markers.
  if (runs <= 1) return out;
  return "\x1b[?2026h" + out + "\x1b[?2026l";
}

}  // namespace yard
