/*
 * Runs a program against a queue of scripted keys and mouse events and a clock that moves only
 * when the code moves it. Input calls append to script_, deliver() passes entries that are due to
 * the sink, and wait() jumps the clock forward instead of sleeping. Only the front entry is looked
 * at, so one queued with a later time holds back those behind it.
 */
#include "platform/headless/headless.h"

#include <cmath>

namespace yard {

// The cast keeps a byte such as 0xE9 as key 233 where char is signed, instead of widening it to
// 0xFFE9.
void HeadlessFrontend::typeText(std::string_view text) {
  for (char ch : text) type(static_cast<uint8_t>(ch));
}

void HeadlessFrontend::show(const ScreenImage& image) {
  ++shows_;
  last_ = image;
  if (recorder_) recorder_(image);
}

// The text mode comes back cleared, as a real display's mode switch leaves it.
void HeadlessFrontend::leaveGraphics() {
  graphics_ = false;
  // Must be saved before last_ is cleared below; the blank screen is neither counted in shows_ nor
  // sent to the recorder.
  lastGraphics_ = last_;
  last_ = ScreenImage{};
  last_.width = options_.startup.width;
  last_.height = options_.startup.height;
  last_.cells.assign(static_cast<std::size_t>(last_.width) * last_.height, Cell{' ', 7});
}

void HeadlessFrontend::click(int row, int col, MouseEvent::Button button) {
  mouse({MouseEvent::Action::kPress, button, row, col});
  mouse({MouseEvent::Action::kRelease, button, row, col});
}

void HeadlessFrontend::drag(std::initializer_list<std::pair<int, int>> cells) {
  using A = MouseEvent::Action;
  const auto left = MouseEvent::Button::kLeft;
  auto it = cells.begin();
  // An empty list has no first cell to press. Three cells give a press, two drags and a release;
  // one gives just press and release.
  if (it == cells.end()) return;
  mouse({A::kPress, left, it->first, it->second});
  for (++it; it != cells.end(); ++it) mouse({A::kDrag, left, it->first, it->second});
  mouse({A::kRelease, left, (cells.end() - 1)->first, (cells.end() - 1)->second});
}

// A key the buffer has no room for waits, and so does everything after it.
int HeadlessFrontend::deliver(KeySink& sink) {
  int delivered = 0;
  while (!script_.empty() && script_.front().at <= now_) {
    const ScriptKey& next = script_.front();
    if (next.isMouse) {
      if (!mouse_) {
        ++mouseIgnored_;
      } else if (sink.pushMouse(next.mouse)) {
        ++delivered;
      }
    } else {
      if (sink.room() == 0) break;
      sink.push(next.key);
      ++delivered;
    }
    // This ends the life of the entry `next` refers to, so it comes last. A mouse event the sink
    // refuses is removed too, uncounted.
    script_.pop_front();
  }
  return delivered;
}

void HeadlessFrontend::pollKeys(KeySink& sink) { deliver(sink); }

// Returns with the clock unmoved if input is already there. Otherwise, at time 1 with a deadline
// of 5 and an entry due at 3, the clock jumps to 3 and that entry is delivered.
void HeadlessFrontend::wait(KeySink& sink, double deadline) {
  if (deliver(sink) > 0 || !sink.empty()) return;
  double until = deadline;
  if (!script_.empty() && script_.front().at < until) until = script_.front().at;
  if (std::isinf(until)) throw HeadlessIdle("waiting for a key, and no key is left in the script");
  if (until > now_) now_ = until;
  if (now_ > options_.timeLimit) throw HeadlessIdle("virtual time limit reached");
  deliver(sink);
}

double HeadlessFrontend::monotonic() {
  now_ += options_.readStep;
  return now_;
}

TimeOfDay HeadlessFrontend::timeOfDay() {
  // Reading the time of day advances the clock too. A sum of 46861.25 seconds gives 13:01:01.25,
  // and fmod wraps at midnight so hours stay below 24.
  double t = std::fmod(options_.startTimeOfDay + monotonic(), 86400.0);
  long hundredths = static_cast<long>(std::floor(t * 100.0));
  TimeOfDay tod;
  tod.hundredths = static_cast<int>(hundredths % 100);
  long secs = hundredths / 100;
  tod.seconds = static_cast<int>(secs % 60);
  tod.minutes = static_cast<int>(secs / 60 % 60);
  tod.hours = static_cast<int>(secs / 3600);
  return tod;
}

}  // namespace yard
