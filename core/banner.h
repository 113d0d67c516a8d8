// Screen furniture shared by both programs: centred text and the banner with
// its title and the block frame around the playfield.
#pragma once

#include <string_view>

#include "core/console.h"

namespace yard {

inline constexpr std::string_view kGameTitle = "Boltyard V 2";
inline constexpr std::string_view kEditorTitle = "Boltyard Editor 2";

// Prints the text centred on the 40-column screen (from column
// 20 - floor(L / 2), blanking the columns before it) and ends the line.
void PrintCentered(Console& con, std::string_view text);

// Title in colour 4 on row 1, two empty rows, then the 29 x 14 frame of
// code 177 in colour 7 on rows 4 to 17. Leaves the cursor at row 18,
// column 1 and the colour 7.
void DrawBanner(Console& con, std::string_view title);

}  // namespace yard
