// How the game shows itself on a desktop: the title of its window, and its
// icon, the filled smiley in yellow, in the window and (made at build time
// from the same glyph) in the menu entry; gamepads play in its window.
#pragma once

#include "platform/frontend.h"

namespace yard::game {

inline const ProgramLook kLook{"Boltyard", Cell{2, 14}, true};

}  // namespace yard::game
