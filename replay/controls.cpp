/*
 * Maps key codes to replay actions and builds the texts for the two rows under the playfield. It
 * keeps no changing state: ActionOfKey checks the digits and then searches a constant table, and
 * StatusLine joins two FrameTime texts, a SpeedLabel and one word for the state.
 */
#include "replay/controls.h"

#include <cstdio>

#include "platform/frontend.h"
#include "platform/keys.h"

namespace yard::replay {

namespace {

struct KeyAction {
  uint16_t key;
  Action action;
};

constexpr uint8_t kPageUp = 73, kPageDown = 81, kHome = 71, kEnd = 79;

// Searched from the top for the first equal code. Letters match by exact case, so a key that is to
// work in both needs two entries, as r and R have.
constexpr KeyAction kKeys[] = {
    {' ', Action::kPause},
    {'p', Action::kPause},
    {'+', Action::kFaster},
    {'=', Action::kFaster},
    {'-', Action::kSlower},
    {'_', Action::kSlower},
    {'.', Action::kFrameOn},
    {',', Action::kFrameBack},
    {ExtendedKey(scan::kRight), Action::kSecondsOn},
    {ExtendedKey(scan::kLeft), Action::kSecondsBack},
    {ExtendedKey(kPageDown), Action::kLongOn},
    {ExtendedKey(kPageUp), Action::kLongBack},
    {ExtendedKey(kHome), Action::kRestart},
    {'r', Action::kRestart},
    {'R', Action::kRestart},
    {ExtendedKey(kEnd), Action::kToEnd},
    {27, Action::kQuit},
    {'q', Action::kQuit},
    {'Q', Action::kQuit},
    {kCtrlBreak, Action::kQuit},
    {3, Action::kQuit},
};

}  // namespace

Action ActionOfKey(uint16_t key) {
  if (key >= '0' && key <= '9') return Action::kToTenth;
  for (const KeyAction& k : kKeys)
    if (k.key == key) return k.action;
  return Action::kNone;
}

const char* SpeedLabel(int speed) {
  static const char* const kLabels[kSpeedCount] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x"};
  return speed >= 0 && speed < kSpeedCount ? kLabels[speed] : "?";
}

// Works in whole tenths and drops the rest: frame 5013 gives 1253 tenths, then 1253 / 600 = 2
// minutes, 125 % 60 = 5 seconds and 3 tenths, "2:05.3".
std::string FrameTime(uint64_t frame) {
  const uint64_t tenths = frame / 4;  // 40 frames a second
  char out[32];
  std::snprintf(out, sizeof out, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
  return out;
}

std::string StatusLine(uint64_t frame, uint64_t lastFrame, int speed, bool playing) {
  // The end wins over playing, so a replay of 0 frames reads "end" at once.
  const char* state = frame >= lastFrame ? "end" : playing ? "playing" : "paused";
  char out[64];
  std::snprintf(out, sizeof out, "%s / %s  %s  %s", FrameTime(frame).c_str(), FrameTime(lastFrame).c_str(),
                SpeedLabel(speed), state);
  return out;
}

std::string HelpLine() {
  // Arrows of code page 437: 27 left, 26 right.
  return "Spc pause +- speed \x1b\x1a 5s ,. frame R Esc";
}

}  // namespace yard::replay
