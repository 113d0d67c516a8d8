#include "platform/select/open_frontend.h"

#ifdef YARD_HAVE_WEB
#include "platform/web/web_frontend.h"
#else
#include "platform/terminal/terminal_frontend.h"
#endif
#ifdef YARD_HAVE_WINDOW
#include <dlfcn.h>

#include <filesystem>

#include "platform/window/window_module.h"
#endif

namespace yard {

namespace {

#ifdef YARD_HAVE_WINDOW
// The window from its module: first beside the program (the build tree, or
// an installed tree moved elsewhere as a whole), then where it was installed.
// Null with the reason when none loads or no window opens.
std::unique_ptr<Frontend> LoadWindow(const ProgramLook& look, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path places[] = {
      ec ? fs::path() : exe.parent_path() / YARD_WINDOW_MODULE_FROM_BIN / kWindowModuleFile,
      fs::path(YARD_WINDOW_MODULE_INSTALLED) / kWindowModuleFile,
  };
  why = "no window module (" + places[1].string() + ")";
  for (const fs::path& place : places) {
    if (place.empty() || !fs::exists(place, ec)) continue;
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      why = "the window cannot be loaded (" + std::string(error ? error : place.string()) + ")";
      continue;
    }
    // Kept loaded for good: the front end's code lives in it.
    const auto open = reinterpret_cast<OpenWindowEntry>(dlsym(module, kOpenWindowEntry));
    if (open == nullptr) {
      why = place.string() + " is a window module of another build";
      continue;
    }
    if (Frontend* window = open(&look)) return std::unique_ptr<Frontend>(window);
    why = "no display to open a window on";
    return nullptr;
  }
  return nullptr;
}
#endif

#ifdef YARD_HAVE_WEB
// The page has its own title and icon.
std::unique_ptr<Frontend> OpenPage(const ProgramLook&, std::string&) { return OpenWebFrontend(); }
#else
#ifdef YARD_HAVE_WINDOW
// Only with a display named is the window's module loaded at all.
std::unique_ptr<Frontend> OpenWindow(const ProgramLook& look, std::string& why) {
  why = "no display to open a window on";
  return DesktopDisplayNamed() ? LoadWindow(look, why) : nullptr;
}
#endif
std::unique_ptr<Frontend> OpenTerminal(const ProgramLook&, std::string& why) { return TerminalFrontend::Open(why); }
#endif

// The front ends this build has, in the order they are tried: the first that
// opens is the program's.
using Opener = std::unique_ptr<Frontend> (*)(const ProgramLook& look, std::string& why);
constexpr Opener kCandidates[] = {
#ifdef YARD_HAVE_WEB
    OpenPage,
#else
#ifdef YARD_HAVE_WINDOW
    OpenWindow,
#endif
    OpenTerminal,
#endif
};

}  // namespace

std::unique_ptr<Frontend> OpenFrontend(std::string& error, const ProgramLook& look) {
  error.clear();
  for (const Opener open : kCandidates) {
    std::string why;
    if (std::unique_ptr<Frontend> frontend = open(look, why)) return frontend;
    error += (error.empty() ? "" : ", and ") + why;
  }
  return nullptr;
}

}  // namespace yard
