// Notices input devices coming and going (/dev/input) while the program
// sleeps: SDL looks for newly plugged controllers only when it reads its
// events, and a program waiting for a key reads none. A thread blocked on
// inotify wakes the program's wait when something changes there, so with
// no controller plugged in nothing runs at all.
#pragma once

#include <atomic>
#include <thread>

namespace yard {

class DeviceWatch {
 public:
  ~DeviceWatch() { stop(); }
  enum class Start { kWatching, kNoDevices, kCannotWatch };
  // Watches `folder` (/dev/input), pushing an SDL event of `wakeEventType`
  // at each change. Without the folder there are no input devices to come;
  // where it cannot be watched, the caller looks now and then instead.
  Start start(const char* folder, unsigned wakeEventType);
  void stop();
  // How many changes were seen so far.
  long changes() const { return changes_.load(); }

 private:
  void run(unsigned wakeEventType);
  int inotify_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<long> changes_{0};
};

}  // namespace yard
