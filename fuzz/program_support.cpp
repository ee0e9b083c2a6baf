#include "program_support.hpp"

#include <filesystem>

namespace fuzz {

std::map<std::string, std::string> files_here() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    files[e.path().filename().string()] = kit::testing::ScratchDir::read(e.path().string());
  return files;
}

std::string screen_rows(const kit::testing::Outcome& o, int from, int to) {
  std::string s;
  for (int r = from; r <= to; ++r) {
    if (r > from) s += '|';
    s += o.row(r);
  }
  return s;
}

}  // namespace fuzz
