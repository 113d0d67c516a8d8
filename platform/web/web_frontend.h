// The front end in a web page (WebAssembly): the start-up text screen and the
// 320 x 200 screen drawn into the page's canvas by the renderer the window
// uses, keys from the page's keyboard events, waits that give the page its
// event loop back, and a beep through Web Audio. The page's script
// (site/shell.js) does the browser's side of each.
#pragma once

#include <memory>

#include "platform/frontend.h"

namespace yard {

std::unique_ptr<Frontend> OpenWebFrontend();

}  // namespace yard
