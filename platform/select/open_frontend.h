// Picks the front end the programs run on: in a browser build the page; else
// the window when it was built and a display can be opened, else the terminal
// when standard input and output are terminals.
#pragma once

#include <memory>
#include <string>

#include "platform/frontend.h"

namespace yard {

// The front end to run on, or null with a one-line reason in `error`. A
// window shows the program's look.
std::unique_ptr<Frontend> OpenFrontend(std::string& error, const ProgramLook& look = {});

}  // namespace yard
