// The wall clock as the programs read it. Tests set it, to run a program on any date.
#pragma once

#include <ctime>

namespace kit {

// Seconds since the epoch: the host's clock, or the time a test has set.
std::time_t NOW();
// Sets the clock for tests; 0 gives the host's clock back.
void SET_NOW(std::time_t t);

}  // namespace kit
