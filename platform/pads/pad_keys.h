// Gamepads and on-screen controls as keyboards: what a pad holds becomes the
// keys of its player's row of the match's key table, put into the key buffer
// in the order they happen, held moves and shots repeating as a held key
// does. Every front end reads its pads into PadState and hands them here, so
// the window and the browser decide nothing of their own.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/match_keys.h"

namespace yard::pads {

// Buttons in the browser's standard gamepad order; the window reads its
// controllers into the same bits. The face buttons count by where they sit,
// whatever their labels.
enum Button : int {
  kFaceBottom = 0,
  kFaceRight = 1,
  kFaceLeft = 2,
  kFaceTop = 3,
  kLeftShoulder = 4,
  kRightShoulder = 5,
  kLeftTrigger = 6,
  kRightTrigger = 7,
  kBack = 8,
  kStart = 9,
  kLeftStickPress = 10,
  kRightStickPress = 11,
  kDpadUp = 12,
  kDpadDown = 13,
  kDpadLeft = 14,
  kDpadRight = 15,
  kGuide = 16,
  kButtonCount = 17,
};
constexpr uint32_t Bit(Button b) { return uint32_t{1} << b; }

struct PadState {
  uint32_t buttons = 0;  // Bit(Button) for each button held
  float stickX = 0;      // the left stick, -1 (left) .. 1 (right)
  float stickY = 0;      // -1 (up) .. 1 (down)
  // How far the analogue triggers are pulled, 0 .. 1; they count as held
  // by kTriggerPressed, whatever their bits in `buttons` say.
  float leftTrigger = 0;
  float rightTrigger = 0;
  bool operator==(const PadState&) const = default;
};

// A held move or shot gives its key at once, again after kRepeatDelay, and
// then every kRepeatInterval, as a held key on a desktop does. Two players
// holding at once give 2 x 15 keys a second, within the 40 the match reads,
// so the key buffer never runs ahead of the players.
inline constexpr double kRepeatDelay = 0.5;
inline constexpr double kRepeatInterval = 1.0 / 15;
// The stick points somewhere once it is pushed past kDeadZone of its reach,
// and keeps pointing there until it comes back within kReleaseZone: a worn
// stick can rest as far out as half its reach, and must count as let go
// there. Its direction changes only once it points kTurnMargin degrees past
// the diagonal between the old direction and the new, so a stick held near
// a diagonal, flickering by a degree or two, stays one held direction.
inline constexpr float kDeadZone = 0.65f;
inline constexpr float kReleaseZone = 0.55f;
inline constexpr float kTurnMargin = 15.0f;
// An analogue trigger counts as pressed past half way, and as let go below
// kTriggerReleased, so one resting near half way does not chatter.
inline constexpr float kTriggerPressed = 0.5f;
inline constexpr float kTriggerReleased = 0.4f;

// The keys of the buttons that are the same for every pad: Start is Enter,
// Back is "y", the shoulders and triggers are the menus' digits 1 to 4. They
// give one key per press and never repeat, so a held Start cannot run through
// a menu. Esc is on no button.
struct MenuButton {
  Button button;
  uint16_t key;
};
inline constexpr MenuButton kMenuButtons[] = {
    {kStart, 13}, {kBack, 'y'}, {kLeftShoulder, '1'}, {kRightShoulder, '2'}, {kLeftTrigger, '3'}, {kRightTrigger, '4'},
};

// Either stick pressed in is Backspace, so a pad can erase at a typed line;
// it repeats as a held key does.
inline constexpr uint16_t kEraseKey = 8;

// What the picture says for a moment when a pad comes or goes: up to two
// lines at the foot of the screen.
struct PadNote {
  std::string lines[2];
  double until = -1;  // shown while monotonic time is before this
};
inline constexpr double kNoteSeconds = 4;

class PadKeys {
 public:
  // Devices tracked at once: more are ignored until one goes.
  static constexpr int kMaxDevices = 8;
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  // A pad came (`device` is the front end's own name for it): it plays for
  // the first player without a pad, or for nobody while both have one, and
  // takes over when one of them goes. Returns the player (0 or 1) or -1.
  // `standardLayout` false: the pad's buttons are numbered its own way,
  // and the note says which numbers do what.
  int connect(int device, double now, bool standardLayout = true);
  // A set of controls that always plays for `player` (the touch controls):
  // it takes no pad's turn and shows no note.
  void connectAs(int device, int player);
  // The device went: whatever it held stops at once.
  void disconnect(int device, double now);
  // The device's controls now. Keys of the controls pressed since its last
  // state go to `keys`, in the order of the key table.
  void update(int device, const PadState& state, double now, std::vector<uint16_t>& keys);
  // The repeats due by `now`, each device's in turn.
  void repeat(double now, std::vector<uint16_t>& keys);
  // When repeat() has a key to give next; kNever while nothing repeats.
  double nextRepeat() const;
  // A typed line is read from now on: whatever is held stops repeating (a
  // shot held through the end of a match would fill the prompt with its
  // letter) until it is let go and pressed again.
  void stopRepeats();
  // A device that is no pad the front end can read (no known layout): the
  // note says so for a moment.
  void unknownPad(double now);

  int playerOf(int device) const;
  // Pads (not fixed controls) connected.
  int padCount() const;
  const PadNote& note() const { return note_; }

 private:
  struct Device {
    int id = 0;
    int player = -1;  // -1: plays for nobody
    bool fixed = false;
    bool inUse = false;
    uint32_t held = 0;      // controls, as bits of Control below
    int stickDir = -1;      // where the stick points, 0..3 (up, down, right, left), or -1
    uint32_t triggers = 0;  // the triggers held, as Bit(kLeftTrigger) and Bit(kRightTrigger)
    int repeating = -1;     // the control that repeats, or -1
    double repeatAt = 0;
    long order = 0;  // when it connected, to hand over a free player
  };
  Device* find(int device);
  const Device* find(int device) const;
  void say(std::string first, std::string second, double now);
  static uint16_t KeyOf(int control, int player);

  Device devices_[kMaxDevices];
  long connections_ = 0;
  PadNote note_;
};

// The picture with the note over its last two rows, centred in colour 15;
// the cells of `image` stay as they are. `shown` is reused, so a front end
// that keeps it allocates nothing per picture.
void ApplyNote(const ScreenImage& image, const PadNote& note, double now, ScreenImage& shown);

}  // namespace yard::pads
