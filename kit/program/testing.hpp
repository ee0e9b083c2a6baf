// Whole program runs inside a test: arguments and keys in; status, screen and output out.
#pragma once

#include <string>
#include <vector>

#include "program.hpp"
#include "scratch_dir.hpp"
#include "screen.hpp"

namespace kit::testing {

struct Session {
  std::vector<std::string> args;  // the arguments, in code page 865
  std::string keys;               // typed bytes; ScriptKeys::kBreakByte is the break key
  bool unattended = false;        // as from cron: no terminal on standard output or error
  std::string program{};          // the program's name for standard error; empty: "program"
};

struct Outcome {
  int status = 0;
  Screen screen;
  std::string out;  // standard output (the run-time stop's message)
  std::string err;  // standard error (the final rows on an unsuccessful end)
  // Row r of the final screen with trailing blanks removed.
  std::string row(int r) const;
  // The text at (col, row), n characters long.
  std::string text_at(int col, int row, int n) const;
};

Outcome run_session(const Session& s, void (*body)());

// Takes the system log's lines of the runs in its lifetime: a datagram socket in a folder
// of its own, named by KIT_SYSTEM_LOG; both are gone afterwards.
class SystemLogSink {
 public:
  SystemLogSink();
  ~SystemLogSink();
  // The lines received since the last call, each as sent: "<PRI>ident: line".
  std::vector<std::string> lines();

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace kit::testing
