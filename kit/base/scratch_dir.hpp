// A test's own folder: what a test of any floor needs to work on files.
#pragma once

#include <string>

namespace kit::testing {

// A fresh empty directory for the test, made current; removed with its files afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  static void write(const std::string& name, const std::string& bytes);
  static std::string read(const std::string& name);
  static bool exists(const std::string& name);

 private:
  std::string path_;
  std::string old_;
};

}  // namespace kit::testing
