// The front end in a web page (WebAssembly), run in a worker of the page:
// the start-up text screen and the 320 x 200 screen handed to the page as
// cells (which the page draws with the renderer the window uses), keys from
// the page's keyboard events, waits that give the worker its event loop
// back, and a beep the page plays. The worker's script
// (site/program_worker.js) and the page's (site/shell.js) do the browser's
// side of each.
#pragma once

#include <memory>

#include "platform/frontend.h"

namespace yard {

std::unique_ptr<Frontend> OpenWebFrontend();

}  // namespace yard
