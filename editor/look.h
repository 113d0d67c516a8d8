// How the editor shows itself on a desktop: the title of its window, and
// its icon, the game's filled smiley in the light red of the painting cursor.
#pragma once

#include "platform/frontend.h"

namespace yard::editor {

inline const ProgramLook kLook{"Boltyard Editor", Cell{2, 12}};

}  // namespace yard::editor
