// Window mouse events to the cells under the pointer.
#include <gtest/gtest.h>

#include "tests/support/needs.h"

#ifdef YARD_HAVE_WINDOW

#include <optional>

#include "platform/frontend.h"
#include "platform/window/window_place.h"

namespace yard {
namespace {

using A = MouseEvent::Action;
using B = MouseEvent::Button;

// Takes a button number such as SDL_BUTTON_LEFT, and a position in window coordinates, not pixels.
// The event starts zeroed, so fields not set here are 0.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  // Derived from the type, so a press can never carry a released state.
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// Here held is a mask of the buttons that are down, such as SDL_BUTTON_LMASK, not a button number;
// 0 means plain movement, which gives no mouse event.
SDL_Event Motion(Uint32 held, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.state = held;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

TEST(WindowMouse, EventsGiveTheCellUnderThePointer) {
  struct Case {
    const char* name;
    SDL_Event event;
    // The window's size in the units of the event's position, then the drawn size in pixels. They
    // differ only in the HiDPI row, where the point 400, 300 becomes pixel 800, 600.
    int winW, winH, outW, outH;
    // Row comes before column, both counted from 1; 0, 0 means off the picture, which is still an
    // event. nullopt means that WindowMouse must return false.
    std::optional<MouseEvent> mouse;
  };
  // At 1280 by 960 a cell is 32 by 38.4 pixels, so x 581 is column 19 and y 351 is row 10. A 1600
  // by 900 window holds a 1200 by 900 picture with bars of 200: x 199 is off it, 200 is column 1,
  // 1399 is column 40 and 1400 is off again.
  const Case cases[] = {
      {"press at the top left", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0), 1280, 960, 1280, 960,
       MouseEvent{A::kPress, B::kLeft, 1, 1}},
      {"press on the editor's cursor", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 32 * 18 + 5, 351), 1280, 960, 1280,
       960, MouseEvent{A::kPress, B::kLeft, 10, 19}},
      {"drag with the left button", Motion(SDL_BUTTON_LMASK, 1279, 959), 1280, 960, 1280, 960,
       MouseEvent{A::kDrag, B::kLeft, 25, 40}},
      {"left leads when both are held", Motion(SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, 40, 40), 1280, 960, 1280, 960,
       MouseEvent{A::kDrag, B::kLeft, 2, 2}},
      {"release", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 700), 1280, 960, 1280, 960,
       MouseEvent{A::kRelease, B::kLeft, 19, 4}},
      {"right button", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 639, 479), 1280, 960, 1280, 960,
       MouseEvent{A::kPress, B::kRight, 13, 20}},
      {"middle button", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 0, 0), 1280, 960, 1280, 960,
       MouseEvent{A::kRelease, B::kMiddle, 1, 1}},
      {"a wide window: the bar at the left is off the picture", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 199, 450),
       1600, 900, 1600, 900, MouseEvent{A::kPress, B::kLeft, 0, 0}},
      {"a wide window: the picture's first cell", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 0), 1600, 900, 1600,
       900, MouseEvent{A::kPress, B::kLeft, 1, 1}},
      {"a wide window: the picture's last cell", Motion(SDL_BUTTON_LMASK, 1399, 899), 1600, 900, 1600, 900,
       MouseEvent{A::kDrag, B::kLeft, 25, 40}},
      {"a wide window: the bar at the right", Motion(SDL_BUTTON_LMASK, 1400, 899), 1600, 900, 1600, 900,
       MouseEvent{A::kDrag, B::kLeft, 0, 0}},
      {"a tall window: the bar above", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 199), 800, 1000, 800, 1000,
       MouseEvent{A::kPress, B::kLeft, 0, 0}},
      {"a tall window: below the bar", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 200), 800, 1000, 800, 1000,
       MouseEvent{A::kPress, B::kLeft, 1, 1}},
      {"HiDPI: window points to pixels", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 400, 300), 800, 600, 1600, 1200,
       MouseEvent{A::kPress, B::kLeft, 13, 21}},
      {"outside the window while dragging", Motion(SDL_BUTTON_LMASK, -5, 2000), 800, 600, 800, 600,
       MouseEvent{A::kDrag, B::kLeft, 0, 0}},
      {"motion with no button held", Motion(0, 10, 10), 800, 600, 800, 600, std::nullopt},
      {"other buttons", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 10, 10), 800, 600, 800, 600, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseEvent got;
    // The grid is passed as 40 columns, then 25 rows, the reverse of the row and column order in
    // MouseEvent.
    const bool is = WindowMouse(c.event, c.winW, c.winH, c.outW, c.outH, 40, 25, got);
    // ASSERT, since the comparison below reads *c.mouse, which must hold a value. A mismatch ends
    // the whole test, and the trace names the row.
    ASSERT_EQ(is, c.mouse.has_value());
    if (is) {
      EXPECT_EQ(got, *c.mouse);
    }
  }
  // An event that is not a mouse event at all must be turned down by its type.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  MouseEvent got;
  EXPECT_FALSE(WindowMouse(key, 800, 600, 800, 600, 40, 25, got));
}

}  // namespace
}  // namespace yard

#else

// Stands in for the mouse tests in a build without the window.
TEST(WindowMouse, BuiltWithoutWindow) { YARD_NEED(false, "the window front end is not built (no SDL2)"); }

#endif
