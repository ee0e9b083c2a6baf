// One run at a time: an exclusive lock on a lock file beside a file of the run, held to
// the end of the run. The lock file is made once and never removed; the lock itself ends
// with the process at the latest, so no stale lock can outlive a run that stops in
// whatever way. Only who may write the file beside it can open it, so that a reader's
// lock (flock -s) cannot stop a run.
#pragma once

#include <string_view>

namespace kit {

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { release(); }

  // Locks the file lock_name in the folder of the named file (code page 865), making the
  // lock file where `make` is set (see os::open_run_lock). 0 when taken, EWOULDBLOCK when
  // another run holds it, or the errno that kept it from being opened (ENOENT: the named
  // file is not there to make it beside). A file system without locks counts as taken.
  int take_beside(std::string_view file, const char* lock_name, bool make);
  void release();

 private:
  static constexpr int kMax = 4;
  int fds_[kMax] = {-1, -1, -1, -1};
};

}  // namespace kit
