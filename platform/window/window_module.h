// The window front end as a module of its own (window.so), which the
// programs load only when a window is to open: a program in a terminal never
// maps SDL and the display's libraries. No SDL in this header.
#pragma once

#include <cstdlib>

#include "platform/frontend.h"

namespace yard {

// The module's one entry, with C linkage: a new window front end that the
// caller owns, or null when no window opens. The number in the name keeps a
// module of an older build, whose front end may differ, from being taken.
using OpenWindowEntry = Frontend* (*)(const ProgramLook* look);
inline constexpr char kOpenWindowEntry[] = "yard_open_window_1";
inline constexpr char kWindowModuleFile[] = "window.so";

// Only a desktop session counts as a display: without one SDL would fall back
// to a console or an invisible off-screen driver, and a player in a terminal
// over SSH or in tmux wants the terminal.
inline bool DesktopDisplayNamed() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace yard
