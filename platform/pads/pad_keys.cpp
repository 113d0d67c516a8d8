#include "platform/pads/pad_keys.h"

#include <algorithm>
#include <cmath>

namespace yard::pads {

namespace {

// Controls, as bits of Device::held: the four moves, the four shots (both in
// the key table's order up, down, right, left), erase, then the menu buttons.
constexpr int kMoveControl = 0;
constexpr int kFireControl = 4;
constexpr int kEraseControl = 8;
constexpr int kMenuControl = 9;
constexpr int kMenuCount = static_cast<int>(std::size(kMenuButtons));
// Each control takes one bit of a 32-bit mask; with six menu buttons, 14 are used.
static_assert(kMenuControl + kMenuCount <= 32);

// Up, down, right, left, unlike the Button numbering. The index picks the entry in kMove and must
// match what StickDirection returns.
constexpr Button kDpad[4] = {kDpadUp, kDpadDown, kDpadRight, kDpadLeft};
constexpr Button kFace[4] = {kFaceTop, kFaceBottom, kFaceRight, kFaceLeft};

const char* const kHint = "Start=Enter Back=y LB/RB/LT/RT=1/2/3/4";
// A pad of its own layout: what each of its numbered buttons does.
const char* const kNumberedHint = "1-4 fire D/R/L/U 5-8=1-4 9=y 10=Enter";

std::string PlayerName(int player) { return "Player " + std::to_string(player + 1); }

constexpr float kPi = 3.14159265f;

// Where the stick points, as the angle of each direction (up, down, right,
// left) in degrees, y growing downwards.
constexpr float kDirectionAngle[4] = {-90, 90, 0, 180};

float AngleFrom(float angle, int direction) {
  float d = std::fabs(angle - kDirectionAngle[direction]);
  return d > 180 ? 360 - d : d;
}

// The axis pushed furthest decides a new direction, so a diagonal gives one
// move as a key does; a held one stays until the stick has clearly left it.
int StickDirection(float x, float y, int was) {
  const float reach = std::sqrt(x * x + y * y);
  if (reach < (was >= 0 ? kReleaseZone : kDeadZone)) return -1;
  if (was >= 0 && AngleFrom(std::atan2(y, x) * 180 / kPi, was) <= 45 + kTurnMargin) return was;
  if (std::fabs(y) >= std::fabs(x)) return y < 0 ? 0 : 1;
  return x > 0 ? 2 : 3;
}

// The triggers held, with their own hysteresis, from how far they are
// pulled; `was` are the ones held before.
uint32_t Triggers(const PadState& s, uint32_t was) {
  uint32_t held = 0;
  const std::pair<Button, float> pulls[2] = {{kLeftTrigger, s.leftTrigger}, {kRightTrigger, s.rightTrigger}};
  for (auto [button, pull] : pulls)
    if (pull >= ((was & Bit(button)) ? kTriggerReleased : kTriggerPressed)) held |= Bit(button);
  return held;
}

uint32_t Controls(uint32_t buttons, int stickDir) {
  uint32_t held = 0;
  for (int d = 0; d < 4; ++d) {
    if ((buttons & Bit(kDpad[d])) || stickDir == d) held |= uint32_t{1} << (kMoveControl + d);
    if (buttons & Bit(kFace[d])) held |= uint32_t{1} << (kFireControl + d);
  }
  if (buttons & (Bit(kLeftStickPress) | Bit(kRightStickPress))) held |= uint32_t{1} << kEraseControl;
  for (int m = 0; m < kMenuCount; ++m)
    if (buttons & Bit(kMenuButtons[m].button)) held |= uint32_t{1} << (kMenuControl + m);
  return held;
}

}  // namespace

uint16_t PadKeys::KeyOf(int control, int player) {
  if (control < kFireControl) return match_keys::kMove[player][control - kMoveControl];
  if (control < kEraseControl) return match_keys::kFire[player][control - kFireControl];
  if (control == kEraseControl) return kEraseKey;
  return kMenuButtons[control - kMenuControl].key;
}

PadKeys::Device* PadKeys::find(int device) {
  // Free slots have id 0, so without the inUse test device 0 would match one.
  for (Device& d : devices_)
    if (d.inUse && d.id == device) return &d;
  return nullptr;
}

const PadKeys::Device* PadKeys::find(int device) const { return const_cast<PadKeys*>(this)->find(device); }

void PadKeys::say(std::string first, std::string second, double now) {
  note_.lines[0] = std::move(first);
  note_.lines[1] = std::move(second);
  note_.until = now + kNoteSeconds;
}

int PadKeys::connect(int device, double now, bool standardLayout) {
  if (Device* d = find(device)) return d->player;
  Device* slot = nullptr;
  for (Device& d : devices_)
    if (!d.inUse) {
      slot = &d;
      break;
    }
  if (!slot) return -1;
  bool taken[match_keys::kPlayers] = {};
  for (const Device& d : devices_)
    if (d.inUse && !d.fixed && d.player >= 0) taken[d.player] = true;
  *slot = Device{};
  slot->id = device;
  slot->inUse = true;
  slot->order = ++connections_;
  for (int p = 0; p < match_keys::kPlayers; ++p)
    if (!taken[p]) {
      slot->player = p;
      break;
    }
  if (slot->player >= 0 && !standardLayout)
    say(PlayerName(slot->player) + "'s pad, its own layout:", kNumberedHint, now);
  else if (slot->player >= 0)
    say(PlayerName(slot->player) + "'s pad, a stick pressed=erase", kHint, now);
  else
    say("Two pads play already", "this one waits until one goes", now);
  return slot->player;
}

void PadKeys::connectAs(int device, int player) {
  Device* d = find(device);
  if (!d) {
    for (Device& s : devices_)
      if (!s.inUse) {
        d = &s;
        break;
      }
    if (!d) return;
    *d = Device{};
    d->id = device;
    d->inUse = true;
  }
  // A device already connected as a pad becomes fixed here too, keeping its slot and held state.
  d->fixed = true;
  d->player = std::clamp(player, 0, match_keys::kPlayers - 1);
}

void PadKeys::disconnect(int device, double now) {
  Device* d = find(device);
  if (!d) return;
  // Read before the slot is wiped. Fixed controls give -1, so they leave without a note or a
  // handover.
  const int player = d->fixed ? -1 : d->player;
  *d = Device{};
  if (player < 0) return;
  // The pad that has waited longest takes the free player.
  Device* next = nullptr;
  for (Device& w : devices_)
    if (w.inUse && !w.fixed && w.player < 0 && (!next || w.order < next->order)) next = &w;
  if (next) {
    next->player = player;
    // What it holds now does not count as pressed for its new player.
    next->repeating = -1;
    say(PlayerName(player) + "'s pad is gone", "another pad plays for " + PlayerName(player), now);
  } else {
    say(PlayerName(player) + "'s pad is gone", "", now);
  }
}

void PadKeys::update(int device, const PadState& state, double now, std::vector<uint16_t>& keys) {
  Device* d = find(device);
  if (!d) return;
  d->stickDir = StickDirection(state.stickX, state.stickY, d->stickDir);
  d->triggers = Triggers(state, d->triggers);
  const uint32_t buttons = (state.buttons & ~(Bit(kLeftTrigger) | Bit(kRightTrigger))) | d->triggers;
  const uint32_t held = Controls(buttons, d->stickDir);
  const uint32_t pressed = held & ~d->held;
  d->held = held;
  if (d->repeating >= 0 && !(held & (uint32_t{1} << d->repeating))) d->repeating = -1;
  if (d->player < 0) return;
  for (int c = 0; c < kMenuControl + kMenuCount; ++c) {
    if (!(pressed & (uint32_t{1} << c))) continue;
    keys.push_back(KeyOf(c, d->player));
    // As on a keyboard, the key pressed last is the one that repeats.
    if (c < kMenuControl) {
      d->repeating = c;
      d->repeatAt = now + kRepeatDelay;
    }
  }
}

void PadKeys::repeat(double now, std::vector<uint16_t>& keys) {
  for (Device& d : devices_) {
    if (!d.inUse || d.player < 0 || d.repeating < 0 || now < d.repeatAt) continue;
    keys.push_back(KeyOf(d.repeating, d.player));
    // Counting from the due time rather than from now keeps the rate steady when polls come
    // slightly late.
    d.repeatAt += kRepeatInterval;
    // A front end that was kept from polling (a busy program, a hidden page)
    // gets one repeat, not the burst it missed.
    if (d.repeatAt <= now) d.repeatAt = now + kRepeatInterval;
  }
}

double PadKeys::nextRepeat() const {
  double next = kNever;
  for (const Device& d : devices_)
    if (d.inUse && d.player >= 0 && d.repeating >= 0) next = std::min(next, d.repeatAt);
  return next;
}

void PadKeys::stopRepeats() {
  for (Device& d : devices_) d.repeating = -1;
}

void PadKeys::unknownPad(double now) {
  say("A pad whose layout is not known:", "not used (SDL_GAMECONTROLLERCONFIG)", now);
}

int PadKeys::playerOf(int device) const {
  const Device* d = find(device);
  return d ? d->player : -1;
}

int PadKeys::padCount() const {
  int n = 0;
  for (const Device& d : devices_) n += d.inUse && !d.fixed;
  return n;
}

void ApplyNote(const ScreenImage& image, const PadNote& note, double now, ScreenImage& shown) {
  // Copied even when no note is due, so `shown` is complete either way.
  shown = image;
  if (now >= note.until) return;
  constexpr uint8_t kNoteColour = 15;
  for (int i = 0; i < 2; ++i) {
    const std::string& text = note.lines[i];
    if (text.empty()) continue;
    // Rows and columns count from 1: on 25 rows the lines go to 24 and 25. An empty line leaves
    // its row of the picture visible.
    const int row = shown.height - 1 + i;
    const int length = std::min(static_cast<int>(text.size()), shown.width);
    // A text of 14 characters on 40 columns starts at column 14 and ends at 27; longer texts are
    // cut to the width.
    const int first = (shown.width - length) / 2 + 1;
    for (int col = 1; col <= shown.width; ++col) shown.at(row, col) = Cell{' ', kNoteColour};
    for (int k = 0; k < length; ++k) shown.at(row, first + k) = Cell{static_cast<uint8_t>(text[k]), kNoteColour};
  }
}

}  // namespace yard::pads
