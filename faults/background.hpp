// A program of the suite started in the background, for the tests that act while it runs:
// a second run beside it, the break key while it waits in an open or a read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child.hpp"

namespace faults {

class Background {
 public:
  // Starts c (its input is ignored: standard input is /dev/null unless closed). The
  // standard descriptors in `closed` are closed for the program, the way a shell's "<&-"
  // and ">&-" leave them.
  explicit Background(const Child& c, const std::vector<int>& closed = {});
  // Kills a program that is still running.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the program sleeps in the kernel (blocked in an open or a read), or has
  // the file open; false when it ended or the time is up first.
  bool sleeping(int seconds = 30) const;
  bool has_open(const std::string& path, int seconds = 30) const;
  // True once the program has ended (it is not reaped: finish still tells how).
  bool ended() const;
  // Waits for the end (killing the program after `seconds`); status, output and error.
  Result finish(int seconds = 30);

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

}  // namespace faults
