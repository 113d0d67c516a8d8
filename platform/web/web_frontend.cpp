#include "platform/web/web_frontend.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "platform/line_keys.h"
#include "platform/local_time.h"
#include "platform/pixels/pixels.h"
#include "platform/web/page_contract.h"
#include "platform/web/web_mouse.h"
#include "platform/web/web_pads.h"
#include "platform/web/wire.h"  // made by the build
#include "platform/web/web_wait.h"

// The program runs in a worker of the page (site/program_worker.js), which
// carries these out and hands the pictures to the page. Every call that can
// suspend the program (give the worker its event loop back) is an
// EM_ASYNC_JS; the worker syncs the player's maps to the browser's storage
// only there, so it never stores a save half done.
// (JavaScript inside, which the formatter would break.)
// clang-format off
EM_ASYNC_JS(void, yard_page_sleep, (int kind, double ms), { await Module.yardPage.sleep(kind, ms); });
EM_ASYNC_JS(void, yard_page_ended, (), { await Module.yardPage.ended(); });
// A picture as its cells (a view as wire.js lays it out), which the page draws with
// the program's renderer and reads as text.
EM_JS(void, yard_page_draw, (const uint8_t* view, int length), { Module.yardPage.draw(view, length); });
EM_JS(void, yard_page_beep, (int hz, double seconds), { Module.yardPage.beep(hz, seconds); });
// Each picture shown, as cells, for a page that passes it on (online play).
EM_JS(void, yard_page_picture, (const void* cells, int columns, int rows, int flags, int row, int col, int colour), {
  if (Module.yardPage.picture) Module.yardPage.picture(cells, columns, rows, flags, row, col, colour);
});
EM_JS(void, yard_page_deadline, (), { Module.yardPage.deadline(); });
EM_JS(void, yard_page_unsaved, (int unsaved), { Module.yardPage.unsaved(!!unsaved); });
// Whether the program takes the pointer: the page decides at once, on its
// own thread, whether a press is the program's or the browser's.
EM_JS(void, yard_page_mouse, (int on), { Module.yardPage.mouse(!!on); });
EM_JS(void, yard_page_keep_match, (const char* bytes, int size), {
  if (Module.yardPage.keepMatch) Module.yardPage.keepMatch(HEAPU8.slice(bytes, bytes + size));
});
// clang-format on

namespace yard {

namespace {

// The largest picture: the 80 x 25 start-up screen.
constexpr std::size_t kMaxCells = 80 * 25;

using wire::kViewCursor, wire::kViewGraphics, wire::kViewHeader, wire::kViewInsert;

int ViewFlags(const ScreenImage& image) {
  const CursorOverlay& c = image.cursor;
  return (c.visible ? kViewCursor : 0) | (c.insert ? kViewInsert : 0) | (image.graphics ? kViewGraphics : 0);
}

class WebFrontend;
WebFrontend* g_active = nullptr;

class WebFrontend final : public Frontend {
 public:
  WebFrontend() : start_(std::chrono::steady_clock::now()), image_(BlankTextScreen()) {
    view_.reserve(kViewHeader + kMaxCells * 2);
    g_active = this;
  }
  ~WebFrontend() override {
    g_active = nullptr;
    draw();
    yard_page_ended();
  }

  StartupScreen startupScreen() override { return StartupScreen{}; }
  void show(const ScreenImage& image) override {
    if (image != image_) {
      image_ = image;
      dirty_ = true;
    }
    yieldIfBusy();
  }
  void pollKeys(KeySink& sink) override {
    deliver(sink);
    if (yieldIfBusy()) deliver(sink);
  }
  void wait(KeySink& sink, double deadline) override {
    for (bool slept = false;; slept = true) {
      if (deliver(sink) > 0) {
        // A key that woke the program as its pause ran out ends the pause
        // too: the caller does not wait again.
        if ((slept || deadline == sleptToward_) && monotonic() >= deadline) {
          yard_page_deadline();
          sleptToward_ = -1;
        }
        return;
      }
      const WaitStep step = PlanWait(monotonic(), deadline);
      if (step.kind == WaitStep::kDone) {
        // For the page's figures: how evenly the frame pauses end, counting
        // a pause a key cut into (the program waits again, for what is left).
        if (slept || deadline == sleptToward_) yard_page_deadline();
        sleptToward_ = -1;
        return;
      }
      suspend(step);
      sleptToward_ = deadline;
    }
  }
  double monotonic() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  TimeOfDay timeOfDay() override;
  void beep() override { yard_page_beep(kBeepHz, kBeepSeconds); }
  void enterGraphics() override { dirty_ = true; }
  void leaveGraphics() override {
    image_ = BlankTextScreen();
    dirty_ = true;
  }

  void setLineInput(bool on) override {
    lineKeys_.setLineInput(on);
    WebPadsLineInput(on);
  }
  void setMouse(bool on) override {
    if (on != mouseOn_) yard_page_mouse(on ? 1 : 0);
    mouseOn_ = on;
    lastDrag_ = {};
  }
  // The page warns before the tab is closed or led away meanwhile.
  void setUnsavedWork(bool unsaved) override {
    if (unsaved == unsaved_) return;
    unsaved_ = unsaved;
    yard_page_unsaved(unsaved ? 1 : 0);
  }

  // The page keeps the last matches in the browser's storage.
  void keepMatch(std::string_view replayFile) override {
    yard_page_keep_match(replayFile.data(), static_cast<int>(replayFile.size()));
  }

  // A key that came from elsewhere (the other keyboard of an online match),
  // already a console key; into the same queue, in the order keys arrive.
  bool remoteKey(uint16_t code) {
    if (code == 0 || code > (kExtended | 0xff)) return false;
    queue(Input{false, code, {}});
    return true;
  }
  // A key of the page's own keyboard, translated there: a typed line's own
  // keys too.
  bool pageKey(uint16_t code) {
    if (code == 0) return false;
    queue(Input{false, code, {}});
    return true;
  }

  // A pointer event on the picture; true when it went to the program. A
  // drag counts only when it reaches another cell.
  bool mouse(MouseEvent::Action action, MouseEvent::Button button, double x, double y, double width, double height) {
    if (!mouseOn_) return false;
    const CellPosition at = PointerCell(x, y, width, height, image_.width, image_.height);
    if (action == MouseEvent::Action::kDrag && at.row == lastDrag_.row && at.col == lastDrag_.col) return false;
    lastDrag_ = at;
    MouseEvent event;
    event.action = action;
    event.button = button;
    event.row = at.row;
    event.col = at.col;
    queue(Input{true, 0, event});
    return true;
  }
  void padInput(const std::vector<uint16_t>& keys, bool redraw) {
    for (uint16_t k : keys) queue(Input{false, k, {}});
    if (redraw) dirty_ = true;
  }

 private:
  struct Input {
    bool isMouse;
    uint16_t key;
    MouseEvent mouse;
  };
  // Keys beyond the buffer's room are lost, as on a PC; the console's own
  // buffer is the one that fills.
  void queue(const Input& in) {
    if (pendingCount_ < pending_.size()) pending_[(pendingHead_ + pendingCount_++) % pending_.size()] = in;
  }
  int deliver(KeySink& sink) {
    int delivered = lineKeys_.drain(sink);
    for (; pendingCount_ > 0; --pendingCount_) {
      const Input& in = pending_[pendingHead_];
      if (in.isMouse ? sink.pushMouse(in.mouse) : lineKeys_.offer(sink, in.key)) ++delivered;
      pendingHead_ = (pendingHead_ + 1) % pending_.size();
    }
    return delivered;
  }
  bool yieldIfBusy() {
    if (monotonic() - lastYield_ < kBusyYieldSeconds) return false;
    suspend(WaitStep{WaitStep::kYield, 0});
    return true;
  }
  void suspend(const WaitStep& step) {
    draw();
#ifdef YARD_SLOWED_WORKER
    // A copy that spins 2 ms in its worker before each timed sleep, for the
    // benchmarks' own check.
    if (step.kind == WaitStep::kTimer)
      for (const double until = monotonic() + 0.002; monotonic() < until;) {
      }
#endif
    yard_page_sleep(step.kind, step.ms);
    lastYield_ = monotonic();
  }
  // The page gets a picture only when the program gives the event loop back,
  // so one per suspension at most, and none when nothing changed.
  void draw() {
#ifndef YARD_SLOWED_REPAINT  // a copy that hands over every picture, for the benchmarks' own check
    if (!dirty_) return;
#endif
    dirty_ = false;
    const ScreenImage& shown = WithPadNote(image_, noted_);
    const CursorOverlay& c = shown.cursor;
    view_.assign({static_cast<uint8_t>(shown.width), static_cast<uint8_t>(shown.height),
                  static_cast<uint8_t>(ViewFlags(shown)), static_cast<uint8_t>(c.row), static_cast<uint8_t>(c.col),
                  static_cast<uint8_t>(c.colour)});
    for (const Cell& cell : shown.cells) {
      view_.push_back(cell.glyph);
      view_.push_back(cell.colour);
    }
    yard_page_draw(view_.data(), static_cast<int>(view_.size()));
    // Without the pads' note: that is about this page's pads.
    static_assert(sizeof(Cell) == 2);
    yard_page_picture(image_.cells.data(), image_.width, image_.height, ViewFlags(image_), image_.cursor.row,
                      image_.cursor.col, image_.cursor.colour);
  }

  std::chrono::steady_clock::time_point start_;
  ScreenImage image_;
  ScreenImage noted_;  // with the pads' note over it
  std::vector<uint8_t> view_;
  bool dirty_ = true;
  double lastYield_ = 0;
  double sleptToward_ = -1;  // the deadline of the last wait that slept, until it passes
  // Room for a pasted line and what comes with it between two turns.
  std::array<Input, kMaxTypedLine + 64> pending_{};
  LineKeys lineKeys_;
  bool mouseOn_ = false;
  bool unsaved_ = false;
  CellPosition lastDrag_;
  std::size_t pendingHead_ = 0, pendingCount_ = 0;
};

TimeOfDay WebFrontend::timeOfDay() { return LocalTimeOfDay(); }

static_assert(static_cast<int>(MouseEvent::Action::kPress) == page::kMousePress &&
              static_cast<int>(MouseEvent::Action::kDrag) == page::kMouseDrag &&
              static_cast<int>(MouseEvent::Action::kRelease) == page::kMouseRelease);
static_assert(static_cast<int>(MouseEvent::Button::kLeft) == page::kMouseLeft &&
              static_cast<int>(MouseEvent::Button::kMiddle) == page::kMouseMiddle &&
              static_cast<int>(MouseEvent::Button::kRight) == page::kMouseRight);

}  // namespace

std::unique_ptr<Frontend> OpenWebFrontend() { return std::make_unique<WebFrontend>(); }

void WebPadInput(const std::vector<uint16_t>& keys, bool redraw) {
  if (g_active) g_active->padInput(keys, redraw);
}

}  // namespace yard

extern "C" {

// The action and button as page_contract.h numbers them; the position and
// size of the canvas in CSS pixels. True: the program takes it (the page then
// keeps it from the browser).
EMSCRIPTEN_KEEPALIVE int yard_web_mouse(int action, int button, double x, double y, double width, double height) {
  if (yard::g_active == nullptr || action < yard::page::kMousePress || action > yard::page::kMouseRelease ||
      button < yard::page::kMouseLeft || button > yard::page::kMouseRight)
    return 0;
  return yard::g_active->mouse(static_cast<yard::MouseEvent::Action>(action),
                               static_cast<yard::MouseEvent::Button>(button), x, y, width, height)
             ? 1
             : 0;
}

// A console key from the other keyboard of an online match into the
// program's key queue; true when taken.
EMSCRIPTEN_KEEPALIVE int yard_web_remote_key(int code) {
  if (yard::g_active == nullptr || code < 0 || code > 0xffff) return 0;
  return yard::g_active->remoteKey(static_cast<uint16_t>(code)) ? 1 : 0;
}

// A console key the page translated from its own keyboard (yardpage's
// yard_web_translate_key) into the program's key queue; true when taken.
EMSCRIPTEN_KEEPALIVE int yard_web_page_key(int code) {
  if (yard::g_active == nullptr || code < 0 || code > 0xffff) return 0;
  return yard::g_active->pageKey(static_cast<uint16_t>(code)) ? 1 : 0;
}
}
