// Whether the programs would load a map file, told as they tell it: the
// console's message for what stops the load. For a map that comes from
// outside (a file imported in the browser), read before it is kept.
#pragma once

#include <string>
#include <cstddef>
#include <string_view>

namespace yard {

// "" when baseName + ".dat" loads in both programs: its 324 fields read by
// the field rule and every cell drawable. Otherwise the message of the first
// failure, such as "Input past end of file". When the map loads and
// `mapBytes` is given, it is set to the bytes its 324 fields take: what
// follows them, the programs never read.
std::string MapFileProblem(std::string_view baseName, std::size_t* mapBytes = nullptr);

}  // namespace yard
