// A front end that passes every call on to another one: the base of those
// that watch or steer a front end (a recorder of pictures, a scripted
// keyboard, a replay) and override only the calls they change.
#pragma once

#include "platform/frontend.h"

namespace yard {

class PassThroughFrontend : public Frontend {
 public:
  explicit PassThroughFrontend(Frontend& inner) : inner_(inner) {}

  StartupScreen startupScreen() override { return inner_.startupScreen(); }
  void show(const ScreenImage& image) override { inner_.show(image); }
  void pollKeys(KeySink& sink) override { inner_.pollKeys(sink); }
  void wait(KeySink& sink, double deadline) override { inner_.wait(sink, deadline); }
  void setMouse(bool on) override { inner_.setMouse(on); }
  void setUnsavedWork(bool unsaved) override { inner_.setUnsavedWork(unsaved); }
  void setLineInput(bool on) override { inner_.setLineInput(on); }
  void keepMatch(std::string_view replayFile) override { inner_.keepMatch(replayFile); }
  double monotonic() override { return inner_.monotonic(); }
  TimeOfDay timeOfDay() override { return inner_.timeOfDay(); }
  void beep() override { inner_.beep(); }
  void enterGraphics() override { inner_.enterGraphics(); }
  void leaveGraphics() override { inner_.leaveGraphics(); }

 protected:
  Frontend& inner() { return inner_; }

 private:
  Frontend& inner_;
};

}  // namespace yard
