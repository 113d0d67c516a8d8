#include "platform/web/web_frontend.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <ctime>

#include "platform/line_keys.h"
#include "platform/local_time.h"
#include "platform/pixels/pixels.h"
#include "platform/web/web_keys.h"
#include "platform/web/page_contract.h"
#include "platform/web/web_mouse.h"
#include "platform/web/web_pads.h"
#include "platform/web/wire.h"  // made by the build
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
// Each picture shown, as cells, for a page that passes it on (online play).
EM_JS(void, yard_page_picture, (const void* cells, int columns, int rows, int flags, int row, int col, int colour), {
  if (Module.yardPage.picture) Module.yardPage.picture(cells, columns, rows, flags, row, col, colour);
});
EM_JS(void, yard_page_deadline, (), { Module.yardPage.deadline(); });
EM_JS(void, yard_page_unsaved, (int unsaved), { Module.yardPage.unsaved(!!unsaved); });
EM_JS(void, yard_page_keep_match, (const char* bytes, int size), {
  if (Module.yardPage.keepMatch) Module.yardPage.keepMatch(HEAPU8.slice(bytes, bytes + size));
});

namespace yard {

namespace {

// The largest picture: the 80 x 25 start-up screen in 8 x 16 glyphs.
constexpr std::size_t kMaxPixels = 640 * 400;

// How a picture's cursor and screen kind travel to the page (and on, to the
// pages of an online match): as the wire lays them out.
using wire::kViewCursor, wire::kViewGraphics, wire::kViewInsert;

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

  void setLineInput(bool on) override { lineKeys_.setLineInput(on); }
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
#ifdef YARD_SLOWED_PAGE
    // A copy that spins 2 ms before each timed sleep, for the benchmarks' own
    // check.
    if (step.kind == WaitStep::kTimer)
      for (const double until = monotonic() + 0.002; monotonic() < until;) {
      }
#endif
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
    // Without the pads' note: that is about this page's pads.
    const CursorOverlay& c = image_.cursor;
    yard_page_picture(image_.cells.data(), image_.width, image_.height,
                      (c.visible ? kViewCursor : 0) | (c.insert ? kViewInsert : 0) | (image_.graphics ? kViewGraphics : 0),
                      c.row, c.col, c.colour);
  }

  std::chrono::steady_clock::time_point start_;
  ScreenImage image_;
  ScreenImage noted_;  // with the pads' note over it
  IndexedImage pixels_;
  std::vector<uint32_t> rgba_;
  const std::array<uint32_t, 256> rgbaOf_ = PalettePixels(VgaPalette8(), PixelOrder::kRgbaBytes);
  bool dirty_ = true;
  double lastYield_ = 0;
  // Room for a pasted line and what comes with it between two turns.
  std::array<Input, kMaxTypedLine + 64> pending_{};
  LineKeys lineKeys_;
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

// A picture from elsewhere, to draw on a page that runs no program (a guest's
// or a watcher's): a view as the wire lays it out.
using wire::kViewHeader, wire::kViewMaxColumns, wire::kViewMaxRows;
uint8_t g_view[kViewHeader + kViewMaxColumns * kViewMaxRows * 2];

WebKeyEvent KeyEventOfPage(int mods) {
  g_keyText[sizeof g_keyText - 1] = g_codeText[sizeof g_codeText - 1] = '\0';
  return WebKeyEvent{g_keyText, g_codeText, static_cast<unsigned>(mods)};
}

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
  const yard::WebKeyEvent event = yard::KeyEventOfPage(mods);
  if (yard::g_active == nullptr) return yard::TranslateWebKey(event).taken ? yard::page::kKeyTaken : 0;
  return yard::g_active->key(event);
}

// What a press means, without giving it to the program: the taken and
// full-screen bits of yard_web_key, and the console key (0: none).
EMSCRIPTEN_KEEPALIVE int yard_web_translate_key(int mods) {
  const yard::WebKeyAction act = yard::TranslateWebKey(yard::KeyEventOfPage(mods));
  // What travels to another page's program is a PC keyboard's keys; a
  // character only a typed line would refuse stays here.
  const int key = yard::IsLineOnlyKey(act.key) ? 0 : act.key;
  return (act.taken ? yard::page::kKeyTaken : 0) | (act.fullScreen ? yard::page::kKeyFullScreen : 0) |
         (key << yard::page::kTranslatedKeyShift);
}

// A console key from elsewhere into the program's key queue; true when taken.
EMSCRIPTEN_KEEPALIVE int yard_web_remote_key(int code) {
  if (yard::g_active == nullptr || code < 0 || code > 0xffff) return 0;
  return yard::g_active->remoteKey(static_cast<uint16_t>(code)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE uint8_t* yard_web_view_buffer() { return yard::g_view; }

// Draws the picture in the view buffer with the program's own renderer, onto
// the page as the program's pictures are; false when the buffer holds no
// picture this renderer can draw.
EMSCRIPTEN_KEEPALIVE int yard_web_view_show() {
  using namespace yard;
  const int columns = g_view[0], rows = g_view[1], flags = g_view[2];
  const bool graphics = (flags & kViewGraphics) != 0;
  const bool sized = graphics ? columns == wire::kViewGraphicsColumns && rows == wire::kViewGraphicsRows : columns >= 1 && columns <= kViewMaxColumns && rows >= 1 && rows <= kViewMaxRows;
  if (!sized || flags > 7 || g_view[3] < 1 || g_view[3] > rows || g_view[4] < 1 || g_view[4] > columns) return 0;
  static ScreenImage image;
  static IndexedImage pixels;
  static std::vector<uint32_t> rgba(kMaxPixels);
  static const std::array<uint32_t, 256> rgbaOf = PalettePixels(VgaPalette8(), PixelOrder::kRgbaBytes);
  image.width = columns;
  image.height = rows;
  image.graphics = graphics;
  image.cursor = CursorOverlay{(flags & kViewCursor) != 0, g_view[3], g_view[4], (flags & kViewInsert) != 0, g_view[5]};
  image.cells.resize(static_cast<std::size_t>(columns) * rows);
  for (std::size_t i = 0; i < image.cells.size(); ++i) image.cells[i] = Cell{g_view[kViewHeader + i * 2], g_view[kViewHeader + i * 2 + 1]};
  RenderScreen(image, pixels);
  for (std::size_t i = 0; i < pixels.pixels.size(); ++i) rgba[i] = rgbaOf[pixels.pixels[i]];
  yard_page_draw(reinterpret_cast<const uint8_t*>(rgba.data()), pixels.width, pixels.height, image.cells.data(), columns, rows);
  return 1;
}

}
