// The replay program's keys and its two lines under the playfield, apart
// from the terminal or window they run in.
#pragma once

#include <cstdint>
#include <string>

namespace yard::replay {

enum class Action {
  kNone,
  kPause,  // pause or play on (at the end: from the start again)
  kFaster,
  kSlower,
  kFrameOn,    // one frame on, paused
  kFrameBack,  // one frame back, paused
  kSecondsOn,  // 5 seconds on
  kSecondsBack,
  kLongOn,  // 30 seconds on
  kLongBack,
  kRestart,
  kToEnd,
  kToTenth,  // the keys 0 to 9: that many tenths of the match (a timeline)
  kQuit,
};

inline constexpr double kShortJumpSeconds = 5;
inline constexpr double kLongJumpSeconds = 30;

// The action of a key code (platform/frontend.h).
Action ActionOfKey(uint16_t key);

// Playing speeds, slowest first, and the one a replay starts at.
inline constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 4, 8};
inline constexpr int kSpeedCount = 6;
inline constexpr int kNormalSpeed = 2;
const char* SpeedLabel(int speed);

// Frames as minutes, seconds and tenths: "2:05.3".
std::string FrameTime(uint64_t frame);

// The status row: where the replay stands, of how long, at what speed.
std::string StatusLine(uint64_t frame, uint64_t lastFrame, int speed, bool playing);
// The row of keys below it, in code page 437.
std::string HelpLine();

// The rows the two lines go on, below everything a match draws.
inline constexpr int kStatusRow = 24;
inline constexpr int kHelpRow = 25;

}  // namespace yard::replay
