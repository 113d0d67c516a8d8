#include "game/frame_pause.h"

namespace yard::game {

namespace {

#ifdef YARD_SLOWED_BEAT
constexpr double kFramesPerSecond = 20;  // a copy on a longer beat, for the benchmarks' own check
#else
constexpr double kFramesPerSecond = 40;
#endif

}  // namespace

void FramePause(Game& g, double& deadline) {
  // The frame's length does not follow speedCount's value. speedCount is how
  // many passes this machine counts in a second, and counting to it was how
  // a frame came to last alike on every machine; a sleep lasts alike
  // everywhere already. So the pause sleeps speedCount ticks of a length
  // made from speedCount itself: a larger count gives more, shorter ticks and
  // the same frame.
  const double tick = 1.0 / (kFramesPerSecond * static_cast<double>(g.speedCount));
  const double frame = static_cast<double>(g.speedCount) * tick;
  deadline += frame;
  const double now = g.con.monotonic();
  if (now > deadline + frame) deadline = now;
#ifdef YARD_SLOWED_PAUSE
  // A copy that burns 2 ms of each pause, for the benchmarks' own check.
  for (const double until = now + 0.002; g.con.monotonic() < until;) {
  }
#endif
  g.con.pauseUntil(deadline);
}

}  // namespace yard::game
