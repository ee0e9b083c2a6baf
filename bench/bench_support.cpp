/*
 * Sets up what benchmarks run on: constructors install a console or write a scratch file,
 * destructors undo that, and log text depends only on the line index, so runs get identical input.
 */
#include "bench_support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace bench {

QuietConsole::QuietConsole() {
  kit::set_console(&con_);
}
QuietConsole::~QuietConsole() {
  kit::set_console(nullptr);
}

ScratchFile::ScratchFile(const std::string& bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kit-bench-XXXXXX").string();
  // mkdtemp fills in the X's in place, so afterwards pattern holds the real directory name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory");
  dir_ = pattern;
  name_ = dir_ + "/file";
  FILE* f = std::fopen(name_.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f))
    throw std::runtime_error("cannot write " + name_);
}

ScratchFile::~ScratchFile() {
  // The file goes first, since rmdir removes only an empty directory.
  unlink(name_.c_str());
  rmdir(dir_.c_str());
}

std::string log_lines(int n) {
  static const char* const kRecords[] = {
      "CB QX2ABC-3 via QX5DIG-1",
      "L  LIST",
      "FYGET TOOLS/PKZ204G.EXE",
      "R  READ 10345",
      "S  SEND SB ALL@NOR",
      "FDIR PACKET",
      "XB QX2ABC-3",
      "H  HOUSEKEEPING END",
  };
  std::string s;
  char stamp[16];
  for (int i = 0; i < n; ++i) {
    // One second per line: i = 3725 gives 060101020505, followed by record 5, "FDIR PACKET".
    std::snprintf(stamp, sizeof stamp, "06%02d%02d%02d%02d%02d", 1 + i / 86400 % 28, i / 3600 % 24,
                  i / 60 % 60, i % 60, i % 30);
    s += stamp;
    s += kRecords[i % 8];
    s += "\r\n";
  }
  return s;
}

}  // namespace bench
