/*
 * Keeps a ReplayPlayer in step with a clock its caller passes in. Due times are computed from an
 * anchor, a frame and the time it was shown, so rounding errors do not add up from frame to frame
 * in catchUp. Whatever else moves the player or changes speed or pause must reanchor, as apply
 * does at its end.
 */
#include "replay/playback.h"

#include <limits>

namespace yard::replay {

Playback::Playback(ReplayPlayer& player, double now)
    : player_(player), anchorTime_(now), anchorFrame_(player.frame()) {}

double Playback::rate() const { return kFramesPerSecond * kSpeeds[speed_]; }

void Playback::reanchor(double now) {
  anchorTime_ = now;
  anchorFrame_ = player_.frame();
}

double Playback::nextFrameAt() const {
  if (!playing()) return std::numeric_limits<double>::infinity();
  // Anchored at frame 100 and 10.0 s, at 1x, frame 101 is due at 10 + 1 / 40 = 10.025 s.
  return anchorTime_ + static_cast<double>(player_.frame() + 1 - anchorFrame_) / rate();
}

void Playback::catchUp(double now) {
  if (!playing() || now < nextFrameAt()) return;
  const double due = static_cast<double>(anchorFrame_) + (now - anchorTime_) * rate();
  // Steps once before comparing: rounding could put due just under the next frame although its
  // time has come. A step that fails ends the loop too, as it moves the player's end to the
  // current frame.
  do {
    player_.step();
  } while (static_cast<double>(player_.frame()) + 1 <= due && !player_.atEnd());
}

void Playback::seekSeconds(double seconds, double now) {
  const double to = static_cast<double>(player_.frame()) + seconds * kFramesPerSecond;
  // A negative double must not be cast to an unsigned type; the upper end is cut by seek.
  player_.seek(to <= 0 ? 0 : static_cast<uint64_t>(to));
  reanchor(now);
}

void Playback::apply(Action action, uint16_t key, double now) {
  switch (action) {
    case Action::kNone:
    case Action::kQuit: return;
    case Action::kPause:
      if (player_.atEnd()) {
        player_.seek(0);
        playing_ = true;
      } else {
        playing_ = !playing_;
      }
      break;
    case Action::kFaster:
      if (speed_ + 1 < kSpeedCount) ++speed_;
      break;
    case Action::kSlower:
      if (speed_ > 0) --speed_;
      break;
    case Action::kFrameOn:
      playing_ = false;
      player_.step();
      break;
    case Action::kFrameBack:
      playing_ = false;
      if (player_.frame() > 0) player_.seek(player_.frame() - 1);
      break;
    case Action::kSecondsOn: seekSeconds(kShortJumpSeconds, now); break;
    case Action::kSecondsBack: seekSeconds(-kShortJumpSeconds, now); break;
    case Action::kLongOn: seekSeconds(kLongJumpSeconds, now); break;
    case Action::kLongBack: seekSeconds(-kLongJumpSeconds, now); break;
    case Action::kRestart:
      player_.seek(0);
      playing_ = true;
      break;
    case Action::kToEnd:
      player_.seek(player_.lastFrame());
      playing_ = false;
      break;
    case Action::kToTenth:
      // Multiplies first to keep precision: key 5 of 4807 frames gives 24035 / 10 = 2403.
      if (key >= '0' && key <= '9') player_.seek(player_.lastFrame() * (key - '0') / 10);
      break;
  }
  // Without this, time spent paused or at the old speed would count at the new rate and frames
  // would jump.
  reanchor(now);
}

}  // namespace yard::replay
