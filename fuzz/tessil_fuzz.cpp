// TESSIL on any ID file and any number. A number the integer conversion takes whole and
// that is not negative trims the file to the two header lines and the last min(N, entries)
// entries, each cut to 15 characters (0 and numbers above 600 keep 600); anything else
// gives the message and status 1 and leaves the file as it was. No other file is left.
#include <cstdint>
#include <string>
#include <vector>

#include "check.hpp"
#include "convert_model.hpp"
#include "line_model.hpp"
#include "program_support.hpp"
#include "tessil.hpp"

namespace {

using kit::testing::Outcome;
using kit::testing::ScratchDir;

std::string model_trim(const std::string& bytes, long keep) {
  std::vector<std::string> entries;
  for (const std::string& line : fuzz::model_lines(bytes))
    if (!line.starts_with("# ")) entries.push_back(line.substr(0, 15));
  std::vector<std::string> out = {"#  This a Id file for Brannox made by Vostik\\Hadrel",
                                  "#  This a ID file Made by TESSIL v. 1.1"};
  size_t m = std::min<size_t>(static_cast<size_t>(keep), entries.size());
  out.insert(out.end(), entries.end() - static_cast<long>(m), entries.end());
  return fuzz::crlf_lines(out);
}

}  // namespace

// Before the run's first move into a scratch folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::start_run(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The number: mostly 1 to 700 in decimal; from a first byte of 200 on, the next
  // (first byte - 200) bytes as typed, without the blanks that would split a word.
  std::string number;
  size_t at = 2;
  if (data[0] < 200) {
    number = std::to_string(1 + (data[0] | data[1] << 8) % 700);
  } else {
    at = 1;
    for (size_t n = data[0] - 200u; n > 0 && at < size; --n, ++at)
      if (data[at] > 32) number += static_cast<char>(data[at]);
  }
  if (at > size) at = size;
  std::string bytes(reinterpret_cast<const char*>(data) + at, size - at);

  ScratchDir dir;
  ScratchDir::write("id", bytes);
  Outcome o = kit::testing::run_session({{"id", number}, ""}, tessil::run);
  std::string after = ScratchDir::read("id");
  FUZZ_CHECK(fuzz::files_here().size() == 1, "files left beside the ID file");

  fuzz::ModelConversion n = fuzz::model_val(number);
  if (number.empty() || n.position != 0 || n.value < 0) {
    FUZZ_CHECK(o.status == 1, "status " + std::to_string(o.status) + " for number " + number);
    FUZZ_CHECK(o.row(21) == std::string(14, ' ') + "Error in number expresion PLEASE Try again",
               "row 21: " + fuzz::shown(o.row(21)));
    FUZZ_CHECK(after == bytes, "a refused number changed the file");
    return 0;
  }
  long keep = n.value == 0 || n.value > 600 ? 600 : n.value;
  FUZZ_CHECK(o.status == 0, "status " + std::to_string(o.status) + " for number " + number);
  std::string want = model_trim(bytes, keep);
  FUZZ_CHECK(after == want, "keep " + std::to_string(keep) + "\ngot  " + fuzz::shown(after) +
                                "\nwant " + fuzz::shown(want));
  return 0;
}
