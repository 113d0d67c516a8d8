// A front end wrapped in PassThroughFrontend must not notice the wrapper:
// every call of the interface reaches it, the optional requests included.
#include "platform/pass_through.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace yard {
namespace {

// Checks the wrapper in two ways. The first test reads the two headers as text and compares the
// names of the interface's virtual calls with the names the wrapper overrides, which catches a
// call nobody has added here. The second makes the calls through the wrapper and compares the log
// kept by Spy, which catches one passed to the wrong place.
std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(YARD_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened gives an empty text, so the tests fail on names not found.
  return text.str();
}

// The names of the virtual calls a header declares (destructors aside).
std::set<std::string> VirtualCalls(const std::string& text) {
  std::set<std::string> names;
  // The last word before the bracket is the name: "virtual double monotonic(" gives monotonic. A
  // destructor does not match, as ~ is not among the characters allowed before the name.
  static const std::regex kVirtual(R"(virtual\s+[\w:<>&*\s]+?\b(\w+)\s*\()");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kVirtual); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> Overrides(const std::string& text) {
  std::set<std::string> names;
  // The parameter list ends at the first closing bracket, so a parameter with brackets of its own
  // would hide its call.
  static const std::regex kOverride(R"(\b(\w+)\s*\([^)]*\)\s*(const\s*)?override)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOverride); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// A call added to the interface later cannot be forgotten here: the wrapper
// would then answer it with the interface's default and the front end behind
// it would never hear it (the browser's leave-page question, say).
TEST(PassThrough, OverridesEveryCallOfTheInterface) {
  const std::string header = ReadSource("platform/frontend.h");
  const size_t begin = header.find("class Frontend {");
  ASSERT_NE(begin, std::string::npos);
  // The first closing brace at the start of a line ends the class; virtual calls of other classes
  // in the header stay out.
  const size_t end = header.find("\n};", begin);
  const std::set<std::string> calls = VirtualCalls(header.substr(begin, end - begin));
  // Without this an empty set would let the loop below pass with nothing checked.
  ASSERT_GE(calls.size(), 10u) << "the interface's calls were not found";
  const std::set<std::string> passed = Overrides(ReadSource("platform/pass_through.h"));
  for (const std::string& call : calls) {
    EXPECT_TRUE(passed.count(call)) << "PassThroughFrontend does not pass on " << call;
  }
}

class Spy final : public Frontend {
 public:
  std::vector<std::string> calls;
  // The comma logs the call first and then returns the value; the odd sizes cannot be mistaken for
  // a usual default.
  StartupScreen startupScreen() override { return note("startupScreen"), StartupScreen{81, 26, 3, 4}; }
  void show(const ScreenImage&) override { note("show"); }
  void pollKeys(KeySink&) override { note("pollKeys"); }
  // The deadline is cut to a whole number, so 7 is logged as "wait 7".
  void wait(KeySink&, double deadline) override { note("wait " + std::to_string(int(deadline))); }
  void setMouse(bool on) override { note(on ? "setMouse on" : "setMouse off"); }
  void setUnsavedWork(bool unsaved) override { note(unsaved ? "setUnsavedWork on" : "setUnsavedWork off"); }
  void setLineInput(bool on) override { note(on ? "setLineInput on" : "setLineInput off"); }
  void keepMatch(std::string_view replayFile) override { note("keepMatch " + std::string(replayFile)); }
  double monotonic() override { return note("monotonic"), 12.5; }
  TimeOfDay timeOfDay() override { return note("timeOfDay"), TimeOfDay{1, 2, 3, 4}; }
  void beep() override { note("beep"); }
  void enterGraphics() override { note("enterGraphics"); }
  void leaveGraphics() override { note("leaveGraphics"); }

 private:
  void note(const std::string& call) { calls.push_back(call); }
};

// Only fills the KeySink parameter; Spy never touches it.
class NoKeys final : public KeySink {
 public:
  bool push(uint16_t) override { return false; }
  bool pushMouse(const MouseEvent&) override { return false; }
  int room() const override { return 0; }
  bool empty() const override { return true; }
};

TEST(PassThrough, EveryCallReachesTheFrontEndBehind) {
  Spy spy;
  PassThroughFrontend wrapper(spy);
  // Called through the interface, as a call the wrapper lacks would then run the interface's
  // default and be missing from the log.
  Frontend& front = wrapper;
  NoKeys keys;
  EXPECT_EQ(front.startupScreen().width, 81);
  front.show(ScreenImage{});
  front.pollKeys(keys);
  front.wait(keys, 7);
  front.setMouse(true);
  front.setUnsavedWork(true);
  front.setLineInput(true);
  front.keepMatch("BYRP");
  EXPECT_EQ(front.monotonic(), 12.5);
  EXPECT_EQ(front.timeOfDay().hundredths, 4);
  front.beep();
  front.enterGraphics();
  front.leaveGraphics();
  // The whole list is compared in order, so a call dropped, doubled or sent to another method
  // shows.
  EXPECT_EQ(spy.calls, (std::vector<std::string>{"startupScreen", "show", "pollKeys", "wait 7", "setMouse on",
                                                 "setUnsavedWork on", "setLineInput on", "keepMatch BYRP", "monotonic",
                                                 "timeOfDay", "beep", "enterGraphics", "leaveGraphics"}));
}

}  // namespace
}  // namespace yard
