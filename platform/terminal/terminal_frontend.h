// The front end for a real terminal: the start-up screen is the terminal as
// it was found, the 40 x 25 screen is drawn on its alternate screen in
// colour, keys are decoded from its input, and the terminal is put back as
// it was on every way out, signals and crashes included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/frontend.h"
#include "platform/line_keys.h"
#include "platform/terminal/diff_writer.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/pixel_output.h"
#include "platform/terminal/term_query.h"

namespace yard {

class TerminalFrontend final : public Frontend {
 public:
  // Null, with the reason, when standard input and output are not both a
  // terminal. Only one may exist at a time.
  static std::unique_ptr<TerminalFrontend> Open(std::string& error);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  StartupScreen startupScreen() override { return startup_; }
  void show(const ScreenImage& image) override;
  void pollKeys(KeySink& sink) override;
  void wait(KeySink& sink, double deadline) override;
  double monotonic() override;
  TimeOfDay timeOfDay() override;
  void beep() override;
  void enterGraphics() override;
  void leaveGraphics() override;
  void setMouse(bool on) override;
  void setLineInput(bool on) override;
  void keepMatch(std::string_view replayFile) override;

 private:
  TerminalFrontend(int wakeRead, int wakeWrite, ColourMode mode);
  void askCursor();
  void readSize();
  void resizePixels();
  void ask();
  void handleSignals();
  void catchUp();
  void flush();
  void placeStartupCursor(DiffWriter::Frame& frame) const;
  void parkCursor(std::string& out) const;
  void belowUsersLines(DiffWriter::Frame& frame, std::string& out);
  void readInput();
  void filterAnswers(const char* bytes, std::size_t n, double now);
  int deliver(KeySink& sink);

  int wakeRead_;
  int wakeWrite_;  // a signal's handler wakes the wait through it
  KeyDecoder decoder_;
  DiffWriter writer_;
  StartupScreen startup_;
  // Terminal rows above the start-up screen's first row that still hold
  // what was there before the program: the screen's row r is the
  // terminal's row r + usersRows_.
  int usersRows_ = 0;
  TermGrid lifted_;  // grid_ moved down by usersRows_, kept for its storage
  int termWidth_ = 80;
  int termHeight_ = 25;
  bool graphics_ = false;
  bool redraw_ = false;      // clear and draw everything at the next picture
  ScreenImage latest_;       // the last image shown or waiting to be
  TermGrid grid_;            // latest_ as terminal cells, kept for its storage
  std::string bytes_;        // the picture's bytes, kept for its storage
  bool pending_ = false;     // latest_ is not yet on the terminal
  double lastPicture_ = -1;  // monotonic time of the last write of a picture
  uint64_t scrollsShown_ = 0;
  std::string typeahead_;   // keys that came in with the cursor report
  TermQuery query_;         // what the terminal said it can show
  bool answering_ = false;  // its answers may still come in
  double answersUntil_ = 0;
  std::string answerBytes_;  // input with the answers taken out
  PixelChoice pixels_;
  std::unique_ptr<PixelOutput> pixelOut_;  // the 40 x 25 screen as pixels, when the terminal shows them
  // Pasted keys wait here for room in the key buffer, keys typed during the
  // paste behind them, and while a line is typed, typed keys too.
  LineKeys waiting_;
};

}  // namespace yard
