// The display and keyboard tables compiled into the programs agree with the
// plain-text reference files they were made from (when those are at hand),
// and the glyphs' characters are written out as UTF-8 correctly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/tables.h"
#include "platform/text_cp437.h"
#include "tests/support/needs.h"

namespace yard {
namespace {

// Parses whitespace-separated reference records at run time and uses their fields as indexes or
// names to look up the compiled values. The fixture's set-up checks for the reference folder
// before each table test, and both table tests then read through the same record reader. The UTF-8
// test stands outside the fixture because its expected bytes are in the code.
const std::filesystem::path kReference = std::filesystem::path(YARD_SOURCE_DIR) / ".." / "shared" / "platform";

// The records of a reference file: its lines without comments, split at blanks.
std::vector<std::vector<std::string>> Records(const std::string& name) {
  // A file that cannot be opened gives an empty list, not an error, so callers must check for the
  // records they expect.
  std::vector<std::vector<std::string>> out;
  std::ifstream in(kReference / name);
  std::string line;
  while (std::getline(in, line)) {
    // A '#' marks a comment only in the first column; later in a line it is kept as a field.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> r;
    for (std::string w; words >> w;) r.push_back(w);
    if (!r.empty()) out.push_back(r);
  }
  return out;
}

class ReferenceTables : public ::testing::Test {
 protected:
  // One file stands for the whole folder here.
  void SetUp() override {
    YARD_NEED(std::filesystem::exists(kReference / "cp437-unicode.txt"),
              "the reference files are not in ../shared/platform beside the project");
  }
};

TEST_F(ReferenceTables, GlyphsAndPaletteMatch) {
  const auto glyphs = Records("cp437-unicode.txt");
  // Without the size check, an empty list would skip the loop and pass with nothing compared.
  ASSERT_EQ(glyphs.size(), 256u);
  for (const auto& r : glyphs) {
    const int code = std::stoi(r[0]);
    // Drops a two-character prefix and reads the rest as hexadecimal: "U+263A" becomes 0x263A, or
    // 9786.
    EXPECT_EQ(static_cast<unsigned long>(kCp437Unicode[code]), std::stoul(r[1].substr(2), nullptr, 16)) << code;
  }
  const auto palette = Records("vga-palette.txt");
  ASSERT_EQ(palette.size(), 256u);
  for (const auto& r : palette) {
    const int i = std::stoi(r[0]);
    EXPECT_EQ(kVgaPalette[i].r, std::stoi(r[1])) << i;
    EXPECT_EQ(kVgaPalette[i].g, std::stoi(r[2])) << i;
    EXPECT_EQ(kVgaPalette[i].b, std::stoi(r[3])) << i;
  }
}

TEST_F(ReferenceTables, ScanCodesMatch) {
  std::map<std::string, int> scan;
  // Other records are passed over; a name listed twice keeps its last code.
  for (const auto& r : Records("pc-scancodes.txt"))
    if (r.size() == 3 && r[1] == "0") scan[r[0]] = std::stoi(r[2]);
  const std::pair<const char*, int> named[] = {
      {"Up", scan::kUp},
      {"Down", scan::kDown},
      {"Left", scan::kLeft},
      {"Right", scan::kRight},
      {"Home", scan::kHome},
      {"End", scan::kEnd},
      {"PgUp", scan::kPgUp},
      {"PgDn", scan::kPgDn},
      {"Ins", scan::kIns},
      {"Del", scan::kDel},
      {"F1", scan::kF1},
      {"F10", scan::kF10},
      {"F11", scan::kF11},
      {"F12", scan::kF12},
      {"Shift+F1", scan::kShiftF1},
      {"Alt+F10", scan::kAltF10},
      {"Shift+F11", scan::kShiftF11},
      {"Alt+F12", scan::kAltF12},
      {"Ctrl+Left", scan::kCtrlLeft},
      {"Ctrl+Right", scan::kCtrlRight},
      {"Ctrl+End", scan::kCtrlEnd},
      {"Ctrl+PgDn", scan::kCtrlPgDn},
      {"Ctrl+Home", scan::kCtrlHome},
      {"Ctrl+PgUp", scan::kCtrlPgUp},
      {"Ctrl+Up", scan::kCtrlUp},
      {"Ctrl+Down", scan::kCtrlDown},
      {"Shift+Tab", scan::kShiftTab},
      {"Ctrl+2", scan::kCtrl2},
      {"Alt+1", scan::kAlt1},
      {"Alt+=", scan::kAltEquals},
  };
  for (const auto& [name, code] : named) {
    // Must come before scan[name], which would insert a missing name with code 0.
    ASSERT_TRUE(scan.count(name)) << name;
    EXPECT_EQ(scan[name], code) << name;
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("Alt+") + letter;
    // kAltLetter is indexed in alphabetical order: 'A' is 0, 'Z' is 25.
    EXPECT_EQ(scan[name], scan::kAltLetter[letter - 'A']) << name;
  }
}

// The one UTF-8 writer, against bytes written out by hand: each length's
// first and last character.
TEST(Utf8, EveryLength) {
  struct Case {
    char32_t ch;
    std::string bytes;
  };
  // The NUL case needs the count constructor, since a plain literal would end at its first zero
  // byte. Worked example: 0x263A splits into 0x2, 0x18 and 0x3A, giving E2 98 BA.
  const Case cases[] = {
      {U'\0', std::string(1, '\0')},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x263A, "\xE2\x98\xBA"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.ch));
    // Starting with text already there shows that the writer appends and does not overwrite.
    std::string out = "x";
    AppendUtf8(out, c.ch);
    EXPECT_EQ(out, "x" + c.bytes);
  }
}

}  // namespace
}  // namespace yard
