// The least a terminal program showing the game's pictures can make the
// terminal do: an ncurses program that fills an 80 x 24 screen once, then
// changes one cell every 25 ms and lets ncurses write just that, waiting for
// keys in between (and reading them, as the game reads its players' keys).
// front_ends.sh runs it under the same tmux server beside the bullets
// matches, sent the same keys, and tmux's CPU for the game is budgeted as a
// ratio to tmux's CPU for it.
//
//   terminal_floor [SECONDS]   (runs until killed without one)
#include <curses.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
  initscr();
  cbreak();
  noecho();
  curs_set(0);
  keypad(stdscr, TRUE);
  for (int y = 0; y < LINES; ++y)
    for (int x = 0; x < COLS; ++x) mvaddch(y, x, (x + y) % 7 ? ' ' : '.');
  refresh();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  for (long frame = 0;; ++frame) {
    mvaddch(LINES / 2, COLS / 2, frame % 2 ? '#' : '+');
    refresh();
    next += std::chrono::milliseconds(25);
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (seconds > 0 && now - start >= std::chrono::duration<double>(seconds)) {
        endwin();
        return 0;
      }
      if (now >= next) break;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      timeout(static_cast<int>(std::max<long long>(1, wait)));
      getch();
    }
  }
}
