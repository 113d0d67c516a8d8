#include "platform/window/window_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <vector>

#include "platform/keep/match_store.h"
#include "platform/line_keys.h"
#include "platform/local_time.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/scaler.h"
#include "platform/window/key_map.h"
#include "platform/window/window_pads.h"
#include "platform/window/window_module.h"
#include "platform/window/window_place.h"
#include "platform/window/x11_output.h"

namespace yard {

namespace {

constexpr int kMaxWindowWidth = 1600;
constexpr int kMaxWindowHeight = 1200;
constexpr double kDefaultRefresh = 60;
// Between pictures the window's events are still read this often by show(),
// so a program that only prints and reads the clock stays responsive.
constexpr double kPumpInterval = 0.004;
// Events read less than this long ago are not read again by a key poll: the
// match polls right after its pause, whose wait has just read them.
constexpr double kFreshEvents = 0.001;
// An audio device is closed again after this long without a beep, so an idle
// program runs no audio thread.
constexpr double kAudioLinger = 2.0;

class WindowFrontend final : public Frontend {
 public:
  WindowFrontend() : start_(std::chrono::steady_clock::now()), image_(BlankTextScreen()) {
    const std::array<uint32_t, 256> argb = PalettePixels(VgaPalette8(), PixelOrder::kArgbWords);
    std::copy(argb.begin(), argb.end(), argb_);
  }
  ~WindowFrontend() override;

  bool open(const ProgramLook& look);

  StartupScreen startupScreen() override { return StartupScreen{}; }
  void show(const ScreenImage& image) override;
  void pollKeys(KeySink& sink) override;
  void wait(KeySink& sink, double deadline) override;
  double monotonic() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  TimeOfDay timeOfDay() override;
  void beep() override;
  void enterGraphics() override { dirty_ = true; }
  void setMouse(bool on) override;
  void setLineInput(bool on) override {
    lineKeys_.setLineInput(on);
    if (on) pads_.stopRepeats();
  }
  void keepMatch(std::string_view replayFile) override { KeepMatchHere(replayFile); }
  void leaveGraphics() override {
    image_ = BlankTextScreen();
    dirty_ = true;
  }

  PresentStats stats() const { return stats_; }

 private:
  void setIcon(const Cell& glyph);
  void pumpEvents();
  void tend(double now);
  void handle(const SDL_Event& event);
  int deliver(KeySink& sink);
  void presentIfDue(double now);
  void present();
  bool prepareSurface();
  void tendAudio(double now);

  std::chrono::steady_clock::time_point start_;
  SDL_Window* window_ = nullptr;
  // The picture is scaled by us into a canvas of the window's size (32-bit
  // ARGB) and only the changed rectangles go on to the window: the cost of a
  // picture is the cost of what changed in it. On X11 the canvas is x11_'s
  // and we put it ourselves; otherwise it is `surface_`, copied to the
  // window's own surface.
  X11Output x11_;
  SDL_Surface* surface_ = nullptr;
  int windowedW_ = 0, windowedH_ = 0;  // the window's size before full screen
  uint32_t* canvas_ = nullptr;
  int canvasPitch_ = 0, canvasWidth_ = 0, canvasHeight_ = 0;
  Scaler scaler_;
  std::vector<SDL_Rect> changed_;

  ScreenImage image_;
  IndexedImage pixels_;  // the picture the window shows
  ScreenImage shown_;    // and its cells; none before the first picture
  uint32_t argb_[256];
  bool dirty_ = true;
  bool repaint_ = true;  // the whole window, bars included, at the next picture
  double lastPresent_ = -1;
  double interval_ = 1 / kDefaultRefresh;
  double lastPump_ = -1;
  PresentStats stats_;

  KeyTranslator translator_;
  LineKeys lineKeys_;
  std::vector<uint16_t> pending_;
  // Mouse events and keys in the order they came, as the keys' positions in
  // pending_ when each event came.
  struct PendingMouse {
    MouseEvent event;
    std::size_t keysBefore;
  };
  std::vector<PendingMouse> pendingMouse_;
  bool mouse_ = false;
  // The game's pads, and the picture with their note over it.
  WindowPads pads_;
  ScreenImage noted_;
  bool closed_ = false;

  SDL_AudioDeviceID audio_ = 0;
  bool audioReady_ = false;
  bool audioFailed_ = false;
  std::vector<int16_t> beepSamples_;
  double audioIdleSince_ = -1;
};

WindowFrontend::~WindowFrontend() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  pads_.close();
  x11_.close();
  if (surface_) SDL_FreeSurface(surface_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool WindowFrontend::open(const ProgramLook& look) {
  // Our own signal handling stays in force, and a desktop compositor keeps
  // running while the window is open.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the desktop the environment names is tried: a Wayland library
  // asked to connect without a Wayland session prints its complaint on
  // standard error, which is the player's terminal once the game falls back
  // to it.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  const bool haveWayland = wayland && *wayland, haveX11 = x11 && *x11;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, haveWayland && haveX11 ? "wayland,x11" : haveWayland ? "wayland" : "x11");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") return false;
  // X11 takes the changed rectangles of the window's surface as they are
  // (shared memory); the default would route every picture through a
  // renderer that redraws and presents the whole window. Wayland has no
  // surface of its own and keeps the default.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  SDL_Rect desk{0, 0, kMaxWindowWidth, kMaxWindowHeight};
  SDL_GetDisplayUsableBounds(0, &desk);
  PixelRect size = PictureRect(std::min(desk.w, kMaxWindowWidth), std::min(desk.h, kMaxWindowHeight));
  const std::string title = look.title.empty() ? program_invocation_short_name : look.title;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return false;
  // With the title bar taken into account the window may no longer fit.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 && top + bottom > 0) {
    PixelRect fit = PictureRect(std::min(desk.w - left - right, kMaxWindowWidth),
                                std::min(desk.h - top - bottom, kMaxWindowHeight));
    if (fit.w < size.w) SDL_SetWindowSize(window_, fit.w, fit.h);
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  if (look.icon.colour != 0) setIcon(look.icon);

  if (!(driver == "x11" && x11_.open(window_)) && !SDL_GetWindowSurface(window_)) return false;
  changed_.reserve(64);

  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) interval_ = 1.0 / mode.refresh_rate;

  setMouse(false);
  if (look.pads) pads_.open(window_);
  SDL_StartTextInput();
  present();
  return true;
}

// The glyph at 32 x 32 pixels, its background transparent.
void WindowFrontend::setIcon(const Cell& glyph) {
  constexpr int kIconScale = 4;
  const IndexedImage icon = IconImage(glyph, kIconScale);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, icon.width, icon.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  for (int y = 0; y < icon.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < icon.width; ++x) {
      const uint8_t index = icon.at(x, y);
      row[x] = index == 0 ? 0 : argb_[index];
    }
  }
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

// --- events and keys ---------------------------------------------------------

void WindowFrontend::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closed_ = true;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          repaint_ = dirty_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& k = event.key.keysym;
      if (translator_.keyDown(k.scancode, k.sym, k.mod, pending_)) {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (!full) SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        // With no window manager SDL can be left believing in the full-screen
        // size, and nothing would fit the picture to the window again until
        // the next resize: the size is set again, which SDL then knows.
        if (full && windowedW_ > 0) SDL_SetWindowSize(window_, windowedW_, windowedH_);
        repaint_ = dirty_ = true;
      }
      break;
    }
    case SDL_TEXTINPUT:
      translator_.textInput(event.text.text, pending_);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: {
      if (!mouse_ || !image_.graphics) break;
      int winW = 0, winH = 0, outW = 0, outH = 0;
      SDL_GetWindowSize(window_, &winW, &winH);
      SDL_GetWindowSizeInPixels(window_, &outW, &outH);
      MouseEvent m;
      if (WindowMouse(event, winW, winH, outW, outH, image_.width, image_.height, m)) {
        // Motion within one cell is no news.
        if (m.action == MouseEvent::Action::kDrag && !pendingMouse_.empty() && pendingMouse_.back().event == m) break;
        pendingMouse_.push_back({m, pending_.size()});
      }
      break;
    }
    default:
      pads_.handle(event, monotonic(), pending_);
      break;
  }
}

void WindowFrontend::setMouse(bool on) {
  mouse_ = on;
  // Off, the pointer's events would only wake the waits.
  const int state = on ? SDL_ENABLE : SDL_IGNORE;
  SDL_EventState(SDL_MOUSEMOTION, state);
  SDL_EventState(SDL_MOUSEBUTTONDOWN, state);
  SDL_EventState(SDL_MOUSEBUTTONUP, state);
  pendingMouse_.clear();
}

void WindowFrontend::pumpEvents() {
  pads_.update(monotonic());
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
  lastPump_ = monotonic();
  tend(lastPump_);
  if (closed_) throw ProgramExit{};
}

// What comes with time and not with events, seen to whether or not the
// events were just read: the pads' repeats and note, the audio's closing.
void WindowFrontend::tend(double now) {
  if (pads_.isOpen()) {
    pads_.tend(now, pending_);
    if (pads_.noteChanged(now)) dirty_ = true;
  }
  tendAudio(now);
}

int WindowFrontend::deliver(KeySink& sink) {
  int delivered = lineKeys_.drain(sink);
  std::size_t m = 0;
  for (std::size_t k = 0; k <= pending_.size(); ++k) {
    for (; m < pendingMouse_.size() && pendingMouse_[m].keysBefore <= k; ++m)
      if (sink.pushMouse(pendingMouse_[m].event)) ++delivered;
    if (k < pending_.size() && lineKeys_.offer(sink, pending_[k])) ++delivered;
  }
  pending_.clear();
  pendingMouse_.clear();
  return delivered;
}

void WindowFrontend::pollKeys(KeySink& sink) {
  if (monotonic() - lastPump_ >= kFreshEvents)
    pumpEvents();
  else
    tend(monotonic());
  deliver(sink);
  presentIfDue(monotonic());
}

void WindowFrontend::wait(KeySink& sink, double deadline) {
  // Events were read a moment ago (the frame's key poll, or a wait that just
  // ran out with none come): reading them again would only cost the
  // frame its system calls, and the match reads them as its next frame
  // starts.
  bool fresh = monotonic() - lastPump_ < kPumpInterval;
  for (;;) {
    if (!fresh)
      pumpEvents();
    else
      tend(monotonic());
    fresh = false;
    if (deliver(sink) > 0) return;
    double now = monotonic();
    presentIfDue(now);
    if (now >= deadline) return;
    double until = deadline;
    if (dirty_) until = std::min(until, lastPresent_ + interval_);
    double tendAt = pads_.wakeAt(now);
    if (audio_) tendAt = std::min(tendAt, now + kAudioLinger);
    until = std::min(until, tendAt);
    const double ms = std::ceil((until - now) * 1000);
    bool came;
    if (pads_.hasPads() || pads_.sleepsOnTheDisplay()) {
      came = pads_.sleep(ms);
    } else {
      SDL_Event event;
      came = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp(ms, 1.0, 60000.0)));
      if (came) handle(event);
    }
    // A wait that ran out with nothing come leaves nothing to read, unless
    // it ran out for the pads' sake.
    if (!came && tendAt > until) {
      fresh = true;
      lastPump_ = monotonic();
    }
  }
}

// --- pictures ----------------------------------------------------------------

void WindowFrontend::show(const ScreenImage& image) {
  if (image != image_) {
    image_ = image;
    dirty_ = true;
  }
  const double now = monotonic();
  if (now - lastPump_ >= kPumpInterval) pumpEvents();
  presentIfDue(now);
}

void WindowFrontend::presentIfDue(double now) {
  if (dirty_ && now - lastPresent_ >= interval_) present();
}

// A canvas of the window's size; false when there is none (the window is
// being resized away, or the display is gone).
bool WindowFrontend::prepareSurface() {
  if (x11_.isOpen()) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    if (w <= 0 || h <= 0) return false;
    if (!x11_.pixels() || x11_.width() != w || x11_.height() != h) {
      repaint_ = true;
      // Without a canvas of our own, the window's surface takes over.
      x11_.resize(w, h);
    }
  }
  if (x11_.isOpen()) {
    canvas_ = x11_.pixels();
    canvasPitch_ = x11_.pitch();
    canvasWidth_ = x11_.width();
    canvasHeight_ = x11_.height();
  } else {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    if (!surface_ || surface_->w != surface->w || surface_->h != surface->h) {
      if (surface_) SDL_FreeSurface(surface_);
      surface_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (!surface_) return false;
      repaint_ = true;
    }
    canvas_ = static_cast<uint32_t*>(surface_->pixels);
    canvasPitch_ = surface_->pitch / 4;
    canvasWidth_ = surface_->w;
    canvasHeight_ = surface_->h;
  }
  if (scaler_.srcWidth() != pixels_.width || scaler_.srcHeight() != pixels_.height ||
      !(scaler_.dest() == PictureRect(canvasWidth_, canvasHeight_))) {
    scaler_.setup(pixels_.width, pixels_.height, PictureRect(canvasWidth_, canvasHeight_));
    repaint_ = true;
  }
  return true;
}

void WindowFrontend::present() {
  const auto t0 = std::chrono::steady_clock::now();
#ifdef YARD_SLOWED_REPAINT
  repaint_ = true;  // a copy that repaints every picture, for the benchmarks' own check
#endif
  const ScreenImage* image = &image_;
  if (pads_.noteShowing(monotonic())) {
    pads::ApplyNote(image_, pads_.note(), monotonic(), noted_);
    image = &noted_;
  }
  const ScreenImage& next = *image;
  // The cells decide what changed; only those are drawn, scaled and put.
  const bool sameScreen = shown_.width == next.width && shown_.height == next.height &&
                          shown_.graphics == next.graphics && !shown_.cells.empty();
  if (!sameScreen) {
    RenderScreen(next, pixels_);
    repaint_ = true;
  }
  if (!prepareSurface()) {
    lastPresent_ = monotonic();  // tried again a refresh later
    return;
  }
  uint32_t* canvas = canvas_;
  const int pitch = canvasPitch_;
  changed_.clear();
  auto add = [&](const PixelRect& r) {
    if (r.w > 0 && r.h > 0) changed_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
  };
  if (repaint_) {
    if (sameScreen) RenderScreen(next, pixels_);
    for (int y = 0; y < canvasHeight_; ++y)
      std::fill_n(canvas + static_cast<std::size_t>(y) * pitch, canvasWidth_, 0xFF000000u);
    scaler_.draw(pixels_, argb_, PixelRect{0, 0, pixels_.width, pixels_.height}, canvas, pitch);
    add(PixelRect{0, 0, canvasWidth_, canvasHeight_});
  } else {
    // Runs of changed cells along each row of cells.
    auto cellChanged = [&](int row, int col) { return CellChanged(shown_, next, row, col); };
    const int cellHeight = CellHeight(next.graphics);
    const bool sameCursor = shown_.cursor == next.cursor;
    for (int row = 1; row <= next.height; ++row) {
      // Most rows of a picture are as they were.
      const Cell* was = &shown_.at(row, 1);
      if (sameCursor && std::memcmp(was, &next.at(row, 1), sizeof(Cell) * next.width) == 0) continue;
      for (int col = 1; col <= next.width; ++col) {
        if (!cellChanged(row, col)) continue;
        const int first = col;
        RenderCell(next, row, col, pixels_);
        while (col + 1 <= next.width && cellChanged(row, col + 1)) RenderCell(next, row, ++col, pixels_);
        add(scaler_.draw(
            pixels_, argb_,
            PixelRect{(first - 1) * kCellWidth, (row - 1) * cellHeight, (col - first + 1) * kCellWidth, cellHeight},
            canvas, pitch));
      }
    }
  }
  repaint_ = false;
  dirty_ = false;
  shown_ = next;
  if (changed_.empty()) return;
  if (x11_.isOpen()) {
    x11_.put(changed_.data(), static_cast<int>(changed_.size()));
  } else {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    for (SDL_Rect r : changed_) SDL_BlitSurface(surface_, &r, surface, &r);
    SDL_UpdateWindowSurfaceRects(window_, changed_.data(), static_cast<int>(changed_.size()));
  }
  lastPresent_ = monotonic();
  ++stats_.pictures;
  stats_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- clock and beep ----------------------------------------------------------

TimeOfDay WindowFrontend::timeOfDay() { return LocalTimeOfDay(); }

void WindowFrontend::beep() {
  if (!audio_) {
    // Without an audio device the beep is silent; one failed try is enough.
    if (audioFailed_) return;
    if (!audioReady_) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        audioFailed_ = true;
        return;
      }
      audioReady_ = true;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio_) {
      audioFailed_ = true;
      return;
    }
    const int count = static_cast<int>(want.freq * kBeepSeconds);
    beepSamples_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      beepSamples_[i] = (static_cast<long>(i) * 2 * kBeepHz / want.freq) % 2 ? -6000 : 6000;
    SDL_PauseAudioDevice(audio_, 0);
  }
  // Beeps follow one another, as the PC speaker's do; a burst of them is cut
  // short rather than heard for seconds.
  const Uint32 queued = SDL_GetQueuedAudioSize(audio_);
  const Uint32 bytes = static_cast<Uint32>(beepSamples_.size() * sizeof(int16_t));
  if (queued <= bytes) SDL_QueueAudio(audio_, beepSamples_.data(), bytes);
  audioIdleSince_ = -1;
}

void WindowFrontend::tendAudio(double now) {
  if (!audio_ || SDL_GetQueuedAudioSize(audio_) > 0) return;
  if (audioIdleSince_ < 0) {
    audioIdleSince_ = now;
  } else if (now - audioIdleSince_ >= kAudioLinger) {
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
    audioIdleSince_ = -1;
  }
}

}  // namespace

std::unique_ptr<Frontend> OpenWindowFrontend(const ProgramLook& look) {
  if (!DesktopDisplayNamed()) return nullptr;
  auto frontend = std::make_unique<WindowFrontend>();
  if (!frontend->open(look)) return nullptr;
  return frontend;
}

PresentStats WindowPresentStats(const Frontend& frontend) {
  const auto* window = dynamic_cast<const WindowFrontend*>(&frontend);
  return window ? window->stats() : PresentStats{};
}

}  // namespace yard
