// A front end with no screen: a virtual clock, scripted keys and a beep
// counter. Tests drive whole programs through it, deterministically and in
// milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>
#include <string>

#include "platform/frontend.h"

namespace yard {

// Thrown when the program waits for a key and the script has none left, or
// when virtual time passes the limit: the run is over as far as the test is
// concerned, and the screen shows where it stopped.
struct HeadlessIdle : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeadlessFrontend final : public Frontend {
 public:
  struct Options {
    StartupScreen startup;
    // Time of day at virtual time 0, in seconds since midnight.
    double startTimeOfDay = 12 * 3600.0;
    // Every clock read advances the virtual clock by this much, so loops
    // over the clock end.
    double readStep = 0.001;
    // Virtual seconds after which any wait throws HeadlessIdle.
    double timeLimit = 24 * 3600.0;
  };

  HeadlessFrontend() : HeadlessFrontend(Options{}) {}
  explicit HeadlessFrontend(Options options) : options_(options) {}

  // Keys to be typed: each becomes available at the current virtual time (or
  // at `at`) and is delivered as soon as the key buffer has room.
  void type(uint16_t key) { typeAt(now_, key); }
  void typeAt(double at, uint16_t key) { script_.push_back({at, key, false, {}}); }
  // Each byte of the text as a character key.
  void typeText(std::string_view text);
  // A mouse event, in its place among the keys. While the program has the
  // mouse off it is dropped when its turn comes, as a real front end never
  // reports it.
  void mouse(const MouseEvent& event) { mouseAt(now_, event); }
  void mouseAt(double at, const MouseEvent& event) { script_.push_back({at, 0, true, event}); }
  // Shorthands: a press and release at one cell, and a press at the first
  // cell, drags through the others and a release at the last.
  void click(int row, int col, MouseEvent::Button button = MouseEvent::Button::kLeft);
  void drag(std::initializer_list<std::pair<int, int>> cells);
  bool mouseOn() const { return mouse_; }
  // Mouse events dropped because the program had the mouse off.
  int mouseIgnored() const { return mouseIgnored_; }
  bool scriptEmpty() const { return script_.empty(); }
  std::size_t keysLeft() const { return script_.size(); }

  double now() const { return now_; }
  void advance(double seconds) { now_ += seconds; }
  int beeps() const { return beeps_; }
  bool inGraphics() const { return graphics_; }
  int shows() const { return shows_; }
  // Called with every picture the console hands over, in order.
  void onShow(std::function<void(const ScreenImage&)> recorder) { recorder_ = std::move(recorder); }
  // The last image the console showed.
  const ScreenImage& lastImage() const { return last_; }
  // The last picture of the 40 x 25 screen, kept after the switch back at the
  // end of the program.
  const ScreenImage& lastGraphicsImage() const { return lastGraphics_; }

  StartupScreen startupScreen() override { return options_.startup; }
  void show(const ScreenImage& image) override;
  void pollKeys(KeySink& sink) override;
  void wait(KeySink& sink, double deadline) override;
  double monotonic() override;
  TimeOfDay timeOfDay() override;
  void beep() override { ++beeps_; }
  void enterGraphics() override { graphics_ = true; }
  void leaveGraphics() override;
  void setMouse(bool on) override { mouse_ = on; }
  void setUnsavedWork(bool unsaved) override { unsaved_ = unsaved; }
  bool unsavedWork() const { return unsaved_; }
  // Every record of a match handed over, in order.
  void keepMatch(std::string_view replayFile) override { kept_.emplace_back(replayFile); }
  const std::vector<std::string>& keptMatches() const { return kept_; }

 private:
  struct ScriptKey {
    double at;
    uint16_t key;
    bool isMouse = false;
    MouseEvent mouse;
  };
  // Delivers what is due; the number of keys and mouse events delivered.
  int deliver(KeySink& sink);
  Options options_;
  std::deque<ScriptKey> script_;
  double now_ = 0;
  int beeps_ = 0;
  int shows_ = 0;
  bool graphics_ = false;
  bool mouse_ = false;
  bool unsaved_ = false;
  int mouseIgnored_ = 0;
  ScreenImage last_;
  ScreenImage lastGraphics_;
  std::vector<std::string> kept_;
  std::function<void(const ScreenImage&)> recorder_;
};

}  // namespace yard
