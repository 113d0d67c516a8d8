// How the browser front end sleeps toward a deadline: on one timer, to the
// deadline rounded up to the next whole millisecond, never on a spin of
// yields. Browser timers fire a millisecond or so late, but the match keeps
// a fixed beat (each pause ends one period after the last one should have),
// so a late wake-up shortens the next pause instead of adding up, and the
// mean period stays exact. A timer is never asked for less than 1 ms (the
// browser may stretch chained short timers to 4 ms), a delay of 2^31 ms or
// more would fire at once, and a wait for a key alone sets no timer at all.
// Pure: time passed in.
#pragma once

#include "platform/web/page_contract.h"

namespace yard {

struct WaitStep {
  enum Kind {
    kDone = 0,                       // the deadline has passed
    kTimer = page::kSleepTimer,      // sleep on a timer for `ms` (a key ends it early)
    kYield = page::kSleepYield,      // let the page run once and come straight back
    kForever = page::kSleepForever,  // sleep until a key or another event of the page
  };
  Kind kind = kDone;
  double ms = 0;
};

// Longest single timer; a later deadline takes several.
constexpr double kLongestTimerMs = 1000.0 * 60 * 60;
// A program busy without waiting still lets the page run this often, so the
// picture and the keys keep moving (the start-up screen while it calibrates).
constexpr double kBusyYieldSeconds = 1.0 / 60;

// Both in seconds on the monotonic clock; `deadline` may be infinity.
WaitStep PlanWait(double now, double deadline);

}  // namespace yard
