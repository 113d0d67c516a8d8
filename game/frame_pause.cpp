#include "game/frame_pause.h"

namespace yard::game {

namespace {

constexpr double kFramesPerSecond = 40;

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
  g.con.pauseUntil(deadline);
}

}  // namespace yard::game
