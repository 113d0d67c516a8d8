// The map grid, its cell texts and the map file.
#include "core/map_grid.h"
