// One run at a time: exclusive locks on a file and on a folder that exist already, held to
// the end of the run. Nothing is created for them, so no stale lock can outlive a run that
// stops in whatever way: the locks end with the process at the latest.
#pragma once

#include <string_view>

namespace kit {

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { release(); }

  // Locks the named file (code page 865); false when another run holds it. A file that
  // cannot be opened, or one on a file system without locks, is passed over: the run's
  // own open of the file says what is wrong with it.
  bool take_file(std::string_view name);
  // Locks the folder that holds the named file, after the file's symbolic links, likewise.
  bool take_folder_of(std::string_view name);
  void release();

 private:
  bool take(int fd);

  static constexpr int kMax = 4;
  int fds_[kMax] = {-1, -1, -1, -1};
};

}  // namespace kit
