// Window key events to console key codes: how the window names SDL's events
// (text input, scan codes, the keypad under Num Lock, AltGr); the rules the
// names lead to are the shared ones of named_keys_test.cpp.
#include <gtest/gtest.h>

#include "tests/support/needs.h"

#ifdef YARD_HAVE_WINDOW

#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/window/key_map.h"

namespace yard {
namespace {

// Shortens the expected keys in the table: X(72) is what the Up arrow has to give, a value
// distinct from the plain character code 72.
constexpr uint16_t X(uint8_t scan) { return ExtendedKey(scan); }

// One event of a key press: a key down, or the text input SDL sends after it.
struct Event {
  // Names the key by its place on the keyboard, whatever the layout. Alt+digits go by it:
  // SDL_SCANCODE_1 with the symbol '&' still gives X(120).
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  // The layout's symbol for the same key, which may disagree with the place. Alt+letter goes by
  // this one: SDL_SCANCODE_Q with 'a' gives X(30), not the X(16) of a key whose symbol is 'q'.
  SDL_Keycode sym = 0;
  uint16_t mod = 0;
  // UTF-8, borrowed and not owned; the table passes string literals. When it is set, the three
  // fields above are not read.
  const char* text = nullptr;  // set: a text-input event
};

Event Down(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0) { return Event{sc, sym, mod, nullptr}; }
Event Text(const char* utf8) { return Event{SDL_SCANCODE_UNKNOWN, 0, 0, utf8}; }

// One row of the table: the events go in from first to last, and keys is what they give all
// together, not one entry per event. An empty list therefore claims that nothing came out.
struct Case {
  const char* name;
  std::vector<Event> events;
  std::vector<uint16_t> keys;
  // Left out of nearly every row, so those rows also check that their keys do not toggle full
  // screen.
  bool fullscreen = false;
};

// A plain letter sends two events but must give one key, so the key down stays silent and the text
// delivers it. With Ctrl or left Alt it is the other way round: the key down gives the key and the
// text that follows is dropped. The order of Down and Text within a row is thus part of what is
// tested.
TEST(WindowKeys, Table) {
  // Left and right modifiers are separate bits. Either Ctrl has to work, so the cursor row uses
  // rctrl once. The two Alts differ: left Alt with Q gives X(16) and drops the text, while AltGr
  // with Q gives no key of its own and lets "@" through.
  const uint16_t shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, rctrl = KMOD_RCTRL, alt = KMOD_LALT, altGr = KMOD_RALT;
  const uint16_t num = KMOD_NUM;
  // Text is written as UTF-8 bytes and expected as code page 437: C3 A9 is e acute, which is 130
  // there. The bytes "e", CC 81 are a plain e and a combining acute, and must also come to 130,
  // not to two keys.
  const Case cases[] = {
      {"letter from text input, once", {Down(SDL_SCANCODE_A, 'a'), Text("a")}, {'a'}},
      {"shifted letter", {Down(SDL_SCANCODE_A, 'a', shift), Text("A")}, {'A'}},
      {"layout: the key at Q gives a on AZERTY", {Down(SDL_SCANCODE_Q, 'a'), Text("a")}, {'a'}},
      {"Latin-1 to code page 437", {Down(SDL_SCANCODE_2, 0xE9), Text("\xC3\xA9")}, {130}},
      {"pound sign", {Text("\xC2\xA3")}, {156}},
      {"no-break space is 255", {Text("\xC2\xA0")}, {255}},
      {"a character outside code page 437 is refused", {Text("\xE2\x82\xAC")}, {kRefusedKey}},
      {"a decomposed accent joined to its letter", {Text("e\xCC\x81")}, {130}},
      {"a composed text gives each character", {Text("ab\xC3\xBC")}, {'a', 'b', 129}},
      {"dead key then letter",
       {Down(SDL_SCANCODE_LEFTBRACKET, 0x40000000 | 0x53), Down(SDL_SCANCODE_E, 'e'), Text("\xC3\xAA")},
       {136}},
      {"AltGr combination keeps its text", {Down(SDL_SCANCODE_Q, 'q', altGr), Text("@")}, {'@'}},
      {"key repeat delivers each repeat",
       {Down(SDL_SCANCODE_X, 'x'), Text("x"), Down(SDL_SCANCODE_X, 'x'), Text("x")},
       {'x', 'x'}},
      {"Enter", {Down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {13}},
      {"keypad Enter", {Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {13}},
      {"Ctrl+Enter", {Down(SDL_SCANCODE_RETURN, SDLK_RETURN, ctrl)}, {10}},
      {"Alt+Enter toggles full screen only", {Down(SDL_SCANCODE_RETURN, SDLK_RETURN, alt)}, {}, true},
      {"Esc", {Down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {27}},
      {"Backspace, Ctrl+Backspace",
       {Down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), Down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, ctrl)},
       {8, 127}},
      {"Tab, Shift+Tab", {Down(SDL_SCANCODE_TAB, SDLK_TAB), Down(SDL_SCANCODE_TAB, SDLK_TAB, shift)}, {9, X(15)}},
      {"arrows",
       {Down(SDL_SCANCODE_UP, SDLK_UP), Down(SDL_SCANCODE_DOWN, SDLK_DOWN), Down(SDL_SCANCODE_LEFT, SDLK_LEFT),
        Down(SDL_SCANCODE_RIGHT, SDLK_RIGHT)},
       {X(72), X(80), X(75), X(77)}},
      {"Shift+arrow is the arrow", {Down(SDL_SCANCODE_UP, SDLK_UP, shift)}, {X(72)}},
      {"Home End PgUp PgDn Ins Del",
       {Down(SDL_SCANCODE_HOME, SDLK_HOME), Down(SDL_SCANCODE_END, SDLK_END), Down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP),
        Down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), Down(SDL_SCANCODE_INSERT, SDLK_INSERT),
        Down(SDL_SCANCODE_DELETE, SDLK_DELETE)},
       {X(71), X(79), X(73), X(81), X(82), X(83)}},
      {"Ctrl+cursor keys",
       {Down(SDL_SCANCODE_LEFT, SDLK_LEFT, ctrl), Down(SDL_SCANCODE_RIGHT, SDLK_RIGHT, rctrl),
        Down(SDL_SCANCODE_END, SDLK_END, ctrl), Down(SDL_SCANCODE_HOME, SDLK_HOME, ctrl),
        Down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, ctrl), Down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, ctrl),
        Down(SDL_SCANCODE_UP, SDLK_UP, ctrl), Down(SDL_SCANCODE_DOWN, SDLK_DOWN, ctrl)},
       {X(115), X(116), X(117), X(119), X(132), X(118), X(141), X(145)}},
      {"Ctrl+Ins, Alt+Up give nothing",
       {Down(SDL_SCANCODE_INSERT, SDLK_INSERT, ctrl), Down(SDL_SCANCODE_UP, SDLK_UP, alt)},
       {}},
      {"keypad without Num Lock is the cursor keys",
       {Down(SDL_SCANCODE_KP_8, SDLK_KP_8), Down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD),
        Down(SDL_SCANCODE_KP_5, SDLK_KP_5)},
       {X(72), X(83)}},
      {"keypad with Num Lock types digits", {Down(SDL_SCANCODE_KP_8, SDLK_KP_8, num), Text("8")}, {'8'}},
      {"Shift against Num Lock gives the cursor key", {Down(SDL_SCANCODE_KP_4, SDLK_KP_4, num | shift)}, {X(75)}},
      {"F1 F10 F11 F12",
       {Down(SDL_SCANCODE_F1, SDLK_F1), Down(SDL_SCANCODE_F10, SDLK_F10), Down(SDL_SCANCODE_F11, SDLK_F11),
        Down(SDL_SCANCODE_F12, SDLK_F12)},
       {X(59), X(68), X(133), X(134)}},
      {"Shift, Ctrl, Alt with F1",
       {Down(SDL_SCANCODE_F1, SDLK_F1, shift), Down(SDL_SCANCODE_F1, SDLK_F1, ctrl),
        Down(SDL_SCANCODE_F1, SDLK_F1, alt)},
       {X(84), X(94), X(104)}},
      {"Shift, Ctrl, Alt with F12",
       {Down(SDL_SCANCODE_F12, SDLK_F12, shift), Down(SDL_SCANCODE_F12, SDLK_F12, ctrl),
        Down(SDL_SCANCODE_F12, SDLK_F12, alt)},
       {X(136), X(138), X(140)}},
      {"Ctrl+letters are 1..26, text swallowed",
       {Down(SDL_SCANCODE_A, 'a', ctrl), Text("a"), Down(SDL_SCANCODE_Z, 'z', ctrl | shift)},
       {1, 26}},
      {"Ctrl+C and Ctrl+Break",
       {Down(SDL_SCANCODE_C, 'c', ctrl), Down(SDL_SCANCODE_PAUSE, SDLK_PAUSE, ctrl)},
       {3, kCtrlBreak}},
      {"Pause alone gives nothing", {Down(SDL_SCANCODE_PAUSE, SDLK_PAUSE)}, {}},
      {"Ctrl+2 and Ctrl+6", {Down(SDL_SCANCODE_2, '2', ctrl), Down(SDL_SCANCODE_6, '6', ctrl)}, {X(3), 30}},
      {"Alt+letters, text swallowed",
       {Down(SDL_SCANCODE_X, 'x', alt), Text("x"), Down(SDL_SCANCODE_Q, 'q', alt), Text("q")},
       {X(45), X(16)}},
      {"Alt+letter follows the layout", {Down(SDL_SCANCODE_Q, 'a', alt), Text("a")}, {X(30)}},
      {"Alt+digits by position",
       {Down(SDL_SCANCODE_1, '&', alt), Down(SDL_SCANCODE_0, '0', alt), Down(SDL_SCANCODE_MINUS, '-', alt),
        Down(SDL_SCANCODE_EQUALS, '=', alt)},
       {X(120), X(129), X(130), X(131)}},
      {"Ctrl+Alt+letter gives nothing", {Down(SDL_SCANCODE_A, 'a', ctrl | alt), Text("a")}, {}},
      {"modifier keys alone give nothing",
       {Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift), Down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, ctrl),
        Down(SDL_SCANCODE_LALT, SDLK_LALT, alt)},
       {}},
      {"text after a swallowed one comes through",
       {Down(SDL_SCANCODE_X, 'x', alt), Text("x"), Down(SDL_SCANCODE_B, 'b'), Text("b")},
       {X(45), 'b'}},
  };
  for (const Case& c : cases) {
    // A new translator for each row, because it remembers between calls: the same Text("x") gives
    // 'x' after a plain key down and nothing after Alt+X. Sharing one would let a row's last key
    // down affect the next row.
    KeyTranslator translator;
    // Handed to each call in turn and never cleared, so the calls have to append. The key repeat
    // row ends with two entries, one from each text.
    std::vector<uint16_t> keys;
    bool fullscreen = false;
    for (const Event& e : c.events) {
      if (e.text) {
        translator.textInput(e.text, keys);
      } else {
        // The |= keeps a true from an earlier event when a later one returns false, and unlike ||
        // it still calls keyDown once the flag is set, so no keys are lost.
        fullscreen |= translator.keyDown(e.scancode, e.sym, e.mod, keys);
      }
    }
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    EXPECT_EQ(c.keys, keys) << c.name;
    EXPECT_EQ(c.fullscreen, fullscreen) << c.name;
  }
}

// Calls the converter directly, without a translator. Broken bytes vanish without a trace, whereas
// the table's well-formed euro sign, which the code page lacks, is reported as kRefusedKey.
TEST(WindowKeys, MalformedTextIsSkipped) {
  // 80 is a continuation byte with no lead, and C3 a lead whose continuation never comes; the b
  // after it must survive and not be taken as its second byte. The literal is split because \xC3b
  // would be read as one hex escape.
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b'}), TextToCp437("a\x80\xC3"
                                                          "b"));
  // A three-byte sequence cut off after two bytes: decoding has to stop at the string's end and
  // not read past it.
  EXPECT_EQ((std::vector<uint8_t>{'z'}), TextToCp437("z\xE2\x82"));
  // Control characters and DEL are keys of their own, never text.
  EXPECT_EQ((std::vector<uint8_t>{}), TextToCp437("\t\r\x7F"));
}

}  // namespace
}  // namespace yard

#else

// Takes the place of the tests above when YARD_HAVE_WINDOW is not defined, so the suite still has
// an entry that gives the reason.
TEST(WindowKeys, BuiltWithoutWindow) { YARD_NEED(false, "the window front end is not built (no SDL2)"); }

#endif
