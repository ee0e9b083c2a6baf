// Helpers shared by TESSIL's tests: ID files as lines, whole runs, the expected rewrite.
#pragma once

#include <string>
#include <vector>

#include "tessil.hpp"
#include "testing.hpp"

namespace tessil::test {

using Lines = std::vector<std::string>;

// The title line on row 1 of the reading screens.
inline const char* const kHeader =
    "Update of ID file v. 1.1   13. August 1996  Teodric  Hadrel/Vostik";

// Each line with CR LF after it.
inline std::string crlf(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\r\n";
  return s;
}

// The file a trim writes: the two header lines, then the entries.
inline std::string trimmed(const Lines& entries) {
  Lines all = {"#  This a Id file for Brannox made by Vostik\\Hadrel",
               "#  This a ID file Made by TESSIL v. 1.1"};
  all.insert(all.end(), entries.begin(), entries.end());
  return crlf(all);
}

// Entries named e1 .. en, from first to last.
inline Lines numbered(int from, int to, const std::string& prefix = "e") {
  Lines l;
  for (int i = from; i <= to; ++i)
    l.push_back(prefix + std::to_string(i));
  return l;
}

inline kit::testing::Outcome run_tessil(const Lines& args, const std::string& keys = "") {
  return kit::testing::run_session({args, keys}, tessil::run);
}

}  // namespace tessil::test
