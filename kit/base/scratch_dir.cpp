/*
 * Moves the whole process into a new temporary directory, so relative names given to write, read
 * and exists resolve there until the destructor goes back.
 */
#include "scratch_dir.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kit::testing {

ScratchDir::ScratchDir() {
  old_ = std::filesystem::current_path().string();
  std::string tmpl = (std::filesystem::temp_directory_path() / "kit-test-XXXXXX").string();
  // mkdtemp fills in the six X's in place, hence the writable string.
  path_ = mkdtemp(tmpl.data());
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::filesystem::current_path(old_);
  std::error_code ec;
  // With ec, a failed removal is ignored, not thrown.
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary);
  f << bytes;
}

std::string ScratchDir::read(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool ScratchDir::exists(const std::string& name) {
  return std::filesystem::exists(name);
}

}  // namespace kit::testing
