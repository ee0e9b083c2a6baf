// One run at a time: an exclusive lock on a lock file beside a file of the run, held to
// the end of the run. The lock file is made once and never removed; the lock itself ends
// with the process at the latest, so no stale lock can outlive a run that stops in
// whatever way. Only who may write the file beside it can open it, so that a reader's
// lock (flock -s) cannot stop a run; a run that cannot write that file needs no lock.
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
  // another run holds it, os::kLockOfAnotherAccount for a lock file that does not belong
  // there, or the errno that kept a run that needs it from opening it. ENOENT where there
  // is none to take: no named file to make it beside, a run that cannot write that file,
  // or none could be made. A file system without locks (ENOLCK, EINVAL, EOPNOTSUPP)
  // counts as taken; any other failure to lock (EIO) is returned.
  int take_beside(std::string_view file, const char* lock_name, bool make);
  void release();

 private:
  static constexpr int kMax = 4;
  int fds_[kMax] = {-1, -1, -1, -1};
};

}  // namespace kit
