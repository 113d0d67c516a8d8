// The game's own maps, as its map menu offers them: the number typed at
// "Choice" and the map's base name. The site's map list is made from this
// table too (the build's site data).
#pragma once

#include <string_view>

namespace yard::game {

struct BuiltInMap {
  float choice;
  std::string_view name;
};
inline constexpr BuiltInMap kBuiltInMaps[] = {{1, "map"}, {2, "map2"}, {3, "map3"}, {4, "map4"}};

}  // namespace yard::game
