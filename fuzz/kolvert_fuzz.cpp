// KOLVERT's load and save on any swap-exception file. The editor is run whole: it loads
// the file, saves it ("S") and quits ("Q"). The file it writes must be what the table
// holds by the file's rules (entries are the lines that are no "***" marker and no "#"
// comment, each cut to 28 characters), so nothing was read or written outside the
// table. A second and a third load-and-save give the same bytes, entry for entry. A file with more
// than 90 entries gives the message and status 1 and stays as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "check.hpp"
#include "kolvert.hpp"
#include "kolvert_testing.hpp"
#include "line_model.hpp"
#include "program_support.hpp"

namespace {

using kit::testing::Outcome;
using kit::testing::ScratchDir;

const char* const kName = "f.cfg";

std::vector<std::string> model_entries(const std::string& bytes) {
  std::vector<std::string> entries;
  for (const std::string& line : fuzz::model_lines(bytes)) {
    if (line.starts_with("***") || line.starts_with("#")) continue;
    entries.push_back(line.substr(0, 28));
  }
  return entries;
}

std::string model_file(const std::vector<std::string>& entries) {
  return kolvert::testing::saved_table(entries);
}

// Loads the file, saves it and quits; returns the file afterwards.
std::string load_and_save(const std::string& bytes, Outcome& o) {
  ScratchDir::write(kName, bytes);
  o = kit::testing::run_session({{kName}, "S\rQ\r"}, kolvert::body);
  return ScratchDir::read(kName);
}

}  // namespace

// Before the run's first move into a scratch folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::start_run(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ScratchDir dir;
  std::vector<std::string> entries = model_entries(bytes);
  Outcome o;
  std::string saved = load_and_save(bytes, o);
  auto files = fuzz::files_here();

  if (entries.size() > 90) {
    FUZZ_CHECK(o.status == 1, "status " + std::to_string(o.status) + " with " +
                                  std::to_string(entries.size()) + " entries");
    std::string want = std::string(14, ' ') + "Reading file : f.cfgTo many CFG Line in f.cfg " +
                       "PLEASE delete some";
    FUZZ_CHECK(o.row(15) == want, "row 15: " + fuzz::shown(o.row(15)));
    FUZZ_CHECK(saved == bytes, "a file with too many entries was changed");
    FUZZ_CHECK(files.size() == 1, "files left beside it: " + std::to_string(files.size()));
    return 0;
  }

  FUZZ_CHECK(o.status == 0,
             "status " + std::to_string(o.status) + "\n" + o.out + fuzz::screen_rows(o, 14, 25));
  FUZZ_CHECK(files.size() == 1, "files left beside it: " + std::to_string(files.size()));
  std::string want = model_file(entries);
  FUZZ_CHECK(saved == want, "saved\n" + fuzz::shown(saved) + "\nwant\n" + fuzz::shown(want));

  std::string second = load_and_save(saved, o);
  FUZZ_CHECK(o.status == 0, "second run: status " + std::to_string(o.status));
  FUZZ_CHECK(second == model_file(model_entries(saved)), "second save differs from its table");
  std::string third = load_and_save(second, o);
  FUZZ_CHECK(o.status == 0, "third run: status " + std::to_string(o.status));
  FUZZ_CHECK(third == second,
             "not stable\nsecond\n" + fuzz::shown(second) + "\nthird\n" + fuzz::shown(third));
  return 0;
}
