#include "platform/web/web_wait.h"

#include <algorithm>
#include <cmath>

namespace yard {

WaitStep PlanWait(double now, double deadline) {
  if (std::isnan(deadline) || now >= deadline) return {WaitStep::kDone, 0};
  if (std::isinf(deadline)) return {WaitStep::kForever, 0};
  // Rounded up: a timer that fires a little early would need a second, short
  // one, which the browser may stretch to 4 ms. (The nanosecond keeps a
  // whole number of milliseconds, blurred by the sum, whole.)
  const double ms = std::ceil((deadline - now) * 1000 - 1e-6);
  return {WaitStep::kTimer, std::clamp(ms, 1.0, kLongestTimerMs)};
}

}  // namespace yard
