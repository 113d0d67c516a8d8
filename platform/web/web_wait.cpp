#include "platform/web/web_wait.h"

#include <algorithm>
#include <cmath>

namespace yard {

WaitStep PlanWait(double now, double deadline) {
  if (std::isnan(deadline) || now >= deadline) return {WaitStep::kDone, 0};
  if (std::isinf(deadline)) return {WaitStep::kForever, 0};
  const double leftMs = (deadline - now) * 1000;
  // A timer shorter than a millisecond would be a yield that the browser
  // may clamp to 4 ms.
  if (leftMs < kTimerMarginMs + 1) return {WaitStep::kYield, 0};
  return {WaitStep::kTimer, std::min(std::floor(leftMs - kTimerMarginMs), kLongestTimerMs)};
}

}  // namespace yard
