/*
 * Turns an SDL button or motion event into the console's MouseEvent, with cells counted from 1.
 * The event first picks the button and action; the pointer is then scaled from window to renderer
 * pixels and looked up in the rectangle PictureRect gives. A false return leaves out untouched,
 * while a pointer beside the picture still returns true, with row and column 0.
 */
#include "platform/window/window_place.h"

namespace yard {

namespace {

bool ButtonOf(uint8_t sdl, MouseEvent::Button& b) {
  switch (sdl) {
    case SDL_BUTTON_LEFT:
      b = MouseEvent::Button::kLeft;
      return true;
    case SDL_BUTTON_MIDDLE:
      b = MouseEvent::Button::kMiddle;
      return true;
    case SDL_BUTTON_RIGHT:
      b = MouseEvent::Button::kRight;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool WindowMouse(const SDL_Event& event, int winW, int winH, int outW, int outH, int cols, int rows, MouseEvent& out) {
  int x = 0, y = 0;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (!ButtonOf(event.button.button, out.button)) return false;
      out.action = event.type == SDL_MOUSEBUTTONDOWN ? MouseEvent::Action::kPress : MouseEvent::Action::kRelease;
      x = event.button.x;
      y = event.button.y;
      break;
    case SDL_MOUSEMOTION: {
      // With several buttons held the left one leads.
      const Uint32 held = event.motion.state;
      if (held & SDL_BUTTON_LMASK) {
        out.button = MouseEvent::Button::kLeft;
      } else if (held & SDL_BUTTON_RMASK) {
        out.button = MouseEvent::Button::kRight;
      } else if (held & SDL_BUTTON_MMASK) {
        out.button = MouseEvent::Button::kMiddle;
      } else {
        return false;
      }
      out.action = MouseEvent::Action::kDrag;
      x = event.motion.x;
      y = event.motion.y;
      break;
    }
    default:
      return false;
  }
  out.row = out.col = 0;
  // The divisions below need these sizes above 0; without them the event still counts, but has no
  // cell.
  if (winW <= 0 || winH <= 0 || outW <= 0 || outH <= 0 || cols <= 0 || rows <= 0) return true;
  // Window coordinates to renderer pixels, then into the picture's cells.
  const long long px = static_cast<long long>(x) * outW / winW;
  const long long py = static_cast<long long>(y) * outH / winH;
  const PixelRect pic = PictureRect(outW, outH);
  // An empty rectangle holds no pixel, so past this test pic.w and pic.h are above 0 and can be
  // divided by.
  if (px < pic.x || py < pic.y || px >= pic.x + pic.w || py >= pic.y + pic.h) return true;
  // With x 400 in a window 800 wide and drawn 1600 wide, px is 800; a picture from 0 to 1600 in 40
  // columns gives 800 * 40 / 1600 + 1 = 21.
  out.col = static_cast<int>((px - pic.x) * cols / pic.w) + 1;
  out.row = static_cast<int>((py - pic.y) * rows / pic.h) + 1;
  return true;
}

}  // namespace yard
