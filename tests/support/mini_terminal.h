// Just enough of a terminal to replay what the diff writer writes: cursor
// moves, SGR colours, the erase, UTF-8 text and scrolling within margins.
// The first thing it cannot take (a cut-off or unknown sequence, a write
// past the edge or into the bottom-right cell) is kept in `fault`.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal/picture.h"

namespace yard::testing {

// Holds the screen, cursor, pen and margins between calls of feed, so output can be replayed in
// pieces, but each escape sequence or UTF-8 character must lie whole within one piece. Once a
// fault is set, feed takes nothing more.
class MiniTerminal {
 public:
  MiniTerminal(int w, int h, TermCell fill) : grid(w, h, fill) {}
  TermGrid grid;
  int row = 1, col = 1;
  TermCell pen;
  // A bottom of 0 stands for the grid's last row.
  int top = 1, bottom = 0;
  std::string fault;

  void feed(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && fault.empty()) {
      const unsigned char b = s[i];
      if (b == 0x1b) {
        if (i + 1 >= s.size() || s[i + 1] != '[') return fail("an escape that starts no CSI sequence");
        // Parameters run up to the first byte from 0x40 to 0x7e, which names the command.
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        if (j >= s.size()) return fail("a CSI sequence cut off");
        csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
      } else if (b == '\r') {
        col = 1;
        ++i;
      } else if (b == '\n') {
        // Only a line feed on the bottom margin scrolls; elsewhere the cursor just goes down. The
        // column stays in both cases.
        const int last = bottom ? bottom : grid.height;
        if (row == last) {
          for (int r = top; r < last; ++r)
            for (int c = 1; c <= grid.width; ++c) grid.at(r, c) = grid.at(r + 1, c);
          // The row scrolled in takes the pen's current colours, so the colours set before the
          // line feed show in the result.
          for (int c = 1; c <= grid.width; ++c) grid.at(last, c) = TermCell{U' ', pen.fg, pen.bg, false};
        } else {
          ++row;
        }
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        return fail("a control byte " + std::to_string(b));
      } else {
        char32_t ch = b;
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (b >= 0x80 && b < 0xC0) return fail("a UTF-8 continuation byte out of place");
        // The last continuation byte must exist. A plain byte gets one extra in the limit and so
        // passes here.
        if (i + extra >= s.size() + (extra ? 0 : 1)) return fail("a UTF-8 character cut off");
        // Keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes. E2 96 88
        // gives 0x2, then 0x96, then 0x2588.
        if (extra) ch = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) ch = (ch << 6) | (s[i + k] & 0x3F);
        i += 1 + extra;
        if (row < 1 || row > grid.height || col < 1 || col > grid.width) return fail("text outside the screen");
        if (row == grid.height && col == grid.width) return fail("wrote the bottom-right cell");
        TermCell c = pen;
        c.ch = ch;
        grid.at(row, col) = c;
        // There is no pending wrap: after the last column the cursor stays, and another character
        // would overwrite that cell.
        if (col < grid.width) ++col;
      }
    }
  }

 private:
  void fail(const std::string& why) {
    if (fault.empty()) fault = why;
  }
  // An empty parameter becomes -1 so that it can be told from a written 0: "5;" gives 5 and -1,
  // and an empty string gives a single -1.
  static std::vector<int> Params(const std::string& p) {
    std::vector<int> v;
    int n = 0;
    bool any = false;
    for (char ch : p) {
      if (ch == ';') {
        v.push_back(any ? n : -1);
        n = 0;
        any = false;
      } else if (ch >= '0' && ch <= '9') {
        n = n * 10 + (ch - '0');
        any = true;
      }
    }
    v.push_back(any ? n : -1);
    return v;
  }
  void csi(const std::string& p, char final) {
    if (!p.empty() && p[0] == '?') {
      if (p != "?2026" || (final != 'h' && final != 'l')) fail("an unknown private sequence");
      return;
    }
    std::vector<int> v = Params(p);
    auto arg = [&](std::size_t k, int dflt) { return k < v.size() && v[k] >= 0 ? v[k] : dflt; };
    // Moves are not clamped; a cursor outside the grid becomes a fault only when text is written
    // there.
    switch (final) {
      case 'H':
        row = arg(0, 1), col = arg(1, 1);
        break;
      case 'G':
        col = arg(0, 1);
        break;
      case 'C':
        col += arg(0, 1);
        break;
      case 'D':
        col -= arg(0, 1);
        break;
      case 'A':
        row -= arg(0, 1);
        break;
      case 'B':
        row += arg(0, 1);
        break;
      case 'r':
        // Setting the margins also sends the cursor home, so the writer has to place it again.
        top = arg(0, 1), bottom = arg(1, 0), row = col = 1;
        break;
      case 'J':
        // Whatever its parameter, the erase fills the whole grid in the pen's colours and leaves
        // the cursor alone.
        for (TermCell& c : grid.cells) c = TermCell{U' ', pen.fg, pen.bg, false};
        break;
      case 'm':
        for (std::size_t k = 0; k < v.size(); ++k) {
          const int a = v[k] < 0 ? 0 : v[k];
          if (a == 0) pen = TermCell{};
          if (a == 4) pen.underline = true;
          if (a == 24) pen.underline = false;
          if (a == 39) pen.fg = kDefaultColour;
          if (a == 49) pen.bg = kDefaultColour;
          if (a == 38 || a == 48) {
            Rgb& target = a == 38 ? pen.fg : pen.bg;
            if (k + 4 >= v.size() || v[k + 1] != 2) return fail("a colour that is not 24-bit");
            target = (static_cast<Rgb>(v[k + 2]) << 16) | (v[k + 3] << 8) | v[k + 4];
            // Steps over the mode and the three components; otherwise a component of 0 would be
            // read as a reset of the pen.
            k += 4;
          }
        }
        break;
      default:
        fail(std::string("an unknown CSI final ") + final);
    }
  }
};

}  // namespace yard::testing
