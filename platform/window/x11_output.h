// Pictures put straight on an X11 window from a shared-memory canvas, on a
// graphics context of our own with graphics exposures off. SDL's own window
// surface puts its rectangles on a context that has them on, so the server
// answers every rectangle with an event that the client library allocates
// when it reads it; here a picture costs no event and no allocation.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace yard {

class X11Output {
 public:
  X11Output() = default;
  X11Output(const X11Output&) = delete;
  X11Output& operator=(const X11Output&) = delete;
  ~X11Output() { close(); }

  // False, holding nothing, when the window is not on X11 or the display
  // lacks what this needs (shared memory, 8 bits a channel in 32-bit pixels).
  bool open(SDL_Window* window);
  void close();
  bool isOpen() const { return display_ != nullptr; }

  // A canvas of w x h pixels (0xAARRGGBB, rows `pitch` pixels apart); false
  // when it cannot be had, and the output is then closed.
  bool resize(int w, int h);
  uint32_t* pixels() const { return pixels_; }
  int pitch() const { return pitch_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The rectangles of the canvas onto the same places of the window.
  void put(const SDL_Rect* rects, int count);

 private:
  void freeCanvas();

  // The X types stay in the source file.
  void* display_ = nullptr;
  unsigned long window_ = 0;
  void* visual_ = nullptr;
  int depth_ = 0;
  void* gc_ = nullptr;
  void* image_ = nullptr;
  void* shm_ = nullptr;  // XShmSegmentInfo
  uint32_t* pixels_ = nullptr;
  int pitch_ = 0, width_ = 0, height_ = 0;
};

}  // namespace yard
