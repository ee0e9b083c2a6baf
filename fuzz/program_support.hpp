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

// For LLVMFuzzerInitialize, before the run's first move into a scratch folder: a finding's
// input goes where its -artifact_prefix= or -exact_artifact_path= says, made absolute, and
// without either to the folder the run started in; the run's scratch folders are gone
// from the temporary folder once it has ended, even by a crash.
void start_run(int* argc, char*** argv);

}  // namespace fuzz
