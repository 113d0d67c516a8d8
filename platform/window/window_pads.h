// The window's game controllers: SDL's controller events read into the pad
// state of platform/pads, which decides the keys. Controllers come and go
// while the program runs; the first two play.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/pads/pad_keys.h"
#include "platform/window/device_watch.h"

namespace yard {

class WindowPads {
 public:
  // Starts SDL's controller support for the program's `window`; without it
  // there are simply no pads.
  void open(SDL_Window* window);
  void close();
  bool isOpen() const { return open_; }

  // Has SDL read the controllers and look for new ones, where there is
  // anything to read or look for: before the window's events are read. SDL
  // would otherwise do it each time it reads them, a few times a frame, with
  // system calls on udev's sockets each time even with no pad plugged in.
  void update(double now);
  // A controller's event: its keys go to `keys`, after any repeat due by
  // then. False for every other event.
  bool handle(const SDL_Event& event, double now, std::vector<uint16_t>& keys);
  // After the events were read: the repeats due by `now`.
  void tend(double now, std::vector<uint16_t>& keys);
  // A typed line begins: what is held stops repeating.
  void stopRepeats() { pads_.stopRepeats(); }
  // When a wait must end at the latest for the pads' sake: the next repeat,
  // the end of the note, or a look for a newly plugged controller (SDL
  // notices one only in update()): often for a few seconds after a device
  // came, now and then otherwise.
  double wakeAt(double now) const;
  // While a controller is open, SDL's own wait would sleep on the display
  // alone and miss the pad. On X11 the window's waits sleep on the X
  // connection and on the controllers' own devices (a second reader of a
  // device gets its events too, so it wakes the wait exactly when the pad
  // changes); SDL's virtual controllers change only when the program itself
  // says so, with an event that wakes the wait. Where a controller's device
  // cannot be watched, the waits sleep in steps of kPollMs and read every
  // event between them.
  static constexpr double kPollMs = 4;
  bool hasPads() const { return !open_pads_.empty(); }
  // Whether the window's waits sleep in sleep() with no pad plugged in too
  // (on X11): SDL's own wait reads the window's events twice over before it
  // sleeps, and once more after.
  bool sleepsOnTheDisplay() const { return display_ != nullptr && wakePipe_[0] >= 0; }
  // Sleeps up to `ms` for the window's sake and the pads'; false when it ran
  // out with nothing come, so nothing new waits to be read.
  bool sleep(double ms);
  // The note over the picture, and whether it came or went since the last
  // call (the picture must then be drawn again).
  const pads::PadNote& note() const { return pads_.note(); }
  bool noteChanged(double now);
  bool noteShowing(double now) const { return now < pads_.note().until; }

 private:
  struct Pad {
    SDL_JoystickID id = -1;
    SDL_GameController* controller = nullptr;
    pads::PadState state;
    int bell = -1;       // the device opened again, readable when it changes
    bool quiet = false;  // SDL's virtual controller: nothing to watch
  };
  bool watchable() const;
  static int OnEvent(void* self, SDL_Event* event);
  Pad* find(SDL_JoystickID id);

  bool open_ = false;
  DeviceWatch watch_;
  bool watching_ = false;
  long changesSeen_ = 0;
  double lookUntil_ = -1;
  double nextPoll_ = -1;  // the next look with no device come
  pads::PadKeys pads_;
  std::vector<Pad> open_pads_;
  void* display_ = nullptr;     // the window's X11 display, where it has one
  SDL_threadID thread_ = 0;     // the window's thread
  int wakePipe_[2] = {-1, -1};  // events pushed by other threads wake the sleep
  bool rang_ = false;
  bool noteWasShowing_ = false;
  double noteUntil_ = -1;
};

}  // namespace yard
