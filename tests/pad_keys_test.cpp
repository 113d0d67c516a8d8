// Pads to keys: every control of both pads, the stick's dead zone, held
// controls repeating on a virtual clock, two pads at once, pads coming and
// going, and the note the picture shows meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/pads/pad_keys.h"

namespace yard::pads {
namespace {

// Feeds PadKeys made-up pad states at made-up times and compares the exact keys that come out. The
// table tests start each case with a fresh TwoPads, so no held control or player number carries
// over from one case to the next. In TwoPads, set() reports a pad's whole state at the current
// virtual time, and at() moves that time and collects the repeats due. The last two tests use
// PadKeys directly, because they check the order of plugging in and the note on the picture.
constexpr uint16_t X(uint8_t scan) { return ExtendedKey(scan); }
using Keys = std::vector<uint16_t>;

// A PadState is the whole pad, so reporting Press(b) also lets go of every other control that was
// held.
PadState Press(Button b) { return PadState{Bit(b), 0, 0}; }
// y grows downwards: Stick(0, -1) is pushed fully up.
PadState Stick(float x, float y) { return PadState{0, x, y}; }

// Two pads, plugged in one after the other: 1 plays for Player 1, 2 for
// Player 2.
struct TwoPads {
  PadKeys pads;
  double now = 0;
  TwoPads() {
    // The order of these two calls decides the players, not the device numbers.
    pads.connect(1, now);
    pads.connect(2, now);
  }
  // Leaves the clock where it is, so a press at a later time needs at(), or a change of now,
  // first.
  Keys set(int device, const PadState& s) {
    // update() adds to the list it is given; a fresh one makes the result the keys of this report
    // alone.
    Keys keys;
    pads.update(device, s, now, keys);
    return keys;
  }
  // t is a time on the virtual clock, not a step from now, and later set() calls happen at t as
  // well.
  Keys at(double t) {
    now = t;
    Keys keys;
    pads.repeat(now, keys);
    return keys;
  }
};

TEST(PadKeys, EveryControlGivesItsPlayersKey) {
  struct Case {
    const char* name;
    PadState state;
    // 0 means that the control gives no key at all.
    uint16_t player1, player2;
  };
  const Case cases[] = {
      {"D-pad up", Press(kDpadUp), X(scan::kUp), 't'},
      {"D-pad down", Press(kDpadDown), X(scan::kDown), 'g'},
      {"D-pad right", Press(kDpadRight), X(scan::kRight), 'h'},
      {"D-pad left", Press(kDpadLeft), X(scan::kLeft), 'f'},
      {"stick up", Stick(0, -1), X(scan::kUp), 't'},
      {"stick down", Stick(0.1f, 0.9f), X(scan::kDown), 'g'},
      {"stick right", Stick(1, 0), X(scan::kRight), 'h'},
      {"stick left", Stick(-0.8f, 0.3f), X(scan::kLeft), 'f'},
      {"top button fires up", Press(kFaceTop), 'p', 'w'},
      {"bottom button fires down", Press(kFaceBottom), ';', 's'},
      {"right button fires right", Press(kFaceRight), '\'', 'd'},
      {"left button fires left", Press(kFaceLeft), 'l', 'a'},
      {"Start is Enter", Press(kStart), 13, 13},
      {"Back is y", Press(kBack), 'y', 'y'},
      {"left shoulder is 1", Press(kLeftShoulder), '1', '1'},
      {"right shoulder is 2", Press(kRightShoulder), '2', '2'},
      {"left trigger is 3", PadState{0, 0, 0, 1, 0}, '3', '3'},
      {"right trigger is 4", PadState{0, 0, 0, 0, 1}, '4', '4'},
      {"a stick pressed in is Backspace", Press(kLeftStickPress), 8, 8},
      {"both sticks pressed in: one Backspace", PadState{Bit(kLeftStickPress) | Bit(kRightStickPress), 0, 0}, 8, 8},
      {"guide gives nothing", Press(kGuide), 0, 0},
  };
  for (const Case& c : cases) {
    TwoPads t;
    for (int pad = 1; pad <= 2; ++pad) {
      const uint16_t want = pad == 1 ? c.player1 : c.player2;
      // The braces make a list of one key with the value of want, not a list of that length.
      EXPECT_EQ(t.set(pad, c.state), want ? Keys{want} : Keys{}) << c.name << ", pad " << pad;
      EXPECT_EQ(t.set(pad, PadState{}), Keys{}) << c.name << ": letting go gives nothing";
    }
  }
}

TEST(PadKeys, NoButtonIsEsc) {
  TwoPads t;
  // Running to kButtonCount takes in a button added to the enum before that count without a change
  // here.
  for (int b = 0; b < kButtonCount; ++b)
    for (int pad = 1; pad <= 2; ++pad) {
      for (uint16_t k : t.set(pad, Press(static_cast<Button>(b)))) EXPECT_NE(k, 27) << "button " << b;
      // Let go, so that the next button is pressed from rest.
      t.set(pad, PadState{});
    }
}

// Each path pins a threshold from both sides. The distance from the middle decides a push: (-0.45,
// 0.45) is 0.636 out and gives nothing, (0.47, -0.48) is 0.672 out and counts. A held stick is
// still held at 0.6 and released at 0.5. To change direction it must pass the diagonal by a
// margin: (0.55, -0.75) is about 9 degrees past and stays right, (0.4, -0.85) is about 20 past and
// turns up.
TEST(PadKeys, StickDeadZone) {
  struct Case {
    const char* name;
    std::vector<PadState> path;  // stick positions one after another
    // The keys of the whole path in order; which reading gave which key is not told apart.
    Keys keys;
  };
  const Case cases[] = {
      {"within the dead zone", {Stick(0.6f, 0), Stick(0, -0.64f), Stick(-0.45f, 0.45f)}, {}},
      {"just past it", {Stick(0.66f, 0)}, {'h'}},
      {"a diagonal gives the axis pushed further", {Stick(0.47f, -0.48f)}, {'t'}},
      {"back towards the middle but short of release: still held, no second key",
       {Stick(0.8f, 0), Stick(0.6f, 0), Stick(0.9f, 0)},
       {'h'}},
      {"released and pushed again: a second key", {Stick(0.8f, 0), Stick(0.5f, 0), Stick(0.8f, 0)}, {'h', 'h'}},
      {"after release, the dead zone counts again", {Stick(0.8f, 0), Stick(0.5f, 0), Stick(0.6f, 0)}, {'h'}},
      {"past the diagonal but short of the margin: still the first way",
       {Stick(0.9f, -0.1f), Stick(0.6f, -0.7f), Stick(0.55f, -0.75f)},
       {'h'}},
      {"clearly the other way: the new direction", {Stick(0.9f, 0), Stick(0.4f, -0.85f)}, {'h', 't'}},
      {"swung to another side", {Stick(0.8f, 0), Stick(0, 0.8f)}, {'h', 'g'}},
      {"stick and D-pad the same way: one key", {Stick(0, -0.9f), PadState{Bit(kDpadUp), 0, -0.9f}}, {'t'}},
  };
  for (const Case& c : cases) {
    TwoPads t;
    Keys got;
    // Pad 2 plays here, so the directions come out as the letters t, g, h and f.
    for (const PadState& s : c.path)
      for (uint16_t k : t.set(2, s)) got.push_back(k);
    EXPECT_EQ(got, c.keys) << c.name;
  }
}

TEST(PadKeys, HeldControlsRepeat) {
  // Times are built from the real constants, with e to test just before and just after a key falls
  // due. The fixed offsets still need a delay longer than 0.2 and an interval longer than 0.04, or
  // the steps would fall due in another order.
  const double d = kRepeatDelay, r = kRepeatInterval, e = 1e-6;
  struct Step {
    // Counted from the start of the case, not from the step before; the steps must be in rising
    // order.
    double t;
    int pad = 0;  // 0: only the clock moves (repeat), else this pad's new state
    PadState state{};
    // What the step gives in all: first the repeats due by t, then the keys of the new state.
    Keys keys;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const uint16_t right = X(scan::kRight);
  // In the case of the jumping clock, d + 20r is reached at one go. Repeats at d, d + r and so on
  // would make 21 keys, but one is given, and the next is counted from the jump: nothing at d +
  // 20.5r, one more by d + 21.5r.
  const Case cases[] = {
      {"once at once, again after the delay, then at the rate",
       {{0, 1, Press(kDpadRight), {right}},
        {d - e, 0, {}, {}},
        {d, 0, {}, {right}},
        {d + r - e, 0, {}, {}},
        {d + r, 0, {}, {right}},
        {d + 2 * r, 0, {}, {right}},
        {d + 2 * r + e, 1, PadState{}, {}},
        {d + 10, 0, {}, {}}}},
      {"the control pressed last repeats, as on a keyboard",
       {{0, 1, Press(kDpadRight), {right}},
        {0.2, 1, PadState{Bit(kDpadRight) | Bit(kFaceLeft), 0, 0}, {'l'}},
        {d, 0, {}, {}},
        {0.2 + d, 0, {}, {'l'}},
        {0.2 + d + r / 2, 1, Press(kDpadRight), {}},
        {2, 0, {}, {}}}},
      {"menu buttons never repeat", {{0, 1, Press(kStart), {13}}, {d + 5 * r, 0, {}, {}}}},
      {"a clock that jumps gives one repeat, not a burst",
       {{0, 2, Press(kFaceTop), {'w'}},
        {d + 20 * r, 0, {}, {'w'}},
        {d + 20.5 * r, 0, {}, {}},
        {d + 21.5 * r, 0, {}, {'w'}}}},
      {"two pads interleaved in the order their keys fall due",
       {{0, 1, Press(kFaceLeft), {'l'}},
        {0.04, 2, Press(kDpadUp), {'t'}},
        {d, 0, {}, {'l'}},
        {d + 0.04, 0, {}, {'t'}},
        {d + r, 0, {}, {'l'}},
        {d + r + 0.04, 0, {}, {'t'}},
        {d + r + 0.05, 1, PadState{}, {}},
        {d + 2 * r + 0.04, 0, {}, {'t'}}}},
  };
  for (const Case& c : cases) {
    TwoPads t;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // The clock moves before the new state is reported, so a repeat that falls due at the very
      // moment of a release still counts.
      Keys got = t.at(s.t);
      if (s.pad) {
        const Keys pressed = t.set(s.pad, s.state);
        got.insert(got.end(), pressed.begin(), pressed.end());
      }
      EXPECT_EQ(got, s.keys) << c.name << ", step " << i << " at " << s.t;
    }
  }
}

// A stick read 60 times a second as a real one reads: held near a diagonal
// its angle flickers by a degree or two, and let go it rests anywhere up to
// half its reach. Held, it gives exactly the keys a held key gives; let go,
// nothing more.
TEST(PadKeys, NoisyStickIsAHeldKey) {
  struct Case {
    const char* name;
    float angle;      // degrees, y downwards; where the stick is held
    float restReach;  // how far out it rests once let go
  };
  const Case cases[] = {
      {"up and right, resting at 0.35", -45, 0.35f},
      {"down and left, resting at 0.5", 135, 0.5f},
      {"just off the diagonal, resting at 0.45", -44, 0.45f},
  };
  for (const Case& c : cases) {
    // A fixed seed gives the same flicker on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    const auto noise = [&seed] {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
      seed = seed * 1103515245u + 12345u;
      return static_cast<float>((seed >> 8) & 0xFFFF) / 0xFFFF * 2 - 1;  // -1 .. 1
    };
    // Since y points down, -45 degrees is up and right: a reach of 0.95 gives about (0.67, -0.67).
    const auto at = [](float degrees, float reach) {
      const float r = degrees * 3.14159265f / 180;
      return Stick(reach * std::cos(r), reach * std::sin(r));
    };
    // The same hold on a clean stick, from the noisy one's first reading.
    TwoPads noisy, clean;
    Keys got, want;
    // Two seconds at 60 readings a second. In the first the angle strays by up to 2 degrees and
    // the reach stays within 0.91 to 0.99; in the second the stick lies at 0.8 to 1.0 of
    // restReach, so 0.4 to 0.5 in the widest case.
    for (int frame = 0; frame < 120; ++frame) {
      const double t = frame / 60.0;
      for (uint16_t k : noisy.at(t)) got.push_back(k);
      for (uint16_t k : clean.at(t)) want.push_back(k);
      // Held for a second, then let go, resting at a wandering angle.
      const PadState s = frame < 60 ? at(c.angle + 2 * noise(), 0.95f + 0.04f * noise())
                                    : at(180 * noise(), c.restReach * (0.9f + 0.1f * noise()));
      for (uint16_t k : noisy.set(1, s)) got.push_back(k);
      // The clean stick hears only two reports, the push and the release. Its other keys are all
      // repeats, which the noisy stick must match in number and order.
      if (frame == 0 || frame == 60)
        for (uint16_t k : clean.set(1, frame == 0 ? s : PadState{})) want.push_back(k);
    }
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(noisy.pads.nextRepeat(), PadKeys::kNever) << c.name << ": something still repeats after release";
  }
}

// A trigger counts past half way and lets go below 0.4, so a brush of it,
// or one resting near half way, gives no keys.
TEST(PadKeys, TriggerThreshold) {
  struct Case {
    const char* name;
    std::vector<float> pulls;  // the left trigger, one reading after another
    Keys keys;
  };
  // In the wavering case 0.55 presses, and 0.45 and 0.41 stay above the release point, so 0.52 and
  // 0.6 belong to the same pull. In the last case 0.3 is below it, and the next 0.6 is a new
  // press.
  const Case cases[] = {
      {"a brush", {0.12f, 0.3f, 0.1f, 0}, {}},
      {"pulled past half way", {0.2f, 0.6f}, {'3'}},
      {"wavering around half way: one press", {0.55f, 0.45f, 0.52f, 0.41f, 0.6f}, {'3'}},
      {"let go and pulled again", {0.6f, 0.3f, 0.6f}, {'3', '3'}},
  };
  for (const Case& c : cases) {
    TwoPads t;
    Keys got;
    for (float pull : c.pulls)
      for (uint16_t k : t.set(1, PadState{0, 0, 0, pull, 0})) got.push_back(k);
    EXPECT_EQ(got, c.keys) << c.name;
  }
  TwoPads t;
  // The bit is set here but the pull is 0: triggers are judged by how far they are pulled.
  EXPECT_EQ(t.set(1, Press(kLeftTrigger)), Keys{}) << "a trigger's bit alone is no pull";
}

// Whatever is held when a typed line begins stops repeating there, and
// counts again once let go and pressed again; Backspace repeats to erase.
TEST(PadKeys, HeldControlsStopAtATypedLine) {
  TwoPads t;
  EXPECT_EQ(t.set(1, Press(kFaceLeft)), Keys{'l'});
  EXPECT_EQ(t.at(kRepeatDelay), Keys{'l'});
  t.pads.stopRepeats();
  // Ten intervals on, a repeat that was merely put off would have shown.
  EXPECT_EQ(t.at(kRepeatDelay + 10 * kRepeatInterval), Keys{});
  EXPECT_EQ(t.pads.nextRepeat(), PadKeys::kNever);
  EXPECT_EQ(t.set(1, Press(kFaceLeft)), Keys{}) << "still the same hold";
  EXPECT_EQ(t.set(1, PadState{}), Keys{});
  EXPECT_EQ(t.set(1, Press(kRightStickPress)), Keys{8});
  // t.now is read before at() changes it, so the delay counts from the Backspace press.
  EXPECT_EQ(t.at(t.now + kRepeatDelay), Keys{8});
  EXPECT_EQ(t.at(t.now + kRepeatInterval), Keys{8});
}

TEST(PadKeys, NextRepeatSaysWhenToWake) {
  TwoPads t;
  EXPECT_EQ(t.pads.nextRepeat(), PadKeys::kNever);
  t.set(1, Press(kDpadDown));
  EXPECT_DOUBLE_EQ(t.pads.nextRepeat(), kRepeatDelay);
  // The keys are not looked at, but collecting the repeat is what moves the next due time on by
  // one interval.
  t.at(kRepeatDelay);
  EXPECT_DOUBLE_EQ(t.pads.nextRepeat(), kRepeatDelay + kRepeatInterval);
  t.set(1, PadState{});
  EXPECT_EQ(t.pads.nextRepeat(), PadKeys::kNever);
}

TEST(PadKeys, UnpluggedWhileHeldLeavesNothingRepeating) {
  TwoPads t;
  EXPECT_EQ(t.set(1, Press(kDpadLeft)), Keys{X(scan::kLeft)});
  EXPECT_EQ(t.set(2, Press(kFaceRight)), Keys{'d'});
  // Set by hand, because at() would collect repeats as well.
  t.now = 0.3;
  t.pads.disconnect(1, t.now);
  EXPECT_EQ(t.at(kRepeatDelay), Keys{'d'}) << "only the pad still there repeats";
  t.set(2, PadState{});
  EXPECT_EQ(t.at(5), Keys{});
  EXPECT_EQ(t.pads.nextRepeat(), PadKeys::kNever);
  // Plugged back in: the same player, and only new presses count.
  EXPECT_EQ(t.pads.connect(1, 6), 0);
  // connect() was told 6 directly; the clock here has to follow before the next report.
  t.now = 6;
  EXPECT_EQ(t.set(1, PadState{}), Keys{});
  EXPECT_EQ(t.at(8), Keys{});
  EXPECT_EQ(t.set(1, Press(kDpadLeft)), Keys{X(scan::kLeft)});
}

TEST(PadKeys, PadsAreNumberedAsTheyCome) {
  PadKeys pads;
  // Never emptied, so each check below sees all the keys given so far.
  Keys keys;
  // Player 2 is index 1 here, and yet the second real pad below still gets that index.
  pads.connectAs(100, 1);  // on-screen controls take no pad's turn
  EXPECT_EQ(pads.connect(7, 0), 0);
  EXPECT_EQ(pads.connect(3, 0), 1);
  EXPECT_EQ(pads.connect(9, 0), -1) << "a third pad waits";
  pads.update(9, Press(kFaceTop), 0, keys);
  EXPECT_EQ(keys, Keys{}) << "and gives no keys";
  pads.disconnect(7, 1);
  EXPECT_EQ(pads.playerOf(9), 0) << "it takes over the free player";
  pads.update(9, Press(kFaceTop), 1, keys);
  EXPECT_EQ(keys, Keys{}) << "a button held since before counts only when pressed again";
  pads.update(9, PadState{}, 1.1, keys);
  pads.update(9, Press(kFaceTop), 1.2, keys);
  EXPECT_EQ(keys, Keys{'p'});
  pads.update(100, Press(kFaceTop), 1.3, keys);
  EXPECT_EQ(keys, (Keys{'p', 'w'})) << "the touch controls play for their own player";
  pads.disconnect(3, 2);
  EXPECT_EQ(pads.connect(3, 3), 1) << "plugged back in, a pad gets the player that is free";
  // Pads 9 and 3; the on-screen controls are not counted.
  EXPECT_EQ(pads.padCount(), 2);
}

TEST(PadKeys, NoteAtTheFootOfThePicture) {
  PadKeys pads;
  ScreenImage image;
  // Every cell starts as the same mark, so any cell the note writes over shows.
  image.cells.assign(40 * 25, Cell{'x', 4});
  ScreenImage shown;
  pads.connect(5, 10);
  ApplyNote(image, pads.note(), 10, shown);
  // Holds shown by reference, so it reads what the latest ApplyNote made. Rows and columns count
  // from 1.
  auto row = [&](int r) {
    std::string s;
    for (int c = 1; c <= 40; ++c) s += static_cast<char>(shown.at(r, c).glyph);
    return s;
  };
  EXPECT_EQ(row(24), " Player 1's pad, a stick pressed=erase  ");
  EXPECT_EQ(row(25), " Start=Enter Back=y LB/RB/LT/RT=1/2/3/4 ");
  EXPECT_EQ(shown.at(24, 2), (Cell{'P', 15}));
  EXPECT_EQ(shown.at(23, 1), (Cell{'x', 4})) << "the rows above stay";
  EXPECT_EQ(image.at(24, 13), (Cell{'x', 4})) << "the screen itself is not touched";
  // With false the legend names buttons by number instead of by label.
  pads.connect(6, 11, false);
  ApplyNote(image, pads.note(), 11, shown);
  EXPECT_EQ(row(24), "    Player 2's pad, its own layout:     ");
  EXPECT_EQ(row(25), " 1-4 fire D/R/L/U 5-8=1-4 9=y 10=Enter  ");
  pads.disconnect(6, 11.5);
  pads.disconnect(5, 12);
  ApplyNote(image, pads.note(), 12, shown);
  // The text has 22 characters, so 9 blanks on each side centre it in 40 columns.
  EXPECT_EQ(row(24), std::string(9, ' ') + "Player 1's pad is gone" + std::string(9, ' '));
  EXPECT_EQ(shown.at(25, 1), (Cell{'x', 4})) << "a note of one line leaves the last row";
  // The end is exclusive: at exactly kNoteSeconds the note is already gone.
  ApplyNote(image, pads.note(), 12 + kNoteSeconds, shown);
  EXPECT_EQ(shown, image) << "gone after a while";
}

}  // namespace
}  // namespace yard::pads
