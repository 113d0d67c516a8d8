// The start-up question to the terminal: its answers read from the bytes it
// sends, whatever else comes with them, and nothing of them passed on as
// keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/term_query.h"

namespace yard {
namespace {

// What common terminals answer.
const std::string kKittyOk = "\x1b_Gi=31;OK\x1b\\";
// A reply carrying the same image id, 31, but a message other than OK. The expected result is
// kitty false, so the id alone is not enough to count as support.
const std::string kKittyNo = "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\";
// Height comes before width in this reply: 13 is the cell's height and 6 its width, hence the 6,
// 13 order of the expected cellWidth and cellHeight in the rows below.
const std::string kCell = "\x1b[6;13;6t";
// The 4 in this list is what makes the expected sixel true; kPlainXterm below has no 4 and gives
// false with attributes still true.
const std::string kXtermVt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string kPlainXterm = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
// Reads as item 1, status 0, value 256, and the value becomes colourRegisters. The reply below
// works alike: for mode 80 the 2 after the semicolon becomes sixelDisplayMode.
const std::string kRegisters = "\x1b[?1;0;256S";
const std::string kScrolling = "\x1b[?80;2$y";

// One conversation and its expected outcome. A 0 in the number fields means that no usable answer
// for that value arrived.
struct Case {
  const char* name;
  std::vector<std::string> reads;  // each a read of its own, 10 ms apart
  bool attributes, kitty, sixel;
  int cellWidth, cellHeight, registers, displayMode;
  // Answers must be missing from this even when they are refused, as with another image's id or a
  // garbled list; real key sequences must be in it byte for byte.
  std::string passed;  // what reaches the key decoder, in order
};

// Several rows sit on the border between an answer and a key. Ctrl+PgDn starts with the same bytes
// as a cell size, ESC [ 6 ;, and differs at the final ~, so it must be passed on whole. A cut-off
// attributes list is dropped at the end, while a lone Esc, just as incomplete, is released as a
// key.
const Case kCases[] = {
    {"kitty", {kKittyOk + kCell + "\x1b[?62;22c"}, true, true, false, 6, 13, 0, 0, ""},
    {"sixel", {kCell + kRegisters + kScrolling + kXtermVt340}, true, false, true, 6, 13, 256, 2, ""},
    {"both", {kKittyOk + kCell + "\x1b[?62;4;22c"}, true, true, true, 6, 13, 0, 0, ""},
    {"neither", {kPlainXterm}, true, false, false, 0, 0, 0, 0, ""},
    {"kitty says no", {kKittyNo + kPlainXterm}, true, false, false, 0, 0, 0, 0, ""},
    {"another image's answer", {"\x1b_Gi=7;OK\x1b\\" + kPlainXterm}, true, false, false, 0, 0, 0, 0, ""},
    {"garbled attributes", {"\x1b[?63;1;2:4c"}, false, false, false, 0, 0, 0, 0, ""},
    {"garbled graphics answer", {"\x1b_Gi=31;OK;OK\x1b\\" + kPlainXterm}, true, false, false, 0, 0, 0, 0, ""},
    {"absurd cell size", {"\x1b[6;99999;6t" + kPlainXterm}, true, false, false, 0, 0, 0, 0, ""},
    {"cut off, then nothing", {"\x1b[6;13;6t\x1b[?63;1;"}, false, false, false, 6, 13, 0, 0, ""},
    {"graphics answer never terminated",
     {"\x1b_Gi=31;O" + std::string(400, 'K'), kPlainXterm},
     true, false, false, 0, 0, 0, 0, ""},
    {"split over reads", {"\x1b", "_Gi=3", "1;OK\x1b", "\\\x1b[6;1", "3;6t\x1b[?63;4", "c"}, true, true, true, 6, 13, 0, 0, ""},
    {"typed keys around and between",
     {"ab\x1b[A" + kKittyOk + "c", "\x1b[1;5D" + kCell + "\x1bx" + kXtermVt340 + "\r"},
     true, true, true, 6, 13, 0, 0, "ab\x1b[Ac\x1b[1;5D\x1bx\r"},
    {"Ctrl+PgDn is no cell size", {"\x1b[6;5~" + kPlainXterm}, true, false, false, 0, 0, 0, 0, "\x1b[6;5~"},
    {"cursor report passes", {"\x1b[12;1R" + kPlainXterm}, true, false, false, 0, 0, 0, 0, "\x1b[12;1R"},
    {"Alt+_ and a key", {"\x1b_x", kPlainXterm}, true, false, false, 0, 0, 0, 0, "\x1b_x"},
    {"lone Esc typed", {"\x1b"}, false, false, false, 0, 0, 0, 0, "\x1b"},
};

TEST(TermQuery, AnswersAndTypedKeys) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TermQuery q;
    std::string passed;
    double now = 1.0;
    for (const std::string& read : c.reads) {
      // Runs before the bytes are fed, as a caller's clock would. With reads 10 ms apart it must
      // not give up on a held piece yet: in the split row the first read is a bare ESC, which has
      // to wait for the "_Gi=3" of the next one.
      q.timeout(now, passed);
      q.feed(read, now, passed);
      now += 0.01;
    }
    // The start-up wait ends; whatever is still held is decided.
    q.timeout(now + 1.0, passed);
    EXPECT_EQ(c.attributes, q.answers().attributes);
    EXPECT_EQ(c.kitty, q.answers().kitty);
    EXPECT_EQ(c.sixel, q.answers().sixel);
    EXPECT_EQ(c.cellWidth, q.answers().cellWidth);
    EXPECT_EQ(c.cellHeight, q.answers().cellHeight);
    EXPECT_EQ(c.registers, q.answers().colourRegisters);
    EXPECT_EQ(c.displayMode, q.answers().sixelDisplayMode);
    EXPECT_EQ(c.passed, passed);
    // After the final timeout nothing may remain held, whether it was dropped as part of an answer
    // or passed on as a key.
    EXPECT_EQ(0u, q.held());
  }
}

// The keys typed with the answers are the keys the decoder gives, in order,
// and none comes from an answer.
TEST(TermQuery, KeysComeThroughInOrder) {
  TermQuery q;
  KeyDecoder keys;
  std::string passed;
  // The trailing ESC could begin another answer, so it stays held and passed ends up as 1, 2, the
  // cursor-up sequence and 3.
  q.feed("1" + kKittyOk + "2\x1b[A" + kCell + "3" + kXtermVt340 + "\x1b", 1.0, passed);
  keys.feed(passed, 1.0);
  q.timeout(1.1, passed);
  // passed is appended to, not replaced, so just its last byte, the ESC released by the timeout,
  // is fed. Feeding the whole string again would repeat the earlier keys.
  keys.feed(passed.substr(passed.size() - 1), 1.1);
  // A second wait is needed because the decoder, too, must rule out an escape sequence before it
  // reports a plain Esc.
  keys.timeout(1.1 + KeyDecoder::kEscTimeout);
  std::vector<uint16_t> got;
  while (keys.hasKey()) got.push_back(keys.takeKey());
  // The value 0x100 | 72 is the cursor-up key from ESC [ A, and 27 is the Esc released last.
  EXPECT_EQ((std::vector<uint16_t>{'1', '2', 0x100 | 72, '3', 27}), got);
}

// Whatever the terminal sends, what is held stays small and the decoder
// goes on working.
TEST(TermQuery, HoldsLittleWhateverComes) {
  TermQuery q;
  std::string passed;
  // A fixed seed makes the noise the same on each run, so a failure can be repeated.
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    // About one byte in five is made an ESC, so that many sequences are begun and broken off;
    // evenly spread bytes would seldom start one.
    const uint8_t b = static_cast<uint8_t>((x >> 16) % 5 == 0 ? 0x1b : (x >> 8));
    q.feed(b, 1.0 + i * 1e-4, passed);
    // Checked after each byte, so a brief overshoot is caught as well as steady growth.
    ASSERT_LE(q.held(), 260u);
  }
  // The noise ends at about 21 s on this clock, so 100 is late enough to settle whatever is still
  // held. After that a proper answer followed by a key must be read as if the noise had never
  // come.
  q.timeout(100.0, passed);
  passed.clear();
  q.feed(kKittyOk + "z", 101.0, passed);
  EXPECT_TRUE(q.answers().kitty);
  EXPECT_EQ("z", passed);
}

// Terminals as they answer (recorded from each): a question they do not
// answer is absent, and `traces` are what they would show or take for a
// title (rxvt-unicode and zutty print a string they do not know, zutty
// the final byte of a mode query; tmux and GNU screen make a title of the
// graphics query, and screen hands other strings to the terminal it runs
// in).
struct Talker {
  const char* name;
  // Pairs of a question's exact bytes and the reply to it. The question is searched for in what
  // was asked, so it must match the query's output byte for byte.
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<std::string> traces;
  PixelProtocol protocol;
  bool opaque;
  int maxWidth;
  // Compared with the query's answers, not with the pixel choice. kUnknown is expected where no
  // reply settles the matter, which is different from kNo.
  Answer trueColour;
};

// The third group of bytes asks for the current colour settings. A reply that gives back 48:2 with
// 1:2:3 counts as true colour; mlterm's 48;5;16 shows a palette entry instead and gives kNo.
const std::string kDa1 = "\x1b[c", kDa2 = "\x1b[>c", kName = "\x1b[>0q", kSgr = "\x1bP$qm\x1b\\";
// The id 31 here is the one that the replies carry, which is how an answer is matched to this
// question.
const std::string kKittyAsk = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const std::string kRegistersAsk = "\x1b[?1;1;0S", kGeometryAsk = "\x1b[?2;1;0S", kModeAsk = "\x1b[?80$p";

// Some rows expect a choice that the plain replies would not suggest. Konsole reports both kitty
// graphics and sixel, yet kNone is expected; mosh-server never answers the colour question, yet
// kYes is expected. For xterm no cell size is listed, so its sixel choice rests on the 6 x 13
// fallback, and the 480 of its geometry reply becomes maxWidth.
const Talker kTalkers[] = {
    {"xterm -ti vt340",
     {{kDa2, "\x1b[>19;379;0c"},
      {kName, "\x1bP>|XTerm(379)\x1b\\"},
      {kSgr, "\x1bP1$r0;48:2::1:2:3m\x1b\\"},
      {kRegistersAsk, "\x1b[?1;0;1024S"},
      {kGeometryAsk, "\x1b[?2;0;480;312S"},
      {kModeAsk, "\x1b[?80;2$y"},
      {kDa1, "\x1b[?63;1;2;4;6;9;15;16;22;28c"}},
     {},
     PixelProtocol::kSixel,
     false,
     480,
     Answer::kYes},
    {"kitty",
     {{kDa2, "\x1b[>1;4000;26c"},
      {kName, "\x1bP>|kitty(0.26.5)\x1b\\"},
      {kSgr, "\x1bP1$r48:2:1:2:3m\x1b\\"},
      {kKittyAsk, "\x1b_Gi=31;OK\x1b\\"},
      {"\x1b[16t", "\x1b[6;20;9t"},
      {kDa1, "\x1b[?62;c"}},
     {},
     PixelProtocol::kKitty,
     false,
     0,
     Answer::kYes},
    {"mlterm",
     {{kDa2, "\x1b[>24;279;0c"},
      {kSgr, "\x1bP1$r0;48;5;16m\x1b\\"},
      {kRegistersAsk, "\x1b[?1;0;1024S"},
      {kGeometryAsk, "\x1b[?1;3;0S"},
      {"\x1b[16t", "\x1b[6;22;10t"},
      {kDa1, "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}},
     {},
     PixelProtocol::kSixel,
     true,
     0,
     Answer::kNo},
    {"Konsole",
     {{kDa2, "\x1b[>1;115;0c"},
      {kName, "\x1bP>|Konsole 22.12.3\x1b\\"},
      {kKittyAsk, "\x1b_Gi=31;OK\x1b\\"},
      {kRegistersAsk, "\x1b[?1;0;256S"},
      {kGeometryAsk, "\x1b[?2;0;16384;16384S"},
      {"\x1b[16t", "\x1b[6;18;8t"},
      {kDa1, "\x1b[?62;1;4c"}},
     {},
     PixelProtocol::kNone,
     false,
     0,
     Answer::kUnknown},
    {"mosh-server",
     {{kDa2, "\x1b[>1;10;0c"}, {kDa1, "\x1b[?62c"}},
     {},
     PixelProtocol::kNone,
     false,
     0,
     Answer::kYes},
    {"rxvt-unicode",
     {{kDa2, "\x1b[>85;95;0c"}, {kDa1, "\x1b[?1;2c"}},
     {"\x1b_"},
     PixelProtocol::kNone,
     false,
     0,
     Answer::kUnknown},
    {"zutty",
     {{kDa2, "\x1b[>64;0;0c"}, {kSgr, "\x1bP0$r\x1b\\"}, {kDa1, "\x1b[?64;1;9;15;21;22c"}},
     {"\x1b_", "$p"},
     PixelProtocol::kNone,
     false,
     0,
     Answer::kUnknown},
    {"tmux",
     {{kDa2, "\x1b[>84;0;0c"}, {kName, "\x1bP>|tmux 3.3a\x1b\\"}, {kDa1, "\x1b[?1;2c"}},
     {"\x1b_"},
     PixelProtocol::kNone,
     false,
     0,
     Answer::kUnknown},
    {"GNU screen",
     {{kDa2, "\x1b[>83;40900;0c"}, {kDa1, "\x1b[?1;2c"}},
     {"\x1b_", "\x1bP"},
     PixelProtocol::kNone,
     false,
     0,
     Answer::kUnknown},
};

// The whole conversation: each round asked, answered as the terminal
// answers, until nothing is left to ask.
TEST(TermQuery, AsksOnlyWhatTheTerminalTakesAndChoosesFromTheAnswers) {
  for (const Talker& t : kTalkers) {
    SCOPED_TRACE(t.name);
    TermQuery q;
    std::string asked, passed;
    double now = 1.0;
    // The limit of ten rounds turns a query that never finishes into a failed done() check instead
    // of an endless loop.
    for (int round = 0; round < 10 && !q.done(); ++round) {
      const std::string ask = q.next();
      asked += ask;
      // Answers in the order asked.
      std::string reply;
      // Finds the earliest known question at or after at, appends its reply and moves past it.
      // Questions with no entry are skipped silently, as a terminal that ignores them would do.
      for (std::size_t at = 0; at < ask.size();) {
        std::size_t best = std::string::npos, length = 0;
        const std::string* answer = nullptr;
        for (const auto& [question, a] : t.answers) {
          const std::size_t found = ask.find(question, at);
          // find gives npos for a question that is absent, and npos is never less than best, so
          // such a question cannot be picked.
          if (found < best) best = found, length = question.size(), answer = &a;
        }
        if (!answer) break;
        reply += *answer;
        at = best + length;
      }
      q.feed(reply, now, passed);
      now += 0.001;
    }
    EXPECT_TRUE(q.done()) << "asked " << testing::PrintToString(asked);
    for (const std::string& trace : t.traces)
      EXPECT_EQ(std::string::npos, asked.find(trace)) << "asked " << testing::PrintToString(asked);
    EXPECT_EQ("", passed);
    // The kernel gives a cell size where the terminal does not.
    const PixelChoice c = ChoosePixels(q.answers(), 6, 13);
    EXPECT_EQ(t.protocol, c.protocol);
    EXPECT_EQ(t.opaque, c.opaqueImages);
    EXPECT_EQ(t.maxWidth, c.maxWidth);
    EXPECT_EQ(t.trueColour, q.answers().trueColour);
  }
}

// Answers that come after the start-up wait: the colours are still asked
// and told, pixels no more.
TEST(TermQuery, AfterTheWaitOnlyColoursAreAsked) {
  TermQuery q;
  std::string passed;
  // The first round holds just the two attribute questions; the rest wait until these replies show
  // what the terminal is.
  EXPECT_EQ("\x1b[>c\x1b[c", q.next());
  // Called while the first replies are still outstanding, so they arrive after pixels have been
  // given up.
  q.stopAskingPixels();
  // The 4 offers sixel, which makes the missing register question below the effect of
  // stopAskingPixels and not of a terminal without sixel.
  q.feed("\x1b[>1;4000;26c\x1b[?62;4c", 1.0, passed);
  const std::string ask = q.next();
  EXPECT_NE(std::string::npos, ask.find(kSgr));
  EXPECT_EQ(std::string::npos, ask.find("\x1b[?1;1;0S"));
  // This round's replies again end with the attributes. After them nothing is left to ask, and the
  // colour reply has settled trueColour.
  q.feed("\x1bP>|kitty(0.26.5)\x1b\\\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?62;4c", 1.2, passed);
  EXPECT_EQ("", q.next());
  EXPECT_TRUE(q.done());
  EXPECT_EQ(Answer::kYes, q.answers().trueColour);
  EXPECT_EQ("", passed);
}

// fallbackW and fallbackH stand for the cell size from the kernel. cellW and cellH are compared
// just for rows that expect a protocol, so their zeros in kNone rows are not checked.
struct ChoiceCase {
  const char* name;
  TermAnswers answers;
  int fallbackW, fallbackH;
  PixelProtocol protocol;
  int cellW, cellH;
};

TEST(TermQuery, ChoosesFromTheAnswersAlone) {
  TermAnswers kitty;
  kitty.attributes = kitty.kittyAnswered = kitty.kitty = true;
  kitty.cellWidth = 10;
  kitty.cellHeight = 20;
  TermAnswers sixel;
  sixel.attributes = sixel.sixel = true;
  sixel.cellWidth = 6;
  sixel.cellHeight = 13;
  TermAnswers both = kitty;
  both.sixel = true;
  TermAnswers noCell = sixel;
  // With the size cleared, the same answers give kNone with a 0 x 0 fallback and sixel with 9 x
  // 18.
  noCell.cellWidth = noCell.cellHeight = 0;
  TermAnswers fewRegisters = sixel;
  fewRegisters.colourRegisters = 16;
  TermAnswers topLeftForGood = sixel;
  topLeftForGood.sixelDisplayMode = 3;
  TermAnswers tooFewRegisters = sixel;
  // Together with the 16 above this brackets the least usable number of registers: 16 is accepted,
  // 8 is refused.
  tooFewRegisters.colourRegisters = 8;
  TermAnswers largestImage = sixel;
  largestImage.maxGraphicWidth = 326;
  largestImage.maxGraphicHeight = 253;
  TermAnswers tinyLargestImage = largestImage;
  // The height stays at 253, copied from largestImage, so one pixel of width alone turns the
  // choice from sixel to none: 326 is enough for 6 x 13 cells, 325 is not.
  tinyLargestImage.maxGraphicWidth = 325;
  const ChoiceCase cases[] = {
      {"nothing answered", TermAnswers{}, 8, 16, PixelProtocol::kNone, 0, 0},
      {"kitty", kitty, 0, 0, PixelProtocol::kKitty, 10, 20},
      {"sixel", sixel, 0, 0, PixelProtocol::kSixel, 6, 13},
      {"both: kitty", both, 0, 0, PixelProtocol::kKitty, 10, 20},
      {"no cell size anywhere", noCell, 0, 0, PixelProtocol::kNone, 0, 0},
      {"cell size from the kernel", noCell, 9, 18, PixelProtocol::kSixel, 9, 18},
      {"16 registers", fewRegisters, 0, 0, PixelProtocol::kSixel, 6, 13},
      {"images always at the top left", topLeftForGood, 0, 0, PixelProtocol::kNone, 0, 0},
      {"8 registers", tooFewRegisters, 0, 0, PixelProtocol::kNone, 0, 0},
      {"largest image holds the picture at its own size", largestImage, 0, 0, PixelProtocol::kSixel, 6, 13},
      {"largest image too small for it", tinyLargestImage, 0, 0, PixelProtocol::kNone, 0, 0},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelChoice got = ChoosePixels(c.answers, c.fallbackW, c.fallbackH);
    EXPECT_EQ(c.protocol, got.protocol);
    if (c.protocol != PixelProtocol::kNone) {
      EXPECT_EQ(c.cellW, got.cellWidth);
      EXPECT_EQ(c.cellH, got.cellHeight);
    }
  }
}

}  // namespace
}  // namespace yard
