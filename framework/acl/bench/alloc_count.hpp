#pragma once
// Heap allocations made so far by the whole process, through a replaced
// global operator new.
#include <cstddef>

std::size_t allocations();
