#include "platform/select/open_frontend.h"

#ifdef YARD_HAVE_WEB
#include "platform/web/web_frontend.h"
#else
#include "platform/terminal/terminal_frontend.h"
#endif
#ifdef YARD_HAVE_WINDOW
#include "platform/window/window_frontend.h"
#endif

namespace yard {

std::unique_ptr<Frontend> OpenFrontend(std::string& error, const ProgramLook& look) {
#ifdef YARD_HAVE_WEB
  // The page has its own title and icon.
  (void)error;
  (void)look;
  return OpenWebFrontend();
#else
#ifdef YARD_HAVE_WINDOW
  if (std::unique_ptr<Frontend> window = OpenWindowFrontend(look)) return window;
#else
  (void)look;
#endif
  std::string reason;
  if (std::unique_ptr<Frontend> terminal = TerminalFrontend::Open(reason)) return terminal;
#ifdef YARD_HAVE_WINDOW
  error = "no display to open a window on, and " + reason;
#else
  error = reason;
#endif
  return nullptr;
#endif
}

}  // namespace yard
