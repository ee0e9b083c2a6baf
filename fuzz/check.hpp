// Property checks for the fuzz targets. A failed check prints what was expected and what
// came, then aborts, so that libFuzzer keeps the input as a finding.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] void fail(const char* what, const char* file, int line, const std::string& detail);

// The bytes of s with control codes and bytes above 126 written as \xNN, for messages.
std::string shown(std::string_view s);

}  // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                  \
  do {                                                            \
    if (!(cond)) ::fuzz::fail(#cond, __FILE__, __LINE__, detail); \
  } while (0)
