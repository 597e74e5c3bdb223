#pragma once

#include <cstddef>
#include <string>

// Router-like output: lines of 80-120 characters ending in CR LF, one line in
// five coloured with SGR. Deterministic for a given size.
std::string routerOutput(size_t bytes);
