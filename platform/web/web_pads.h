// The game page's gamepads and touch controls: the page reads them and hands
// their state to yard_web_pad; platform/pads decides the keys, which go to
// the front end's key queue like the keyboard's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/frontend.h"

namespace yard {

// The picture to draw: `image` itself, or `noted` with the pads' note over it.
const ScreenImage& WithPadNote(const ScreenImage& image, ScreenImage& noted);

// A typed line begins (on) or ends: what the pads hold stops repeating.
void WebPadsLineInput(bool on);

// The front end's side (web_frontend.cpp): keys from the pads, and whether
// the picture must be drawn again for the note.
void WebPadInput(const std::vector<uint16_t>& keys, bool redraw);

}  // namespace yard
