// The least a window showing the game's pictures can cost: a bare SDL
// program with a window of the game's size that changes one cell of the
// 320 x 200 picture (8 x 8 pixels, scaled as the game scales it) every
// 25 ms and puts just that rectangle, waiting in SDL's own event wait in
// between. front_ends.sh runs it under the same X server beside each window
// match, and the window's CPU is budgeted as a ratio to it.
//
//   window_floor [SECONDS]   (runs until killed without one)
#include <SDL.h>

#include <algorithm>
#include <cstdlib>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  // The game's window on a desktop of this size: the largest 4:3 picture
  // that fits, at most 1600 x 1200.
  SDL_Rect desk{0, 0, 1600, 1200};
  SDL_GetDisplayUsableBounds(0, &desk);
  int w = std::min(desk.w, 1600), h = w * 3 / 4;
  if (h > std::min(desk.h, 1200)) {
    h = std::min(desk.h, 1200);
    w = h * 4 / 3;
  }
  SDL_Window* window = SDL_CreateWindow("window floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
  if (!window) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return 1;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
  const SDL_Rect cell{w / 2, h / 2, (w * 8 + 319) / 320, (h * 8 + 199) / 200};
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 start = SDL_GetPerformanceCounter();
  double next = 0;
  for (long frame = 0;; ++frame) {
    const Uint8 grey = frame % 2 ? 170 : 85;
    SDL_FillRect(surface, &cell, SDL_MapRGB(surface->format, grey, grey, grey));
    SDL_UpdateWindowSurfaceRects(window, &cell, 1);
    next += 0.025;
    for (;;) {
      const double now = static_cast<double>(SDL_GetPerformanceCounter() - start) / frequency;
      if (seconds > 0 && now >= seconds) return 0;
      if (now >= next) break;
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, std::max(1, static_cast<int>((next - now) * 1000 + 0.999))) &&
          event.type == SDL_QUIT)
        return 0;
    }
  }
}
