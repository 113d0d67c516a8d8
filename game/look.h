// How the game shows itself on a desktop: the title of its window, and its
// icon, the filled smiley in yellow, in the window and (made at build time
// from the same glyph) in the menu entry.
#pragma once

#include "platform/frontend.h"

namespace yard::game {

inline const ProgramLook kLook{"Boltyard", Cell{2, 14}};

}  // namespace yard::game
