// Every heap allocation of the program that links count_allocations.cpp is
// counted, so a benchmark can show that a frame makes none.
#pragma once

#include <cstddef>

namespace yard::bench {

std::size_t Allocations();

}  // namespace yard::bench
