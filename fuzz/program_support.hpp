// What the program fuzz targets share: a whole run in a fresh scratch directory, and the
// files found there afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testing.hpp"

namespace fuzz {

// Every file of the current directory with its bytes.
std::map<std::string, std::string> files_here();

// The lines of the screen rows from..to, trailing blanks removed, joined by "|".
std::string screen_rows(const kit::testing::Outcome& o, int from, int to);

}  // namespace fuzz
