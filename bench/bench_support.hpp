// What the kit's microbenchmarks share: a console that draws nothing, and scratch files.
#pragma once

#include <string>

#include "console.hpp"
#include "keys.hpp"

namespace bench {

// A headless console made current for as long as it lives.
class QuietConsole {
 public:
  QuietConsole();
  ~QuietConsole();
  kit::Console& console() { return con_; }

 private:
  kit::HeadlessBackend backend_;
  kit::ScriptKeys keys_{""};
  kit::Console con_{backend_, keys_, true};
};

// A file in a fresh temporary directory, removed with it at the end.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes);
  ~ScratchFile();
  const std::string& name() const { return name_; }

 private:
  std::string dir_;
  std::string name_;
};

// n lines of a board log, CR LF ended, in the layout the scan reads.
std::string log_lines(int n);

}  // namespace bench
