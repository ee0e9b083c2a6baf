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

// For LLVMFuzzerInitialize: libFuzzer's -artifact_prefix= and -exact_artifact_path= made
// absolute. A run works in a scratch folder of its own, and a finding's input written
// there under a relative name would be lost with it.
void absolute_artifact_paths(int* argc, char*** argv);

}  // namespace fuzz
