// A front end for a console that works unseen: nothing is shown, no key
// comes, and no time passes. The map check reads a file through it, and a
// played-back match runs on it to reach a frame.
#pragma once

#include "platform/frontend.h"

namespace yard {

class NoScreen final : public Frontend {
 public:
  StartupScreen startupScreen() override { return {}; }
  void show(const ScreenImage&) override {}
  void pollKeys(KeySink&) override {}
  void wait(KeySink&, double) override {}
  double monotonic() override { return 0; }
  TimeOfDay timeOfDay() override { return {}; }
  void beep() override {}
  void enterGraphics() override {}
  void leaveGraphics() override {}
};

}  // namespace yard
