#include "platform/window/window_module.h"

#include "platform/window/window_frontend.h"

extern "C" __attribute__((visibility("default"))) yard::Frontend* yard_open_window_1(const yard::ProgramLook* look) {
  return yard::OpenWindowFrontend(*look).release();
}

// The loader looks the entry up by this name.
static_assert(sizeof(yard::kOpenWindowEntry) == sizeof("yard_open_window_1"));
