#include "platform/web/web_frontend.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <ctime>

#include "platform/local_time.h"
#include "platform/pixels/pixels.h"
#include "platform/web/web_keys.h"
#include "platform/web/page_contract.h"
#include "platform/web/web_mouse.h"
#include "platform/web/web_pads.h"
#include "platform/web/web_wait.h"

// The page's side, in shell.js. Every call that can suspend the program
// (give the page its event loop back) is an EM_ASYNC_JS; the page syncs the
// player's maps to the browser's storage only there, so it never stores a
// save half done.
EM_ASYNC_JS(void, yard_page_sleep, (int kind, double ms), { await Module.yardPage.sleep(kind, ms); });
EM_ASYNC_JS(void, yard_page_ended, (), { await Module.yardPage.ended(); });
// The cells go along with the pixels so the page can say what it shows
// (its tests read the screen as text).
EM_JS(void, yard_page_draw, (const uint8_t* rgba, int width, int height, const void* cells, int columns, int rows),
      { Module.yardPage.draw(rgba, width, height, cells, columns, rows); });
EM_JS(void, yard_page_beep, (int hz, double seconds), { Module.yardPage.beep(hz, seconds); });
EM_JS(void, yard_page_deadline, (), { Module.yardPage.deadline(); });
EM_JS(void, yard_page_unsaved, (int unsaved), { Module.yardPage.unsaved(!!unsaved); });

namespace yard {

namespace {

// The largest picture: the 80 x 25 start-up screen in 8 x 16 glyphs.
constexpr std::size_t kMaxPixels = 640 * 400;

class WebFrontend;
WebFrontend* g_active = nullptr;

class WebFrontend final : public Frontend {
 public:
  WebFrontend() : start_(std::chrono::steady_clock::now()), image_(BlankTextScreen()) {
    rgba_.resize(kMaxPixels);
    pixels_.pixels.reserve(kMaxPixels);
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
      if (deliver(sink) > 0) return;
      const WaitStep step = PlanWait(monotonic(), deadline);
      if (step.kind == WaitStep::kDone) {
        // For the page's figures: how evenly the frame pauses end.
        if (slept) yard_page_deadline();
        return;
      }
      suspend(step);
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

  void setMouse(bool on) override {
    mouseOn_ = on;
    lastDrag_ = {};
  }
  // The page warns before the tab is closed or led away meanwhile.
  void setUnsavedWork(bool unsaved) override {
    if (unsaved == unsaved_) return;
    unsaved_ = unsaved;
    yard_page_unsaved(unsaved ? 1 : 0);
  }

  // A key press from the page; the bits of the answer are the page's to act on.
  int key(const WebKeyEvent& event) {
    const WebKeyAction act = TranslateWebKey(event);
    if (act.key != 0) queue(Input{false, act.key, {}});
    return (act.taken ? page::kKeyTaken : 0) | (act.fullScreen ? page::kKeyFullScreen : 0) |
           (act.key != 0 ? page::kKeyToProgram : 0);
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
    int delivered = 0;
    for (; pendingCount_ > 0; --pendingCount_) {
      const Input& in = pending_[pendingHead_];
      if (in.isMouse ? sink.pushMouse(in.mouse) : sink.push(in.key)) ++delivered;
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
    yard_page_sleep(step.kind, step.ms);
    lastYield_ = monotonic();
  }
  // The page shows a picture only when the program gives the event loop back,
  // so one is composed per suspension at most, and none when nothing changed.
  void draw() {
    if (!dirty_) return;
    dirty_ = false;
    RenderScreen(WithPadNote(image_, noted_), pixels_);
    const std::size_t n = pixels_.pixels.size();
    for (std::size_t i = 0; i < n; ++i) rgba_[i] = rgbaOf_[pixels_.pixels[i]];
    static_assert(sizeof(Cell) == 2);
    static_assert(std::endian::native == std::endian::little, "the canvas takes a pixel's bytes red first");
    yard_page_draw(reinterpret_cast<const uint8_t*>(rgba_.data()), pixels_.width, pixels_.height, image_.cells.data(), image_.width, image_.height);
  }

  std::chrono::steady_clock::time_point start_;
  ScreenImage image_;
  ScreenImage noted_;  // with the pads' note over it
  IndexedImage pixels_;
  std::vector<uint32_t> rgba_;
  const std::array<uint32_t, 256> rgbaOf_ = PalettePixels(VgaPalette8(), PixelOrder::kRgbaBytes);
  bool dirty_ = true;
  double lastYield_ = 0;
  std::array<Input, 64> pending_{};
  bool mouseOn_ = false;
  bool unsaved_ = false;
  CellPosition lastDrag_;
  std::size_t pendingHead_ = 0, pendingCount_ = 0;
};

TimeOfDay WebFrontend::timeOfDay() {
  return LocalTimeOfDay();
}

// Where the page writes the two strings of a key event before calling
// yard_web_key.
char g_keyText[page::kKeyTextBytes];
char g_codeText[page::kKeyTextBytes];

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

EMSCRIPTEN_KEEPALIVE char* yard_web_key_text() { return yard::g_keyText; }
EMSCRIPTEN_KEEPALIVE char* yard_web_code_text() { return yard::g_codeText; }

// The action and button as page_contract.h numbers them; the position and
// size of the canvas in CSS pixels. True: the program takes it (the page then
// keeps it from the browser).
EMSCRIPTEN_KEEPALIVE int yard_web_mouse(int action, int button, double x, double y, double width, double height) {
  if (yard::g_active == nullptr || action < yard::page::kMousePress || action > yard::page::kMouseRelease ||
      button < yard::page::kMouseLeft || button > yard::page::kMouseRight)
    return 0;
  return yard::g_active->mouse(static_cast<yard::MouseEvent::Action>(action), static_cast<yard::MouseEvent::Button>(button),
                               x, y, width, height)
             ? 1
             : 0;
}

// The modifiers and the answer's bits as page_contract.h names them; the two
// texts are already in g_keyText and g_codeText.
EMSCRIPTEN_KEEPALIVE int yard_web_key(int mods) {
  yard::g_keyText[sizeof yard::g_keyText - 1] = yard::g_codeText[sizeof yard::g_codeText - 1] = '\0';
  const yard::WebKeyEvent event{yard::g_keyText, yard::g_codeText, static_cast<unsigned>(mods)};
  if (yard::g_active == nullptr) return yard::TranslateWebKey(event).taken ? yard::page::kKeyTaken : 0;
  return yard::g_active->key(event);
}

}
