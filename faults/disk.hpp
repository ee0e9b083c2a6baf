// A small disk that a test can fill up: a tmpfs, mounted in a mount namespace of this
// test process's own, so that nothing of it is seen outside and it goes when the test
// ends. Mounting needs root; where it is refused, the tests limit the size of the files
// a program may write instead (RLIMIT_FSIZE), which fails a write the same way.
#pragma once

#include <string>

namespace faults {

class SmallDisk {
 public:
  static constexpr long kPage = 4096;

  // True when a tmpfs can be mounted here; enters a private mount namespace on first use.
  static bool available();

  // Mounts a tmpfs of the given size at dir (which must exist).
  SmallDisk(const std::string& dir, long bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Fills the disk so that only this many pages stay free (the filler is a file named
  // ".filler" at the top of the disk).
  void leave_free(long pages);

 private:
  std::string dir_;
};

}  // namespace faults
