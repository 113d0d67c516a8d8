#include "platform/web/web_pads.h"

#include <emscripten.h>

#include <chrono>

#include "platform/pads/pad_keys.h"
#include "platform/web/page_contract.h"

namespace yard {

namespace {

pads::PadKeys g_pads;
std::vector<uint16_t> g_keys;
bool g_noteShown = false;
double g_noteUntil = -1;

double Now() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The answer's bits are page_contract.h's kPad*.
int Hand(double now) {
  const bool showing = now < g_pads.note().until;
  const bool redraw = showing != g_noteShown || (showing && g_pads.note().until != g_noteUntil);
  g_noteShown = showing;
  g_noteUntil = g_pads.note().until;
  const int answer = (g_keys.empty() ? 0 : page::kPadKeys) | (redraw ? page::kPadRedraw : 0) |
                     (showing || g_pads.nextRepeat() < pads::PadKeys::kNever ? page::kPadCallAgain : 0);
  if (!g_keys.empty() || redraw) WebPadInput(g_keys, redraw);
  g_keys.clear();
  return answer;
}

}  // namespace

void WebPadsLineInput(bool on) {
  if (on) g_pads.stopRepeats();
}

const ScreenImage& WithPadNote(const ScreenImage& image, ScreenImage& noted) {
  const double now = Now();
  if (now >= g_pads.note().until) return image;
  pads::ApplyNote(image, g_pads.note(), now, noted);
  return noted;
}

}  // namespace yard

extern "C" {

// One pad's state as the page reads it: `device` is the page's own number
// for it (a gamepad's index, or one of the touch control sets), `player` is
// -1 for a gamepad (numbered as they come) or the player a touch set plays
// for; the buttons are bits in the standard gamepad order, the stick from
// -1 to 1, the triggers how far they are pulled, 0 to 1 (the browser's own
// "pressed" counts a trigger long before half way). `standardLayout` 0: the
// browser numbers the pad's buttons its own way. Answers as Hand above.
EMSCRIPTEN_KEEPALIVE int yard_web_pad(int device, int player, int connected, unsigned buttons, double x, double y,
                                      double leftTrigger, double rightTrigger, int standardLayout) {
  using namespace yard;
  const double now = Now();
  g_pads.repeat(now, g_keys);
  static_assert(page::kPadButtons == pads::kButtonCount);
  if (!connected) {
    g_pads.disconnect(device, now);
  } else {
    if (g_pads.playerOf(device) < 0) {
      if (player >= 0)
        g_pads.connectAs(device, player);
      else
        g_pads.connect(device, now, standardLayout != 0);
    }
    const pads::PadState state{buttons, static_cast<float>(x), static_cast<float>(y), static_cast<float>(leftTrigger),
                               static_cast<float>(rightTrigger)};
    g_pads.update(device, state, now, g_keys);
  }
  return Hand(now);
}

// Once an animation frame while a pad is there: the repeats due.
EMSCRIPTEN_KEEPALIVE int yard_web_pad_frame() {
  using namespace yard;
  const double now = Now();
  g_pads.repeat(now, g_keys);
  return Hand(now);
}
}
