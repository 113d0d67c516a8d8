// Where a replay stands in time: playing or paused, at what speed, which
// frame is due when, and what each of the replay's keys does to that. Time is
// passed in (monotonic seconds), so it is tested without a clock.
#pragma once

#include <cstdint>

#include "replay/controls.h"
#include "replay/replay_player.h"

namespace yard::replay {

class Playback {
 public:
  // Plays from the player's frame at 1x from `now`.
  Playback(ReplayPlayer& player, double now);

  int speed() const { return speed_; }
  // Playing, and not at the end.
  bool playing() const { return playing_ && !player_.atEnd(); }

  // When the next frame is due; infinity while paused or at the end.
  double nextFrameAt() const;
  // Steps every frame due by `now` (at least one when one is due), however
  // late the wake-up: the picture then shows the last of them.
  void catchUp(double now);

  // What a key of the replay does; `key` is its code (for the tenths).
  void apply(Action action, uint16_t key, double now);

 private:
  void reanchor(double now);
  void seekSeconds(double seconds, double now);
  double rate() const;

  ReplayPlayer& player_;
  int speed_ = kNormalSpeed;
  bool playing_ = true;
  // Frame anchorFrame_ was shown at anchorTime_; the frames after it follow
  // at the speed's rate.
  double anchorTime_;
  uint64_t anchorFrame_;
};

}  // namespace yard::replay
