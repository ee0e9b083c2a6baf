#include "run_lock.hpp"

#include <cerrno>
#include <string>

#include "cp865.hpp"
#include "os_file.hpp"
#include "os_run_lock.hpp"

namespace kit {

int RunLock::take_beside(std::string_view file, const char* lock_name, bool make) {
  int fd = os::open_run_lock(cp865_to_host(file).c_str(), lock_name, make);
  if (fd < 0) return errno;
  if (os::lock_exclusive(fd) < 0) {
    int err = errno;
    os::close(fd);
    // A file system without locks counts as taken; any other failure is the run's.
    return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP ? 0 : err;
  }
  for (int& slot : fds_) {
    if (slot < 0) {
      slot = fd;
      return 0;
    }
  }
  return 0;  // no slot left: the lock is kept to the end of the process
}

void RunLock::release() {
  for (int& fd : fds_) {
    if (fd >= 0) os::close(fd);
    fd = -1;
  }
}

}  // namespace kit
