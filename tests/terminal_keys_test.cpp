/*
 * Feeds raw terminal bytes to KeyDecoder and compares the 16-bit key codes that come out with
 * tables of expected ones. A decoder is given bytes with a time in seconds, then emptied through
 * hasKey and takeKey; where bytes could be the start of something longer, it names a deadline and
 * decides when timeout is called. Whole sequences go through a single feed, while timed cases
 * replay reads against those deadlines. Pasted text adds a mark to its keys, read before the key
 * is taken. Each table row gets a new decoder, so no row depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/terminal/key_decoder.h"

namespace yard {
namespace {

// Shortens the tables below, where named scan codes and plain numbers such as X(59) for F1 stand
// side by side.
constexpr uint16_t X(uint8_t scan) { return ExtendedKey(scan); }

// Gives the bytes in one feed and makes no timeout call, so only keys the decoder can settle
// without waiting are returned. A case that ends in a lone Esc belongs in the timed tests instead.
std::vector<uint16_t> Decode(const std::string& bytes, double now = 0) {
  KeyDecoder d;
  d.feed(bytes, now);
  std::vector<uint16_t> keys;
  while (d.hasKey()) keys.push_back(d.takeKey());
  return keys;
}

// The bytes are a std::string because one row holds a NUL, which would end a C string at once.
// Some literals are cut in two after a hex escape: C++ takes every hex digit that follows into the
// escape, so "\xC3" and "a" must stay apart.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

// Several spellings of a key must give one code: Home arrives as ESC [H, ESC OH, ESC [1~ and ESC
// [7~. In the xterm form the number after the semicolon is the modifier, 2 for Shift, 3 for Alt
// and 5 for Ctrl, so 15;5~ is Ctrl+F5, code 98, where a plain 15~ is 63.
const Case kCases[] = {
    {"letters and digits", "aZ5", {'a', 'Z', '5'}},
    {"Enter, Tab", "\r\t", {13, 9}},
    {"Backspace as DEL and as BS", "\x7f\x08", {8, 8}},
    {"Ctrl+letters", "\x01\x03\x1a", {1, 3, 26}},
    {"Ctrl+2 sends NUL", std::string(1, '\0'), {X(scan::kCtrl2)}},
    {"UTF-8 glyphs back to code page 437", "\xC3\xA9\xE2\x96\x88\xE2\x95\x90\xC2\xA0", {130, 219, 205, 255}},
    // Refused where it is typed (the line editor beeps), not dropped unheard.
    {"UTF-8 without a code page 437 glyph",
     "\xE2\x82\xAC"
     "a",
     {kRefusedKey, 'a'}},
    {"a decomposed accent, for the line editor to join", "e\xCC\x81", {'e', 0x301}},
    {"broken UTF-8 is dropped",
     "\xC3"
     "a\xFF"
     "b",
     {'a', 'b'}},
    {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {X(scan::kUp), X(scan::kDown), X(scan::kLeft), X(scan::kRight)}},
    {"application-mode arrows", "\x1bOA\x1bOD", {X(scan::kUp), X(scan::kLeft)}},
    {"Home End in xterm, application, vt and rxvt forms",
     "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {X(scan::kHome), X(scan::kEnd), X(scan::kHome), X(scan::kEnd), X(scan::kHome), X(scan::kEnd), X(scan::kHome),
      X(scan::kEnd)}},
    {"Ins Del PgUp PgDn",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {X(scan::kIns), X(scan::kDel), X(scan::kPgUp), X(scan::kPgDn)}},
    {"F1-F4 xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
    {"F1-F5 rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {X(59), X(60), X(61), X(62), X(63)}},
    {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {X(59), X(60), X(61), X(62), X(63)}},
    {"F6-F12",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {X(64), X(65), X(66), X(67), X(68), X(133), X(134)}},
    {"Shift, Ctrl, Alt F-keys in xterm form",
     "\x1b[1;2P\x1b[15;5~\x1b[21;3~\x1b[24;2~\x1b[23;5~\x1b[1;3S",
     {X(84), X(98), X(113), X(136), X(137), X(107)}},
    {"Shift and Ctrl F-keys in rxvt form",
     "\x1b[25~\x1b[34~\x1b[23$\x1b[11^\x1b[24^",
     {X(86), X(93), X(135), X(94), X(138)}},
    {"Ctrl+arrows xterm",
     "\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C",
     {X(scan::kCtrlUp), X(scan::kCtrlDown), X(scan::kCtrlLeft), X(scan::kCtrlRight)}},
    {"Ctrl+arrows rxvt",
     "\x1bOa\x1bOb\x1bOd\x1bOc",
     {X(scan::kCtrlUp), X(scan::kCtrlDown), X(scan::kCtrlLeft), X(scan::kCtrlRight)}},
    {"Ctrl+Home/End/PgUp/PgDn",
     "\x1b[1;5H\x1b[1;5F\x1b[7^\x1b[8^\x1b[5;5~\x1b[6^",
     {X(scan::kCtrlHome), X(scan::kCtrlEnd), X(scan::kCtrlHome), X(scan::kCtrlEnd), X(scan::kCtrlPgUp),
      X(scan::kCtrlPgDn)}},
    {"Shift+arrows give the arrows", "\x1b[1;2A\x1b[d", {X(scan::kUp), X(scan::kLeft)}},
    {"Shift+Tab", "\x1b[Z", {X(scan::kShiftTab)}},
    {"Alt+letters either case, Alt+digits, Alt+- Alt+=",
     "\x1bq\x1bM\x1b"
     "1\x1b"
     "0\x1b-\x1b=",
     {X(16), X(50), X(120), X(129), X(130), X(131)}},
    {"Esc with a key is one key: Shift+Tab, or a key without an Alt code alone",
     "\x1b\t\x1b\r\x1b\xC3\xA9",
     {X(scan::kShiftTab), 13, 130}},
    {"a second Esc gives the first at once", "\x1b\x1b[A", {27, X(scan::kUp)}},
    {"replies and mouse reports are not keys",
     "\x1b[?1;2c\x1b[<0;3;4M\x1b[I\x1b[12;40R"
     "a",
     {'a'}},
    {"a cursor report on row 1 is not F3", "\x1b[1;40R", {}},
    {"unknown sequences are dropped",
     "\x1b[99~\x1b[5X"
     "b",
     {'b'}},
    {"answers to a terminal's questions are no keys",
     "\x1b_Gi=31;OK\x1b\\"
     "a\x1b[?80;2$y"
     "b\x1b[80;1$y"
     "c\x1bP>|xterm(379)\x1b\\"
     "d"
     "\x1bP1$r48:2::1:2:3m\x1b\\"
     "e\x1b]11;rgb:0000/0000/0000\x1b\\"
     "f\x1b]4;1;rgb:aa/00/00\a"
     "g"
     "\x1b[6;13;6t\x1b[4;325;480t\x1b[?1;0;256S\x1b[>41;379;0c\x1b[?63;1;4c\x1b[?12;2;0R"
     "h",
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
    {"Alt with capitals that could start a string is still Alt", "\x1bPx\x1b]\x1b_y", {X(25), 'x', ']', '_', 'y'}},
};

// A mismatch is reported with the row's name and the loop goes on, so one run shows all the rows
// that fail.
TEST(KeyDecoder, ByteSequencesGiveTheirKeys) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

// Follows one Esc fed at 1.0 through its wait: nothing at half the timeout, key 27 once the
// deadline itself is passed in. The deadline must lie from 0.3 to 1.0 seconds after the feed, long
// enough for a split sequence and short enough for someone pressing Esc.
TEST(KeyDecoder, LoneEscWaitsForItsTimeoutOnly) {
  KeyDecoder d;
  d.feed("a\x1b", 1.0);
  ASSERT_TRUE(d.hasKey());
  EXPECT_EQ(d.takeKey(), 'a');  // the key before the Esc is not held back
  EXPECT_FALSE(d.hasKey());
  // The deadline is a point in time on the same clock as feed, not a duration, hence the
  // subtraction.
  EXPECT_GE(d.deadline() - 1.0, 0.3) << "a sequence split by 300 ms would be read as Esc";
  EXPECT_LE(d.deadline() - 1.0, 1.0) << "a lone Esc waits a second or more";
  d.timeout(1.0 + KeyDecoder::kEscTimeout / 2);
  EXPECT_FALSE(d.hasKey());
  d.timeout(d.deadline());
  ASSERT_TRUE(d.hasKey());
  EXPECT_EQ(d.takeKey(), 27);
  // An infinite deadline means nothing is waiting; the loops in DecodeTimed end on it.
  EXPECT_TRUE(std::isinf(d.deadline()));
}

// Bytes as they come in, each read with its time; the front end asks the
// decoder to decide whenever a deadline passes before the next read.
struct Timed {
  std::string bytes;
  // In seconds. Reads must be listed in time order, as they are replayed from first to last.
  double at;
};

struct Decoded {
  std::vector<std::pair<uint16_t, bool>> keys;  // with a mark for the pasted ones
  // Reports are only counted here, to show that one was recognised and not just swallowed.
  int mice = 0;
};

// Replays the reads on a simulated clock, so cases about waiting need no real delay and give the
// same result on any machine.
Decoded DecodeTimed(const std::vector<Timed>& reads) {
  KeyDecoder d;
  Decoded out;
  const auto drain = [&] {
    while (d.hasKey()) {
      // Has to be asked before takeKey, because it speaks of the key at the front of the queue.
      const bool pasted = d.nextIsPasted();
      out.keys.emplace_back(d.takeKey(), pasted);
    }
    while (d.hasMouse()) {
      d.takeMouse();
      ++out.mice;
    }
  };
  // Deadlines that fall at or before a read are settled first, each at its own time. For Esc at 0
  // and x at 0.6 this gives 27 before x is fed; without it the two could be joined.
  for (const Timed& r : reads) {
    while (d.deadline() <= r.at) d.timeout(d.deadline());
    d.feed(r.bytes, r.at);
    d.timeout(r.at);
    drain();
  }
  while (!std::isinf(d.deadline())) d.timeout(d.deadline());
  // Picks up what only the last timeouts released, such as an Esc that ends the input.
  drain();
  return out;
}

// Marks every expected key as not pasted, so the split cases also fail if a key is wrongly taken
// for paste text.
std::vector<std::pair<uint16_t, bool>> Typed(std::vector<uint16_t> keys) {
  std::vector<std::pair<uint16_t, bool>> out;
  for (uint16_t k : keys) out.emplace_back(k, false);
  return out;
}

// The time allowed depends on what follows the Esc. A letter 5 ms later makes Alt, 100 ms later it
// is a key of its own, yet [A after 300 ms still completes an arrow. F5 sent a byte at a time
// takes 1.2 seconds in all, so the wait has to start afresh as bytes arrive.
TEST(KeyDecoder, SequencesSplitByTheNetwork) {
  struct SplitCase {
    const char* name;
    std::vector<Timed> reads;
    std::vector<uint16_t> keys;
    int mice = 0;
  };
  // Leftovers differ by how they came: ESC O in one read ends as Alt+O, but with 200 ms between
  // them as Esc and then O. ESC [ in one read ends as the [ key alone, and a longer unfinished
  // sequence gives nothing.
  const SplitCase cases[] = {
      {"an arrow, 300 ms after its Esc", {{"\x1b", 0}, {"[A", 0.3}}, {X(scan::kUp)}},
      {"an arrow, 450 ms after its [", {{"\x1b[", 0}, {"C", 0.45}}, {X(scan::kRight)}},
      {"F5 a byte every 300 ms", {{"\x1b", 0}, {"[", 0.3}, {"1", 0.6}, {"5", 0.9}, {"~", 1.2}}, {X(63)}},
      {"a mouse report in three reads, then a key", {{"\x1b[<0;1", 0}, {"2;5", 0.3}, {"Ma", 0.6}}, {'a'}, 1},
      {"Esc and Tab in one read: Shift+Tab", {{"\x1b\t", 0}}, {X(scan::kShiftTab)}},
      {"Esc and a letter 100 ms apart: Esc, then the letter", {{"\x1b", 0}, {"d", 0.1}}, {27, 'd'}},
      {"Esc and a letter 5 ms apart: Alt and the letter", {{"\x1b", 0}, {"d", 0.005}}, {X(32)}},
      {"Esc and a digit, and Esc and Tab, 50 ms apart: two keys each",
       {{"\x1b", 0}, {"1", 0.05}, {"\x1b", 0.2}, {"\t", 0.25}},
       {27, '1', 27, 9}},
      {"Esc, and a key after the wait", {{"\x1b", 0}, {"x", 0.6}}, {27, 'x'}},
      {"Esc, then O 200 ms later and nothing more: Esc and O", {{"\x1b", 0}, {"O", 0.2}}, {27, 'O'}},
      {"Esc, then [ 200 ms later and nothing more: Esc and [", {{"\x1b", 0}, {"[", 0.2}}, {27, '['}},
      {"an application arrow split after its O", {{"\x1bO", 0}, {"B", 0.3}}, {X(scan::kDown)}},
      {"an answer split by the network, then a key", {{"\x1b_Gi=3", 0}, {"1;O", 0.3}, {"K\x1b\\3", 0.6}}, {'3'}},
      {"a mode answer split after its $",
       {{"\x1b[?80;2$", 0},
        {"y"
         "4",
         0.3}},
       {'4'}},
      {"a sequence whose rest never comes is dropped, no Esc", {{"\x1b[1;", 0}, {"x", 0.6}}, {'x'}},
      {"Esc [ alone after the wait: the [ key", {{"\x1b[", 0}}, {'['}},
      {"Esc O alone after the wait: Alt+O", {{"\x1bO", 0}}, {X(24)}},
  };
  for (const SplitCase& c : cases) {
    const Decoded got = DecodeTimed(c.reads);
    EXPECT_EQ(got.keys, Typed(c.keys)) << c.name;
    EXPECT_EQ(got.mice, c.mice) << c.name;
  }
}

// The cursor report the front end asked for at start-up can come after it
// stopped waiting; on row 1 it looks like F3 with modifiers. The terminal
// answers in order, so once the device attributes (asked last) are in, no
// report is owed any more.
TEST(KeyDecoder, LateCursorReportIsNoKey) {
  struct OwedCase {
    const char* name;
    bool owed;
    std::string bytes;
    std::vector<uint16_t> keys;
  };
  // The same bytes change meaning with the flag. In the first row the first 1;5R uses up the owed
  // report, so the second is Ctrl+F3, code 96. In the last row the device attributes cancel the
  // debt before 1;2R is read.
  const OwedCase cases[] = {
      {"owed: the report, then Ctrl+F3 typed", true, "\x1b[1;5R\x1b[1;5R", {X(96)}},
      {"owed: a report on row 1 past any modifier", true, "\x1b[1;40Rz", {'z'}},
      {"not owed: Shift+F3", false, "\x1b[1;2R", {X(86)}},
      {"owed, but the attributes came first: Shift+F3", true, "\x1b[?62;4c\x1b[1;2R", {X(86)}},
  };
  for (const OwedCase& c : cases) {
    KeyDecoder d;
    // Set before feeding, since it decides how the very first report is read.
    d.awaitCursorReport(c.owed);
    d.feed(c.bytes, 0);
    std::vector<uint16_t> keys;
    while (d.hasKey()) keys.push_back(d.takeKey());
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

// Keys with a mark for those that came from a paste.
std::vector<std::pair<uint16_t, bool>> DecodeMarked(const std::string& bytes) {
  KeyDecoder d;
  d.feed(bytes, 0);
  std::vector<std::pair<uint16_t, bool>> keys;
  while (d.hasKey()) {
    const bool pasted = d.nextIsPasted();
    keys.emplace_back(d.takeKey(), pasted);
  }
  return keys;
}

std::vector<std::pair<uint16_t, bool>> Marked(const std::string& typedBefore, const std::string& pasted,
                                              const std::string& typedAfter) {
  std::vector<std::pair<uint16_t, bool>> keys;
  // The cast to uint8_t keeps a byte above 127 from turning negative where char is signed and
  // widening to 0xFFC3 instead of 0x00C3.
  for (char c : typedBefore) keys.emplace_back(static_cast<uint8_t>(c), false);
  for (char c : pasted) keys.emplace_back(static_cast<uint8_t>(c), true);
  for (char c : typedAfter) keys.emplace_back(static_cast<uint8_t>(c), false);
  return keys;
}

TEST(KeyDecoder, BracketedPaste) {
  struct PasteCase {
    const char* name;
    std::string bytes;
    std::vector<std::pair<uint16_t, bool>> keys;
  };
  // The marker decides, not the character: a carriage return inside the paste is dropped, the one
  // after ESC [201~ is a typed key. The refused glyph is U+263A, code 1 in code page 437, which
  // would otherwise be the same as Ctrl+A.
  const PasteCase cases[] = {
      {"text between the markers is pasted, keys around it typed", "a\x1b[200~map 2\x1b[201~b",
       Marked("a", "map 2", "b")},
      {"line ends, Tab, Esc and Backspace in a paste are dropped",
       "\x1b[200~ab\r\ncd\t\x7f\x08"
       "e\x1b[201~\r",
       Marked("", "abcde", "\r")},
      {"a typed arrow ends a paste", "\x1b[200~a\x1b[Ax\x1b[201~", {{'a', true}, {X(scan::kUp), false}, {'x', false}}},
      {"UTF-8 in a paste, a glyph of a control code refused",
       "\x1b[200~\xC3\xA9\xE2\x98\xBA\xE2\x96\x88\x1b[201~",
       {{130, true}, {kRefusedKey, true}, {219, true}}},
      {"an end marker without a start is no key", "\x1b[201~q", Marked("", "", "q")},
      {"a paste split into reads", std::string("\x1b[200~xy") + "z\x1b[2" + "01~", Marked("", "xyz", "")},
  };
  for (const PasteCase& c : cases) EXPECT_EQ(DecodeMarked(c.bytes), c.keys) << c.name;
}

// A paste ends at its end marker, a second after its start marker, at a typed
// Esc, or, for its text, at the longest line a prompt takes.
TEST(KeyDecoder, PasteEnds) {
  struct PasteEndCase {
    const char* name;
    std::vector<Timed> reads;
    std::vector<std::pair<uint16_t, bool>> keys;
  };
  const std::string x300(300, 'x');
  // The second runs from the start marker, not from the last key: c at 0.4 and d at 0.8 are
  // pasted, e at 1.2 is typed, though no gap exceeds 0.4. In the last row 45 of the 300 characters
  // are lost, but the end marker is still seen, so q counts as typed.
  const PasteEndCase cases[] = {
      {"without an end, a second after its start however keys keep coming",
       {{"\x1b[200~ab", 0}, {"c", 0.4}, {"d", 0.8}, {"e", 1.2}, {"f", 1.5}},
       Marked("", "abcd", "ef")},
      {"a typed Esc is the Esc key", {{"\x1b[200~ab", 0}, {"\x1b", 0.3}}, Marked("", "ab", "\x1b")},
      {"a typed Esc and a key", {{"\x1b[200~ab", 0}, {"\x1b", 0.3}, {"\r", 0.85}}, Marked("", "ab", "\x1b\r")},
      {"the end marker split by 300 ms", {{"\x1b[200~ab\x1b[20", 0}, {"1~c", 0.3}}, Marked("", "ab", "c")},
      {"255 characters of 300, the rest dropped up to the end",
       {{"\x1b[200~" + x300 + "\x1b[201~q", 0}},
       Marked("", x300.substr(0, 255), "q")},
  };
  for (const PasteEndCase& c : cases) EXPECT_EQ(DecodeTimed(c.reads).keys, c.keys) << c.name;
}

}  // namespace
}  // namespace yard
