// How the browser front end sleeps toward a deadline. Browser timers fire
// late by a millisecond or more, a delay of 2^31 ms or more fires at once,
// and chained short timers are clamped to 4 ms; so a wait sleeps on a timer
// to just before its deadline and finishes with short yields to the event
// loop, and a wait for a key alone sets no timer at all. Pure: time passed in.
#pragma once

namespace yard {

struct WaitStep {
  enum Kind {
    kDone,     // the deadline has passed
    kTimer,    // sleep on a timer for `ms` (a key ends it early)
    kYield,    // let the page run once and come straight back
    kForever,  // sleep until a key or another event of the page
  };
  Kind kind = kDone;
  double ms = 0;
};

// Timers are asked to end this long before the deadline; the rest is yields.
constexpr double kTimerMarginMs = 1;
// Longest single timer; a later deadline takes several.
constexpr double kLongestTimerMs = 1000.0 * 60 * 60;
// A program busy without waiting still lets the page run this often, so the
// picture and the keys keep moving (the start-up screen while it calibrates).
constexpr double kBusyYieldSeconds = 1.0 / 60;

// Both in seconds on the monotonic clock; `deadline` may be infinity.
WaitStep PlanWait(double now, double deadline);

}  // namespace yard
