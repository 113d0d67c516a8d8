// The local time of day, as every front end that runs on a real clock reads it.
#pragma once

#include <algorithm>
#include <ctime>

#include "platform/frontend.h"

namespace yard {

inline TimeOfDay LocalTimeOfDay() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  TimeOfDay t;
  t.hours = local.tm_hour;
  t.minutes = local.tm_min;
  t.seconds = std::min(local.tm_sec, 59);  // a leap second reads as 59
  t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return t;
}

}  // namespace yard
